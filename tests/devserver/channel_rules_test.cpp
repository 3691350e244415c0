// Who may do what on a channel's business routes, and which bodies are refused:
// the owner, an administrator, a subscriber and an outsider of a public
// channel with one post and one comment, and a private channel.
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"
#include "server/im/im_module.h"
#include "server/im/im_store.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace kesh::test {
namespace {

// amy owns "news_room" (public) and a private channel; ben administers the
// public one; cal subscribes to it; dan is an outsider.
class ChannelRulesTest : public ::testing::Test {
protected:
    // The order matters: the channel must exist before anyone subscribes, ben subscribes before
    // being made administrator, and the post must be delivered before cal can comment on it. A
    // failed ASSERT here ends SetUp and the test body is not run.
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        for (const char* id : {"amy", "ben", "cal", "dan"}) {
            fixture_.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens_[id] = fixture_.server().issueToken(id, devserver::TokenKind::Im);
        }
        // Creates the public channel whose id the path helpers and most rows use.
        const HttpAnswer made = biz("amy", "POST", "/channels", R"({"name":"News","public":true,"username":"news_room"})");
        ASSERT_EQ(made.status, 200) << made.body.constData();
        cid_ = made.json().value("id").toString();
        const HttpAnswer hidden = biz("amy", "POST", "/channels", R"({"name":"Inner"})");
        ASSERT_EQ(hidden.status, 200) << hidden.body.constData();
        private_ = hidden.json().value("id").toString();
        for (const char* u : {"ben", "cal"})
            ASSERT_EQ(biz(u, "POST", "/channels/" + cid_ + "/subscribe").status, 200) << u;
        ASSERT_EQ(biz("amy", "PUT", "/groups/" + cid_ + "/admins/ben", R"({"title":""})").status, 200);
        // The store reports 60 for an administrator; later checks see 20 for dan once he is
        // admitted and 0 while he is outside.
        ASSERT_EQ(store().roleOf(cid_, "ben"), 60);
        const QJsonObject post{{"contentType", 101}, {"sessionType", 3}, {"groupID", cid_},
                               {"textElem", QJsonObject{{"content", "hello"}}}};
        // Posts through the module directly instead of over HTTP, with amy as the sender.
        devserver::ImModule::of(fixture_.server())->deliver(post, "amy");
        // Read right after the delivery, so the highest sequence number in the channel's
        // conversation is that of the post.
        seq_ = store().maxSeq(devserver::groupConversationId(cid_));
        const HttpAnswer comment = biz("cal", "POST", postPath() + "/comments", R"({"text":"first"})");
        ASSERT_EQ(comment.status, 200) << comment.body.constData();
        comment_ = comment.json().value("id").toString();
        ASSERT_FALSE(comment_.isEmpty()) << comment.body.constData();
    }

    // A user without an entry in tokens_ is sent without an Authorization header. That is how the
    // "nobody" rows get 401 rather than 403, and why a user added in mid-test needs an entry
    // first.
    HttpAnswer biz(const QString& user, const QByteArray& verb, const QString& path, const QByteArray& body = {})
    {
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
        if (tokens_.contains(user))
            headers.append({"Authorization", "Bearer " + tokens_.value(user).toUtf8()});
        return http_.request(verb, fixture_.httpsBase() + "/biz" + path, body, headers);
    }
    devserver::ImStore& store() { return devserver::ImModule::of(fixture_.server())->store(); }
    QString postPath() const { return "/channels/" + cid_ + "/posts/" + QString::number(seq_); }
    // Reads as the owner, who can still see the channel after it has been made private.
    QJsonObject settings() { return biz("amy", "GET", "/channels/" + cid_).json(); }

    // One request and the status it must get. The path is a QString because it is put together
    // from ids known only at run time; an empty body means none is sent.
    struct Case {
        const char* who;
        const char* verb;
        QString path;
        const char* body;
        int status;
    };
    // Rows run in order against the same server, so a row sees what earlier rows changed. A
    // mismatch is recorded and the remaining rows still run.
    void run(const QList<Case>& cases)
    {
        for (const Case& c : cases) {
            const HttpAnswer a = biz(c.who, c.verb, c.path, c.body);
            EXPECT_EQ(a.status, c.status) << c.who << " " << c.verb << " " << c.path.toStdString() << " " << c.body << ": "
                                          << a.body.constData();
            // Every refusal must also explain itself: the JSON answer needs an "error" member,
            // whatever the status.
            if (a.status >= 400) {
                EXPECT_TRUE(a.json().contains("error")) << c.path.toStdString() << ": " << a.body.constData();
            }
        }
    }

    DevServerFixture fixture_;
    // Initialised from fixture_, so it has to be declared after it.
    HttpClient http_{fixture_.caCertPath()};
    QHash<QString, QString> tokens_;
    QString cid_, private_, comment_;
    qint64 seq_ = 0;
};

