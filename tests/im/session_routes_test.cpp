// The development server's device, session and identity routes: tokens, the
// device a token belongs to, revocation and bad input.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "src/api/http_client.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

using namespace kesh;
using namespace kesh::test;

namespace {

// The tests send real HTTPS requests to a development server and judge the status code and JSON
// that come back. Each test starts with the user alice and two tokens for her, which act as two
// devices. A token has no device until a request names one, so the order of requests matters in
// the last test. Every request is awaited before the next, so each sees what the one before it
// changed.
class SessionRoutes : public ::testing::Test {
protected:
    DevServerFixture server;
    QString a1, a2;

    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, so no request goes to a server that did
        // not start.
        ASSERT_TRUE(server.ok());
        server.exportEnvironment();
        ASSERT_TRUE(server.server().createUser("alice", "ALICE"));
        a1 = server.server().issueToken("alice", devserver::TokenKind::Im);
        a2 = server.server().issueToken("alice", devserver::TokenKind::Im);
    }

    api::HttpResponse call(const QByteArray& method, const QString& path, const QString& token,
                           const QByteArray& body = {})
    {
        api::HttpRequest r;
        r.method = method;
        r.url = QUrl(server.httpsBase() + "/biz" + path);
        // An empty token leaves the header out altogether, which is how the tests make a request
        // without a sign-in.
        if (!token.isEmpty())
            r.headers.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + token.toUtf8()));
        r.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        r.body = body;
        return await(api::sharedHttpClient().send(r));
    }
    // A body that is no JSON object reads as empty, so a missing "revoked" counts as false.
    QJsonObject json(const api::HttpResponse& r) { return QJsonDocument::fromJson(r.body).object(); }
    // The signed-out device's token stops working shortly after the notice.
    bool waitUntilRevoked()
    {
        // The token is polled because it is not refused at once; the test goes on as soon as the
        // server answers 401.
        return QTest::qWaitFor([&] { return call("GET", "/me/identity", a1).status == 401; }, 10000);
    }
};

} // namespace

TEST_F(SessionRoutes, EveryRouteNeedsAToken)
{
    const std::pair<QByteArray, QString> routes[] = {
        {"GET", "/me/devices?current=d"},         {"POST", "/me/devices/logout"},
        {"POST", "/me/devices/logout-others"},    {"GET", "/me/session?deviceID=d"},
        {"GET", "/me/identity"},                  {"POST", "/groups/g1/members/invite"},
        {"GET", "/me/group-invites"},             {"POST", "/group-invites/1/accept"},
        {"POST", "/group-invites/1/decline"},
    };
    for (const auto& [method, path] : routes) {
        // A missing token and an unknown one must get the same answer.
        EXPECT_EQ(call(method, path, {}).status, 401) << path.toStdString();
        EXPECT_EQ(call(method, path, "not-a-token").status, 401) << path.toStdString();
    }
}

TEST_F(SessionRoutes, BadInputIsRefused)
{
    // At 200 characters this ID is over the accepted length; it is tried both in a body and in a
    // query.
    const QString longId(200, QLatin1Char('x'));
    struct Case {
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
    };
    // Malformed input gets 400, while a group or invite that cannot be found gets 404. The invite
    // ID "abc" is no number but is still answered as not found, just like 99.
    const Case cases[] = {
        {"POST", "/me/devices/logout", "[]", 400},
        {"POST", "/me/devices/logout", R"({"deviceID":5})", 400},
        {"POST", "/me/devices/logout", R"({"deviceID":""})", 400},
        {"POST", "/me/devices/logout", QByteArray(R"({"deviceID":")") + longId.toUtf8() + "\"}", 400},
        {"POST", "/me/devices/logout-others", R"({"current":null})", 400},
        {"GET", "/me/session", {}, 400},
        {"GET", "/me/session?deviceID=" + longId, {}, 400},
        {"POST", "/groups/nope/members/invite", R"({"userIDs":["bob"]})", 404},
        {"POST", "/group-invites/abc/accept", {}, 404},
        {"POST", "/group-invites/99/decline", {}, 404},
    };
    // The token is valid in every case, so the refusal comes from the input and not from the
    // sign-in.
    for (const Case& c : cases)
        EXPECT_EQ(call(c.method, c.path, a1, c.body).status, c.status) << c.path.toStdString() << " " << c.body.constData();
}

TEST_F(SessionRoutes, ATokenBelongsToTheDeviceThatNamedItFirst)
{
    // This first request ties a1 to d1.
    EXPECT_FALSE(json(call("GET", "/me/session?deviceID=d1", a1)).value("revoked").toBool());
    // Naming another device later does not move the token.
    call("GET", "/me/devices?current=d9", a1);
    // This ties a2 to d2 and lists both devices. Had the request before it moved a1, d9 would
    // appear in place of d1.
    const auto listed = json(call("GET", "/me/devices?current=d2", a2)).value("devices").toArray();
    ASSERT_EQ(listed.size(), 1 + 1);
    QStringList ids;
    for (const QJsonValue& d : listed)
        ids << d.toObject().value("deviceID").toString();
    // Sorting keeps the check independent of the order in which the server lists devices.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"d1", "d2"}));

    // d2 signs d1 out: d1 reads as revoked, then its token stops working.
    ASSERT_EQ(call("POST", "/me/devices/logout", a2, R"({"deviceID":"d1","current":"d2"})").status, 200);
    // This must come before the wait below: a1 is still accepted for a short while, which lets the
    // device learn that it was signed out.
    EXPECT_TRUE(json(call("GET", "/me/session?deviceID=d1", a1)).value("revoked").toBool());
    EXPECT_FALSE(json(call("GET", "/me/session?deviceID=d2", a2)).value("revoked").toBool());
    ASSERT_TRUE(waitUntilRevoked());
    // Signing out d1 leaves the token of d2 working.
    EXPECT_EQ(call("GET", "/me/identity", a2).status, 200);
    // A new sign-in on d1 is not revoked.
    const QString again = server.server().issueToken("alice", devserver::TokenKind::Im);
    // The revocation belongs to the old token and not to the device ID, so a new token that names
    // d1 starts afresh.
    EXPECT_FALSE(json(call("GET", "/me/session?deviceID=d1", again)).value("revoked").toBool());
}
