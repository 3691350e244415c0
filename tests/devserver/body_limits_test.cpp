/*
 * Sends oversized, deeply nested and too frequent request bodies to a running fixture server over
 * HTTPS and checks which are refused and how. SetUp signs in two users, and raw() posts bytes as
 * one of them, so a test can send a body just as it built it. Message and group routes report
 * through errCode inside the JSON answer, while the crash report route is judged by its HTTP
 * status. The last test calls the static JSON helpers directly and needs no server.
 */
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QSqlQuery>

#include <functional>
#include <string>

namespace kesh::test {
namespace {

class BodyLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        for (const char* id : {"amy", "ben"}) {
            fixture_.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens_[id] = fixture_.server().issueToken(id, devserver::TokenKind::Im);
        }
    }

    // The body goes out unchanged. A user missing from tokens_ yields an empty token header,
    // because QHash::value gives a default string.
    HttpAnswer raw(const char* user, const QString& path, const QByteArray& body)
    {
        return http_.request("POST", fixture_.httpsBase() + "/im-api/" + path, body,
                             {{"token", tokens_.value(user).toUtf8()}});
    }

    static QJsonObject text(const QString& id, const QString& content)
    {
        return QJsonObject{{"clientMsgID", id}, {"contentType", 101}, {"sessionType", 1}, {"recvID", "ben"},
                           {"textElem", QJsonObject{{"content", content}}}};
    }

    DevServerFixture fixture_;
    // Must stay declared after fixture_: members are initialised in declaration order, and this
    // initialiser reads the certificate path from the fixture.
    HttpClient http_{fixture_.caCertPath()};
    QHash<QString, QString> tokens_;
};

// A message body nested depth levels deep, as {"message":{...{"x":{...}}}}.
QByteArray nestedSend(int depth)
{
    QByteArray inner = "1";
    // Wraps from the inside out, so depth 2 gives {"x":{"x":1}}. The envelope added below
    // contributes two more levels.
    for (int i = 0; i < depth; ++i)
        inner = "{\"x\":" + inner + "}";
    return R"({"message":{"clientMsgID":"deep","contentType":101,"sessionType":1,"recvID":"ben","ex":)" + inner + "}}";
}

TEST_F(BodyLimitsTest, DeepBodiesAreRefusedAndLongQuoteChainsStillDelivered)
{
    // 1021 inner objects plus the two of the envelope make 1023 levels.
    const HttpAnswer deep = raw("amy", "msg/send_msg", nestedSend(1021));
    EXPECT_EQ(deep.status, 400);
    EXPECT_EQ(deep.json().value("errCode").toInt(), 1001);
    // Brackets inside strings do not count.
    QJsonObject brackets = text("brackets", QString(2000, QLatin1Char('[')));
    EXPECT_EQ(raw("amy", "msg/send_msg", QJsonDocument(QJsonObject{{"message", brackets}}).toJson()).json().value("errCode").toInt(), 0);

    // A reply quotes the whole quoted message: 100 replies deep is a real chain.
    QJsonObject chain = text("q0", "start");
    // Each round adds two levels, quoteElem and quoteMessage. After 100 rounds q0 sits at level
    // 202 and its textElem at 203, so the depth limit has to leave room for that.
    for (int i = 1; i <= 100; ++i) {
        QJsonObject reply = text(QStringLiteral("q%1").arg(i), "re");
        reply["contentType"] = 114;
        reply["quoteElem"] = QJsonObject{{"text", "re"}, {"quoteMessage", chain}};
        chain = reply;
    }
    const HttpAnswer sent = raw("amy", "msg/send_msg", QJsonDocument(QJsonObject{{"message", chain}}).toJson());
    ASSERT_EQ(sent.status, 200);
    ASSERT_EQ(sent.json().value("errCode").toInt(), 0) << sent.json().value("errMsg").toString().toStdString();
    const HttpAnswer pulled =
        http_.im(fixture_.httpsBase(), "msg/pull_msg_by_seq", {{"conversationID", "si_amy_ben"}, {"begin", 1}, {"end", 10}},
                 tokens_["ben"]);
    const QJsonArray messages = pulled.json().value("data").toObject().value("messages").toArray();
    // Only the bracket message and the chain were stored; the refused deep body left nothing. The
    // chain was sent last, so it is at index 1.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1).toObject().value("clientMsgID").toString(), "q100");
}

// A JSON object text nested depth levels deep.
QString nestedText(int depth)
{
    QString inner = "1";
    for (int i = 0; i < depth; ++i)
        inner = "{\"x\":" + inner + "}";
    return inner;
}