// The settings: administrators switch signature and comments; only the owner
// makes the channel public or private and names it; a refused body changes nothing.
TEST_F(ChannelRulesTest, SettingsFollowTheRoleAndBadBodiesChangeNothing)
{
    const QString path = "/channels/" + cid_;
    // Several rows mix a valid field with one that is refused, such as ben's "sign" next to
    // "public", or amy's new username next to a numeric commentFold. They show that a body is
    // applied whole or not at all. For dan the private channel answers 404 instead of 403, the
    // same as if it did not exist.
    run({
        {"nobody", "PUT", path, R"({"sign":true})", 401},
        {"dan", "PUT", path, R"({"sign":true})", 403},
        {"cal", "PUT", path, R"({"sign":true})", 403},
        {"ben", "PUT", path, R"({"public":false})", 403},
        {"ben", "PUT", path, R"({"username":"other_room"})", 403},
        {"ben", "PUT", path, R"({"sign":true,"public":false})", 403},
        {"amy", "PUT", path, R"({"sign":"yes"})", 400},
        {"amy", "PUT", path, R"({"public":false,"sign":"yes"})", 400},
        {"amy", "PUT", path, R"({"username":"news_desk","commentFold":1})", 400},
        {"amy", "PUT", path, R"({"username":"abc"})", 400},
        {"amy", "PUT", path, R"({"username":7})", 400},
        {"amy", "PUT", path, "[true]", 400},
        {"dan", "GET", "/channels/" + private_, "", 404},
        {"dan", "PUT", "/channels/" + private_, R"({"sign":true})", 404},
    });
    // Nothing refused above was stored.
    QJsonObject now = settings();
    // Each of these four values was the target of at least one refused row, so a partly applied
    // body would show up here.
    EXPECT_TRUE(now.value("public").toBool());
    EXPECT_EQ(now.value("username").toString(), "news_room");
    EXPECT_FALSE(now.value("sign").toBool());
    EXPECT_FALSE(now.value("commentFold").toBool());

    // "news_desk" was part of a refused body above; that attempt must not have reserved the name.
    run({
        {"ben", "PUT", path, R"({"sign":true,"comments":false,"commentFold":true})", 200},
        {"amy", "PUT", path, R"({"username":"news_desk"})", 200},
    });
    now = settings();
    EXPECT_TRUE(now.value("sign").toBool());
    EXPECT_FALSE(now.value("comments").toBool());
    EXPECT_TRUE(now.value("commentFold").toBool());
    EXPECT_EQ(now.value("username").toString(), "news_desk");
    // The owner makes it private: the name goes and outsiders no longer find it.
    run({{"amy", "PUT", path, R"({"public":false})", 200}});
    EXPECT_FALSE(settings().value("public").toBool());
    // Looks the channel up by the name it held until a moment ago, as someone who is not a member.
    EXPECT_EQ(biz("dan", "GET", "/channel-names/news_desk").status, 404);
}

// Subscribers, invitations and their requests: administrators list and invite,
// their invitations wait for the owner, who alone lists and answers them.
TEST_F(ChannelRulesTest, MembersInvitationsAndRequestsByRole)
{
    const QString members = "/channels/" + cid_ + "/members";
    const QString invite = "/channels/" + cid_ + "/invite";
    const QString requests = "/channels/" + cid_ + "/invite-requests";
    // The malformed invitations come from ben, who may invite, so their 400 is due to the body and
    // not to his role. An unknown user id is refused in the same way as a wrong type.
    run({
        {"cal", "GET", members, "", 403},
        {"dan", "GET", members, "", 403},
        {"ben", "GET", members + "?limit=0", "", 400},
        {"ben", "GET", members + "?offset=-1", "", 400},
        {"cal", "POST", invite, R"({"userIDs":["dan"]})", 403},
        {"dan", "POST", invite, R"({"userIDs":["dan"]})", 403},
        {"ben", "POST", invite, R"({"userIDs":"dan"})", 400},
        {"ben", "POST", invite, R"({"userIDs":["nobody"]})", 400},
        {"ben", "POST", invite, R"({"userIDs":[7]})", 400},
        {"ben", "GET", requests, "", 403},
        {"cal", "GET", requests, "", 403},
    });
    const QJsonArray listed = biz("ben", "GET", members).json().value("members").toArray();
    // amy, ben and cal: the owner is listed too, and none of the refused invitations added anyone.
    EXPECT_EQ(listed.size(), 3);

    // ben's invitation waits; dan is not in until amy approves.
    const HttpAnswer asked = biz("ben", "POST", invite, R"({"userIDs":["dan"]})");
    ASSERT_EQ(asked.status, 200) << asked.body.constData();
    EXPECT_EQ(asked.json().value("waiting").toArray(), QJsonArray{"dan"});
    EXPECT_EQ(store().roleOf(cid_, "dan"), 0);
    const QJsonArray pending = biz("amy", "GET", requests).json().value("requests").toArray();
    // Exactly one request also proves that the refused invitations above left none behind.
    ASSERT_EQ(pending.size(), 1);
    const QString request = pending.first().toObject().value("id").toString();
    // ben cannot approve even the request he caused. An unknown verb and an unknown request id
    // both give 404.
    run({
        {"ben", "POST", "/channel-invite-requests/" + request + "/approve", "", 403},
        {"cal", "POST", "/channel-invite-requests/" + request + "/approve", "", 403},
        {"amy", "POST", "/channel-invite-requests/" + request + "/maybe", "", 404},
        {"amy", "POST", "/channel-invite-requests/unknown/approve", "", 404},
    });
    // None of the failed answers let dan in or used up the request, which amy can still approve
    // next.
    EXPECT_EQ(store().roleOf(cid_, "dan"), 0);
    run({{"amy", "POST", "/channel-invite-requests/" + request + "/approve", "", 200}});
    EXPECT_EQ(store().roleOf(cid_, "dan"), 20);
    run({{"amy", "POST", "/channel-invite-requests/" + request + "/approve", "", 404}}); // answered once
}

