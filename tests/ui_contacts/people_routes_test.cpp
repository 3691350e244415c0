// The development server's people routes: usernames, short user numbers and
// nudges, with their refusals.
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include "server/account/account_store.h"
#include "server/im/im_module.h"

namespace kesh::test {
namespace {

// Runs the people routes over real HTTPS against a development server that holds three users and
// takes its time from now_. Requests go through as(), which adds the user's token, while
// friendships and blocks are written straight into the server's store, bypassing the routes that
// would normally make them. Moving now_ moves the server's time, so the tests pass a minute
// without waiting.
class PeopleRoutesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        // The clock reads now_ at each call, so a later change to the field takes effect at once.
        fixture_.server().setClock([this] { return now_; });
        for (const char* id : {"alice", "bob", "carol"}) {
            ASSERT_TRUE(fixture_.server().createUser(id, QString::fromLatin1(id).toUpper()));
            // Only these three get an account and a token; "nobody" in the tests below stands for
            // an id the server does not know.
            tokens_[id] = fixture_.server().issueToken(id, devserver::TokenKind::Im);
        }
    }

    devserver::ImStore& store() { return devserver::ImModule::of(fixture_.server())->store(); }
    // owner lists other as a friend.
    void befriend(const QString& owner, const QString& other)
    {
        // Writes one direction only. A nudge under the friends mode depends on the receiver's
        // list, so bob must own the row for alice to reach him.
        store().run("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES (?, ?, 1)", {owner, other});
    }
    void block(const QString& owner, const QString& other)
    {
        store().run("INSERT INTO im_blacks (owner_id, block_id, create_time) VALUES (?, ?, 1)", {owner, other});
    }

    // An empty user sends no Authorization header at all, which is how the sign-in refusals are
    // tested. The path starts after /biz and may carry a query, already percent-encoded.
    HttpAnswer as(const QString& user, const QByteArray& verb, const QString& path, const QByteArray& body = {})
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!user.isEmpty())
            headers.append({"Authorization", "Bearer " + tokens_.value(user).toUtf8()});
        return http_.request(verb, fixture_.httpsBase() + "/biz" + path, body, headers);
    }
    static QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
    HttpAnswer nudge(const QString& from, const QString& to) { return as(from, "POST", "/nudge", json({{"to", to}})); }
    // Asks whether a nudge would go through, without sending one.
    QJsonObject status(const QString& from, const QString& to)
    {
        return as(from, "GET", "/nudge/status?to=" + to).json();
    }
    // The ASSERT ends only this helper, not the calling test, though the test is still marked as
    // failed.
    void setMode(const QString& user, const QString& mode)
    {
        ASSERT_EQ(as(user, "PUT", "/me/nudge", json({{"mode", mode}, {"text", "come back"}})).status, 200);
    }

    DevServerFixture fixture_;
    // Built from the fixture's certificate path, so it has to be declared after fixture_.
    HttpClient http_{fixture_.caCertPath()};
    QHash<QString, QString> tokens_;
    qint64 now_ = 1700000000000;
};