// JSON carried as text inside a body is held to the same depth as the body.
TEST_F(BodyLimitsTest, DeepJsonTextsInsideBodiesAreRefused)
{
    struct Case {
        const char* name;
        const char* path;
        std::function<QJsonObject(const QString& text)> body;
    };
    // Numbers the custom messages, giving c1 at depth 10 and c2 at depth 300, so that the two
    // sends do not share a clientMsgID. The lambda holds a reference, so this must outlive cases.
    int n = 0;
    const Case cases[] = {
        {"custom message data", "msg/send_msg",
         [&n](const QString& text) {
             return QJsonObject{{"message", QJsonObject{{"clientMsgID", QStringLiteral("c%1").arg(++n)},
                                                        {"contentType", 110},
                                                        {"sessionType", 1},
                                                        {"recvID", "ben"},
                                                        {"customElem", QJsonObject{{"data", text}}}}}};
         }},
        {"group ex", "group/create",
         [](const QString& text) {
             return QJsonObject{{"groupInfo", QJsonObject{{"groupName", "g"}, {"groupType", 2}, {"ex", text}}},
                                {"memberUserIDs", QJsonArray{"ben"}}};
         }},
    };
    for (const Case& c : cases) {
        for (const int depth : {10, 300}) {
            SCOPED_TRACE(std::string(c.name) + " at depth " + std::to_string(depth));
            // The nested text travels as an escaped JSON string, so the body itself stays at most
            // three levels deep. A refusal can therefore only come from looking inside the text.
            const HttpAnswer answer = raw("amy", c.path, QJsonDocument(c.body(nestedText(depth))).toJson());
            // The default of -1 makes an answer without errCode fail both expectations instead of
            // passing as success.
            EXPECT_EQ(answer.json().value("errCode").toInt(-1), depth > devserver::DevServer::maxJsonDepth ? 1001 : 0)
                << answer.json().value("errMsg").toString().toStdString();
        }
    }
}

TEST_F(BodyLimitsTest, CrashReportsAreBoundedAndRateLimited)
{
    const qint64 frozen = QDateTime::currentMSecsSinceEpoch(); // one rate window for the whole test
    fixture_.server().setClock([frozen] { return frozen; });
    const QString url = fixture_.httpsBase() + "/biz/diag/crash";
    const QJsonObject wide{{"kind", QString(1000, QLatin1Char('k'))}, {"version", "1"}, {"log", "trace"}};
    EXPECT_EQ(http_.request("POST", url, QJsonDocument(wide).toJson()).status, 200);
    QSqlQuery q(fixture_.server().db());
    ASSERT_TRUE(q.exec("SELECT length(kind) FROM crash_reports"));
    ASSERT_TRUE(q.next());
    // The 1000 characters sent are cut to 128 and the report is still accepted.
    EXPECT_EQ(q.value(0).toInt(), 128);

    const QJsonObject huge{{"kind", "k"}, {"log", QString(300 * 1024, QLatin1Char('x'))}};
    EXPECT_EQ(http_.request("POST", url, QJsonDocument(huge).toJson()).status, 413);

    // Starts at 1 for the wide report above. With ten allowed per window, the loop gets 9 accepted
    // and 15 - 9 = 6 refused; the report answered with 413 used up none of the allowance.
    int accepted = 1;
    int refused = 0;
    for (int i = 0; i < 15; ++i) {
        const int status = http_.request("POST", url, R"({"kind":"k","log":"x"})").status;
        accepted += status == 200;
        refused += status == 429;
    }
    EXPECT_EQ(accepted, 10);
    EXPECT_EQ(refused, 6);
}

TEST(JsonLimits, DepthCountsOnlyStructureOutsideStrings)
{
    struct Case {
        QByteArray text;
        int max;
        bool within;
    };
    // Depth is the highest number of brackets open at once: {"a":[]} reaches 2, so it fails a
    // maximum of 1 and passes 2. The last row is not valid JSON, yet still gets a verdict on depth
    // alone.
    const Case cases[] = {
        {"{}", 1, true},
        {"{\"a\":[]}", 1, false},
        {"{\"a\":[]}", 2, true},
        {"{\"a\":\"[[[[\"}", 1, true},
        {"{\"a\":\"\\\"[[\"}", 1, true}, // an escaped quote does not end the string
        {"[[[]]]", 2, false},
        {"]]]][[", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.constData());
        EXPECT_EQ(devserver::DevServer::jsonDepthWithin(c.text, c.max), c.within);
    }
    EXPECT_FALSE(devserver::DevServer::jsonObject(QByteArray(devserver::DevServer::maxJsonBytes + 1, ' ')));
}

} // namespace
} // namespace kesh::test