// Comments, reactions, views and scheduled posts.
TEST_F(ChannelRulesTest, PostRoutesByRoleAndBody)
{
    const QString comments = postPath() + "/comments";
    const QString scheduled = "/channels/" + cid_ + "/scheduled";
    // Where a role is tested the body is well formed, as in cal's scheduled post, so that only the
    // role can cause the 403. Where a body is tested the caller has the right to act, as with
    // ben's "tomorrow". Post 99 is a valid number without a post and gives 404, while "x" is no
    // number and gives 400.
    run({
        {"dan", "POST", comments, R"({"text":"drive-by"})", 403},
        {"cal", "POST", comments, R"({"text":"   "})", 400},
        {"cal", "POST", comments, R"({"text":5})", 400},
        {"cal", "POST", comments, R"({"text":"re","replyTo":"unknown"})", 404},
        {"cal", "POST", "/channels/" + cid_ + "/posts/99/comments", R"({"text":"nowhere"})", 404},
        {"cal", "GET", "/channels/" + cid_ + "/posts/x/comments", "", 400},
        {"dan", "POST", postPath() + "/reaction", R"({"emoji":"👍"})", 403},
        {"cal", "POST", postPath() + "/reaction", R"({"emoji":5})", 400},
        {"dan", "POST", "/channels/" + cid_ + "/comments/" + comment_ + "/reaction", R"({"emoji":"👍"})", 403},
        {"cal", "POST", "/channels/" + cid_ + "/views", R"({"seq":0})", 400},
        {"cal", "POST", "/channels/" + cid_ + "/views", R"({"seq":"1"})", 400},
        {"cal", "GET", scheduled, "", 403},
        {"cal", "POST", scheduled, R"({"at":"2030-01-01T10:00:00.000Z","contentType":101,"content":{"content":"x"}})", 403},
        {"ben", "POST", scheduled, R"({"at":"tomorrow","contentType":101,"content":{"content":"x"}})", 400},
        {"dan", "DELETE", "/channels/" + cid_ + "/comments/" + comment_, "", 403},
    });
    // Another subscriber cannot delete cal's comment; an administrator can.
    fixture_.server().createUser("eve", "EVE");
    // biz() looks the token up here; without this entry eve's requests would get 401 instead of
    // reaching the role check.
    tokens_["eve"] = fixture_.server().issueToken("eve", devserver::TokenKind::Im);
    ASSERT_EQ(biz("eve", "POST", "/channels/" + cid_ + "/subscribe").status, 200);
    // The order counts: eve's refusal must leave the comment in place for ben to delete, and his
    // second attempt finds it gone.
    run({
        {"eve", "DELETE", "/channels/" + cid_ + "/comments/" + comment_, "", 403},
        {"ben", "DELETE", "/channels/" + cid_ + "/comments/" + comment_, "", 200},
        {"ben", "DELETE", "/channels/" + cid_ + "/comments/" + comment_, "", 404},
    });
    // Closed comments refuse new ones, also from the owner.
    ASSERT_EQ(biz("amy", "PUT", "/channels/" + cid_, R"({"comments":false})").status, 200);
    // cal's comment in SetUp was accepted with the same kind of body, so the closed switch is what
    // refuses this one.
    run({
        {"cal", "POST", comments, R"({"text":"late"})", 403},
        {"amy", "POST", comments, R"({"text":"late"})", 403},
    });
}

} // namespace
} // namespace kesh::test
