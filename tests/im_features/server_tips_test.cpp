/*
 * Starts a development server and drives it over HTTPS to check which custom messages a client may
 * send, and how the burn time of a pair is set, bounded and announced. Each test has its own
 * fixture and creates its users before issuing their tokens, because the token tells the server
 * who is calling. The burn test ends by reading the chat back, so its result depends on which of
 * the earlier requests succeeded.
 */
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace kesh::test {
namespace {

// Clients may send their own burn tips but never the tips the server writes.
TEST(ServerTips, ClientSentBurnAndPinTipsAreRefused)
{
    DevServerFixture fixture;
    ASSERT_TRUE(fixture.ok());
    HttpClient http{fixture.caCertPath()};
    fixture.server().createUser("amy", "AMY");
    fixture.server().createUser("ben", "BEN");
    const QString token = fixture.server().issueToken("amy", devserver::TokenKind::Im);

    struct Case {
        const char* data;
        bool accepted;
    };
    // The type must match as a whole: "kesh.burn" is refused while "kesh.burn.keep" and
    // "kesh.pinned" pass, though they start with a refused name. The last row also carries
    // "kesh.pin" in another field, so a plain text search of the data would wrongly refuse it.
    const Case cases[] = {
        {R"({"type":"kesh.burn","seconds":5})", false},
        {R"({"type":"kesh.pin","id":"x"})", false},
        {R"({"type":"kesh.burn.keep","id":"x","keep":true})", true},
        {R"({"type":"kesh.burn.shot"})", true},
        {R"({"type":"kesh.pinned","note":"kesh.pin"})", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own clientMsgID, c1 to c5, so none can be taken for a resend of an
        // earlier one. The data field is a string that holds JSON, not a nested object.
        const QJsonObject message{{"clientMsgID", QStringLiteral("c%1").arg(++n)}, {"contentType", 110}, {"sessionType", 1},
                                  {"recvID", "ben"}, {"customElem", QJsonObject{{"data", QString::fromUtf8(c.data)}}}};
        const HttpAnswer sent = http.im(fixture.httpsBase(), "msg/send_msg", {{"message", message}}, token);
        EXPECT_EQ(sent.json().value("errCode").toInt() == 0, c.accepted) << c.data;
    }
}

// The burn time of a pair, its bounds, and the tip a change posts.
TEST(ServerBurn, BurnTimeOfAPairAndItsTip)
{
    DevServerFixture fixture;
    ASSERT_TRUE(fixture.ok());
    HttpClient http{fixture.caCertPath()};
    fixture.server().createUser("amy", "AMY");
    fixture.server().createUser("ben", "BEN");
    const QString amy = fixture.server().issueToken("amy", devserver::TokenKind::Im);
    const QString ben = fixture.server().issueToken("ben", devserver::TokenKind::Im);
    // The caller is known by the token and the other user by the path, so one helper serves both
    // sides of the pair.
    auto call = [&](const QByteArray& verb, const QString& token, const QString& peer, const QByteArray& body = {}) {
        return http.request(verb, fixture.httpsBase() + "/biz/burn/" + peer, body,
                            {{"Authorization", "Bearer " + token.toUtf8()}});
    };

    // A pair with no setting reads as 0. After amy sets 10, ben reads 10 too: the value belongs to
    // the pair, not to one user.
    EXPECT_EQ(call("GET", ben, "amy").json().value("seconds").toInt(), 0);
    ASSERT_EQ(call("PUT", amy, "ben", R"({"seconds":10})").status, 200);
    EXPECT_EQ(call("GET", ben, "amy").json().value("seconds").toInt(), 10);

    struct Case {
        const char* who;
        const char* peer;
        const char* body;
        int status;
    };
    // The upper bound is 604800 seconds, 7 days of 86400, and is itself accepted. Strings,
    // fractions and a body that isn't an object give 400; an unknown peer and oneself give 404.
    // Only the last row succeeds, which matters for the tip count below.
    const Case cases[] = {
        {"amy", "ben", R"({"seconds":-1})", 400},
        {"amy", "ben", R"({"seconds":604801})", 400},
        {"amy", "ben", R"({"seconds":"10"})", 400},
        {"amy", "ben", R"({"seconds":1.5})", 400},
        {"amy", "ben", R"([10])", 400},
        {"amy", "nobody", R"({"seconds":10})", 404},
        {"amy", "amy", R"({"seconds":10})", 404},
        {"", "ben", R"({"seconds":10})", 401},
        {"amy", "ben", R"({"seconds":604800})", 200},
    };
    // An empty who sends the token "bad", which gives the 401 row.
    for (const auto& c : cases)
        EXPECT_EQ(call("PUT", *c.who ? amy : QStringLiteral("bad"), c.peer, c.body).status, c.status) << c.peer << c.body;

    // Each change posted a tip from amy into the chat.
    const QJsonObject pull{{"conversationID", "si_amy_ben"}, {"begin", 1}, {"end", 10}};
    const QJsonArray messages = http.im(fixture.httpsBase(), "msg/pull_msg_by_seq", pull, ben)
                                    .json().value("data").toObject().value("messages").toArray();
    // The two tips come from the successful changes to 10 and to 604800; the refused requests must
    // post nothing. The oldest comes first, so messages[0] holds 10.
    ASSERT_EQ(messages.size(), 2);
    const QJsonObject tip = messages[0].toObject();
    EXPECT_EQ(tip.value("sendID").toString(), "amy");
    EXPECT_EQ(tip.value("contentType").toInt(), 110);
    // Comparing parsed objects ignores key order but still fails on an extra or missing key.
    EXPECT_EQ(QJsonDocument::fromJson(tip.value("customElem").toObject().value("data").toString().toUtf8()).object(),
              (QJsonObject{{"type", "kesh.burn"}, {"seconds", 10}}));
}

} // namespace
} // namespace kesh::test