TEST_F(PeopleRoutesTest, NudgesFollowBlocksModesAndTheMinuteBetweenTwo)
{
    // Bob lists alice, not the reverse: the receiver's own friend list decides.
    befriend("bob", "alice");
    struct Case {
        const char* name;
        // Runs just before the case's requests. Modes, blocks, sent nudges and the clock carry
        // over from case to case, so the order of the table matters. For instance, alice's first
        // nudge causes the 429 two rows later, and 61 seconds added after that let her through
        // again. Carol then reaches bob with the clock unmoved, as the minute is not shared
        // between senders. Later refusals first move the clock, so that the wait cannot be their
        // cause.
        std::function<void()> arrange;
        QString from, to;
        int status;
    } cases[] = {
        {"a friend nudges under the default mode", [] {}, "alice", "bob", 200},
        {"a stranger under the default mode", [] {}, "carol", "bob", 403},
        {"again within the minute", [] {}, "alice", "bob", 429},
        {"after the minute", [this] { now_ += 61 * 1000; }, "alice", "bob", 200},
        {"anyone when the peer takes all", [this] { setMode("bob", "all"); }, "carol", "bob", 200},
        {"nobody when the peer takes none", [this] { setMode("bob", "off"); now_ += 61 * 1000; }, "alice", "bob", 403},
        {"the peer blocked the sender", [this] { setMode("bob", "all"); block("bob", "carol"); now_ += 61 * 1000; },
         "carol", "bob", 403},
        {"the sender blocked the peer", [this] { block("alice", "carol"); }, "alice", "carol", 403},
        {"oneself", [] {}, "alice", "alice", 400},
        {"an unknown user", [] {}, "alice", "nobody", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Asked before the nudge, because a nudge that goes through starts the minute and would
        // change the answer.
        const QJsonObject before = status(c.from, c.to);
        const HttpAnswer answer = nudge(c.from, c.to);
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
        // Requests refused as malformed (400) or for an unknown user (404) are left out; the
        // forecast is compared only where a valid pair of users was judged.
        if (c.status == 200 || c.status == 403 || c.status == 429) {
            // The status asked first foretold the answer.
            EXPECT_EQ(before.value("ok").toBool(), c.status == 200);
            EXPECT_EQ(before.value("reason").toString().isEmpty(), c.status == 200);
        }
        if (c.status == 429) {
            // The full 60 seconds remain, since the clock has not moved since alice's accepted
            // nudge; the status and the refusal must agree on it.
            EXPECT_EQ(before.value("wait").toInteger(), 60);
            EXPECT_EQ(answer.json().value("wait").toInteger(), 60);
            EXPECT_FALSE(answer.json().value("error").toString().isEmpty());
        }
    }
}

TEST_F(PeopleRoutesTest, BadBodiesAndStrangersAreRefused)
{
    // The same 101 ids serve twice: as a JSON array for the usernames body and as a comma-joined
    // list for the numbers query.
    QJsonArray many;
    for (int i = 0; i < 101; ++i)
        many.append(QStringLiteral("u%1").arg(i));
    QStringList manyIds;
    for (const QJsonValue& v : many)
        manyIds << v.toString();
    // An empty user means no token. In the bad id case, a%20b decodes to an id with a space, which
    // must be refused as malformed (400) and not as unknown (404).
    struct Case {
        const char* name;
        QString user;
        QByteArray verb;
        QString path;
        QByteArray body;
        int status;
    } cases[] = {
        {"nudge without sign-in", "", "POST", "/nudge", R"({"to":"bob"})", 401},
        {"nudge without a target", "alice", "POST", "/nudge", "{}", 400},
        {"nudge with a number", "alice", "POST", "/nudge", R"({"to":5})", 400},
        {"nudge with a list body", "alice", "POST", "/nudge", "[]", 400},
        {"status of a bad id", "alice", "GET", "/nudge/status?to=a%20b", {}, 400},
        {"an unknown nudge mode", "alice", "PUT", "/me/nudge", R"({"mode":"some","text":""})", 400},
        {"a nudge text too long", "alice", "PUT", "/me/nudge",
         json({{"mode", "all"}, {"text", QString(201, QLatin1Char('x'))}}), 400},
        {"usernames of no list", "alice", "POST", "/users/usernames", R"({"userIDs":"bob"})", 400},
        {"usernames of 101 users", "alice", "POST", "/users/usernames", json({{"userIDs", many}}), 400},
        {"numbers of 101 users", "alice", "GET", "/uids?ids=" + manyIds.join(','), {}, 400},
        {"numbers without sign-in", "", "GET", "/uids?ids=bob", {}, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = as(c.user, c.verb, c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
        // Each refusal must also carry an error text, not just a status.
        EXPECT_FALSE(answer.json().value("error").toString().isEmpty());
    }
}

TEST_F(PeopleRoutesTest, NudgeSettingsDefaultToFriendsAndKeepWhatWasPut)
{
    // Alice has stored nothing yet: her own text is empty, while the default wording arrives in a
    // separate field.
    const QJsonObject fresh = as("alice", "GET", "/me/nudge").json();
    EXPECT_EQ(fresh.value("mode").toString(), "friends");
    EXPECT_EQ(fresh.value("text").toString(), "");
    EXPECT_FALSE(fresh.value("defaultText").toString().isEmpty());
    ASSERT_EQ(as("alice", "PUT", "/me/nudge", json({{"mode", "off"}, {"text", "read it"}})).status, 200);
    const QJsonObject kept = as("alice", "GET", "/me/nudge").json();
    EXPECT_EQ(kept.value("mode").toString(), "off");
    EXPECT_EQ(kept.value("text").toString(), "read it");
    // Another user's settings are their own.
    EXPECT_EQ(as("bob", "GET", "/me/nudge").json().value("mode").toString(), "friends");
}

TEST_F(PeopleRoutesTest, EveryUserKeepsOneShortNumberAndUnknownUsersHaveNone)
{
    // An unknown id is left out of the answer and does not fail the request for the others.
    const QJsonObject first = as("alice", "GET", "/uids?ids=bob,carol,nobody").json();
    const QJsonObject uids = first.value("uids").toObject();
    // Checked first because toInteger() turns a missing value into 0, which could pass for a
    // number in the comparison below.
    ASSERT_TRUE(uids.value("bob").isDouble());
    ASSERT_TRUE(uids.value("carol").isDouble());
    EXPECT_NE(uids.value("bob").toInteger(), uids.value("carol").toInteger());
    EXPECT_FALSE(uids.contains("nobody"));
    // Asked again, by another user, the numbers stay.
    const QJsonObject again = as("carol", "GET", "/uids?ids=carol,bob").json().value("uids").toObject();
    // Neither the asker nor the order of the ids may influence the numbers.
    EXPECT_EQ(again.value("bob").toInteger(), uids.value("bob").toInteger());
    EXPECT_EQ(again.value("carol").toInteger(), uids.value("carol").toInteger());

    // A number the server marks (one repeated digit) comes back as pretty.
    store().run("INSERT INTO people_uids (user_id, uid, pretty) VALUES ('alice', 888888, 1)", {});
    const QJsonObject marked = as("bob", "GET", "/uids?ids=alice,bob").json();
    EXPECT_EQ(marked.value("uids").toObject().value("alice").toInteger(), 888888);
    // Bob was asked for too but is absent: only marked users are listed, with no false entries for
    // the rest.
    EXPECT_EQ(marked.value("pretty").toObject(), (QJsonObject{{"alice", true}}));
}

TEST_F(PeopleRoutesTest, UsernamesAreGivenForAccountsThatHaveOne)
{
    // Works on the same server, so a row inserted here is what the route reads.
    devserver::AccountStore accounts(fixture_.server());
    ASSERT_TRUE(accounts.createSchema());
    devserver::Account bob;
    bob.userId = "bob";
    bob.username = "bobby";
    // A filler value; this test never signs in with a password.
    bob.passwordHash = "x";
    ASSERT_TRUE(accounts.insert(bob));
    const HttpAnswer answer = as("alice", "POST", "/users/usernames", json({{"userIDs", QJsonArray{"bob", "carol"}}}));
    ASSERT_EQ(answer.status, 200);
    // Carol is a known user but has no account row, so she is omitted instead of being given an
    // empty name.
    EXPECT_EQ(answer.json().value("usernames").toObject(), (QJsonObject{{"bob", "bobby"}}));
}

TEST_F(PeopleRoutesTest, PresenceGivesTheLastActivityUnlessTheUserHidesIt)
{
    const QJsonObject never = as("alice", "GET", "/presence/bob").json();
    // Compared as a JSON value, because toBool() would also read a missing field as false.
    EXPECT_EQ(never.value("online"), QJsonValue(false));
    EXPECT_EQ(never.value("lastSeen").toInteger(), 0);
    ASSERT_EQ(as("bob", "POST", "/presence/active").status, 200);
    // Exact equality holds because the clock stands still between the two requests.
    EXPECT_EQ(as("alice", "GET", "/presence/bob").json().value("lastSeen").toInteger(), now_);

    ASSERT_EQ(as("bob", "PUT", "/me/prefs", json({{"hidePresence", true}})).status, 200);
    // The whole object is compared, so a hidden user's answer may not carry online or lastSeen
    // beside the flag.
    EXPECT_EQ(as("alice", "GET", "/presence/bob").json(), (QJsonObject{{"hidden", true}}));
    // Bob still sees his own.
    EXPECT_EQ(as("bob", "GET", "/presence/bob").json().value("lastSeen").toInteger(), now_);
    // An unknown user is an error, unlike a known one who was never active and gets lastSeen 0.
    EXPECT_EQ(as("alice", "GET", "/presence/nobody").status, 404);
}

} // namespace
} // namespace kesh::test
