/*
 * Checks who may read and change a group's settings, and what those settings then do to listing,
 * links, joining and history. The fixture builds one group whose users differ in role and rights;
 * the tests send requests as different users, through the IM paths or the business API, and
 * compare the replies. Where a reply does not tell enough, a test reads the server's store
 * directly, and where time matters it replaces the server's clock.
 */
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"
#include "server/im/im_module.h"
#include "server/im/im_store.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace kesh::test {
namespace {

// A group with an owner (amy), an administrator with default rights (ben), an
// administrator stripped of changeInfo and banUsers (eve), a member (cal) and
// an outsider (dan).
class GroupSettingsTest : public ::testing::Test {
protected:
    // The tests rely on the difference between ben and eve, who have the same role. ben is
    // appointed with an empty title and no rights field, which gives him the default rights; eve's
    // list leaves out changeInfo and banUsers, which denies her both.
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        for (const char* id : {"amy", "ben", "cal", "dan", "eve"}) {
            fixture_.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens_[id] = fixture_.server().issueToken(id, devserver::TokenKind::Im);
        }
        const HttpAnswer created = im("amy", "group/create", {{"groupInfo", QJsonObject{{"groupName", "Hikers"}}},
                                                               {"memberUserIDs", QJsonArray{"ben", "cal", "eve"}}});
        ASSERT_EQ(created.json().value("errCode").toInt(), 0);
        gid_ = created.json().value("data").toObject().value("groupID").toString();
        ASSERT_EQ(biz("amy", "PUT", "/groups/" + gid_ + "/admins/ben", R"({"title":""})").status, 200);
        ASSERT_EQ(biz("amy", "PUT", "/groups/" + gid_ + "/admins/eve",
                      R"({"rights":{"deleteMessages":true,"inviteUsers":true,"pinMessages":true}})")
                      .status,
                  200);
    }

    HttpAnswer im(const QString& user, const QString& path, const QJsonObject& body)
    {
        return http_.im(fixture_.httpsBase(), path, body, tokens_.value(user));
    }
    // Takes the body as raw bytes, unlike im, so a test can send JSON of the wrong shape. A user
    // without a token gets no Authorization header at all: that is how nobody is answered with 401
    // and not 403.
    HttpAnswer biz(const QString& user, const QByteArray& verb, const QString& path, const QByteArray& body = {})
    {
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
        if (tokens_.contains(user))
            headers.append({"Authorization", "Bearer " + tokens_.value(user).toUtf8()});
        return http_.request(verb, fixture_.httpsBase() + "/biz" + path, body, headers);
    }

    DevServerFixture fixture_;
    HttpClient http_{fixture_.caCertPath()};
    QHash<QString, QString> tokens_;
    QString gid_;
};

TEST_F(GroupSettingsTest, MembersReadAndChangeInfoWrites)
{
    struct Flag {
        const char* path;
        const char* key;
    };
    // The path and the JSON key are not always the same word: history takes hidden, pin-setting
    // takes membersPin.
    const Flag flags[] = {{"public", "public"}, {"history", "hidden"}, {"pin-setting", "membersPin"}};
    struct Case {
        const char* who;
        const char* verb;
        const char* body; // {key} stands for the flag's key
        int status;
    };
    // Run in order for each flag. The refused writes come first, then ben sets the flag and amy
    // clears it, so it ends as false. With hidden as the key, cal's PUT sends {"hidden":true}.
    const Case cases[] = {
        {"cal", "GET", "", 200},
        {"dan", "GET", "", 403},
        {"nobody", "GET", "", 401},
        {"dan", "PUT", R"({"{key}":true})", 403},
        {"cal", "PUT", R"({"{key}":true})", 403},
        {"eve", "PUT", R"({"{key}":true})", 403}, // an administrator without changeInfo
        {"amy", "PUT", R"({"{key}":"yes"})", 400},
        {"amy", "PUT", R"({"other":true})", 400},
        {"amy", "PUT", "[true]", 400},
        {"ben", "PUT", R"({"{key}":true})", 200},
        {"amy", "PUT", R"({"{key}":false})", 200},
    };
    for (const Flag& flag : flags) {
        for (const Case& c : cases) {
            const QByteArray body = QByteArray(c.body).replace("{key}", flag.key);
            const HttpAnswer a = biz(c.who, c.verb, "/groups/" + gid_ + "/" + flag.path, body);
            EXPECT_EQ(a.status, c.status) << flag.path << " " << c.who << " " << c.verb << " " << c.body;
            if (a.status >= 400) {
                EXPECT_TRUE(a.json().contains("error")) << flag.path << " " << c.who << ": " << a.body.toStdString();
            }
        }
        // What the last writes left: ben set it, amy cleared it, refusals changed nothing.
        EXPECT_FALSE(biz("cal", "GET", "/groups/" + gid_ + "/" + flag.path).json().value(flag.key).toBool(true))
            << flag.path;
        // The read above must find false, the one below true, so an endpoint that gives the same
        // value each time fails. The fallbacks work the same way: a missing key reads as true
        // above and as false below.
        ASSERT_EQ(biz("ben", "PUT", "/groups/" + gid_ + "/" + flag.path, QByteArray("{\"") + flag.key + "\":true}").status,
                  200);
        EXPECT_TRUE(biz("cal", "GET", "/groups/" + gid_ + "/" + flag.path).json().value(flag.key).toBool()) << flag.path;
    }
}

TEST_F(GroupSettingsTest, PublicGroupsAreListedByName)
{
    // Searches as dan, who is outside the group, and adds +apply to the name of a group that wants
    // an application.
    auto listed = [&](const QString& query) {
        QStringList names;
        const QJsonObject reply = biz("dan", "GET", "/groups/public?q=" + query).json();
        for (const QJsonValue& g : reply.value("groups").toArray())
            names << g.toObject().value("groupName").toString() + (g.toObject().value("needApply").toBool() ? "+apply" : "");
        return names;
    };
    EXPECT_EQ(listed("hik"), QStringList());
    ASSERT_EQ(biz("amy", "PUT", "/groups/" + gid_ + "/public", R"({"public":true})").status, 200);
    // The search finds part of a name and ignores case: hik finds Hikers. The group was created
    // without a join mode and wants applications, hence +apply.
    EXPECT_EQ(listed("hik"), QStringList{"Hikers+apply"});
    EXPECT_EQ(listed("swim"), QStringList());
    // Join mode 2 lets anyone in without an application.
    ASSERT_EQ(im("amy", "group/set_info", {{"groupID", gid_}, {"needVerification", 2}}).json().value("errCode").toInt(), 0);
    EXPECT_EQ(listed(""), QStringList{"Hikers"});
    EXPECT_EQ(biz("dan", "GET", "/groups/public?offset=-1").status, 400);
    EXPECT_EQ(biz("dan", "GET", "/groups/public?offset=20").json().value("groups").toArray().size(), 0);
}

TEST_F(GroupSettingsTest, InviteLinksNeedTheInviteRight)
{
    struct Case {
        const char* who;
        const char* body;
        int status;
    };
    // The new rights replace the old ones: inviteUsers is not named here, so eve loses it.
    ASSERT_EQ(biz("amy", "PUT", "/groups/" + gid_ + "/admins/eve", R"({"rights":{"changeInfo":true}})").status, 200);
    // 24, 168 and 0 hours are taken but 25 is not, so the lifetime is not a plain range. It must
    // be a number and must be present; maxUses may be left out but not negative.
    const Case cases[] = {
        {"dan", R"({"expiresInHours":24,"maxUses":0})", 403},
        {"cal", R"({"expiresInHours":24,"maxUses":0})", 403},
        {"eve", R"({"expiresInHours":24,"maxUses":0})", 403}, // an administrator without inviteUsers
        {"amy", R"({"expiresInHours":25,"maxUses":0})", 400},
        {"amy", R"({"expiresInHours":"24"})", 400},
        {"amy", R"({"expiresInHours":24,"maxUses":-1})", 400},
        {"amy", R"({"maxUses":0})", 400},
        {"ben", R"({"expiresInHours":168,"maxUses":0})", 200},
        {"amy", R"({"expiresInHours":0})", 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(biz(c.who, "POST", "/groups/" + gid_ + "/invites", c.body).status, c.status) << c.who << " " << c.body;

    const QString url = biz("amy", "POST", "/groups/" + gid_ + "/invites", R"({"expiresInHours":24})").json().value("url").toString();
    const QString prefix = "https://" + fixture_.server().address() + "/join/";
    ASSERT_TRUE(url.startsWith(prefix)) << url.toStdString();
    const QString token = url.mid(prefix.size());
    EXPECT_GE(token.size(), 16);
    EXPECT_NE(biz("amy", "POST", "/groups/" + gid_ + "/invites", R"({"expiresInHours":24})").json().value("url").toString(), url);
    // dan is not a member, yet holding the token is enough to see where the link leads. The count
    // of 4 is amy, ben, cal and eve.
    const QJsonObject where = biz("dan", "GET", "/invites/" + token).json();
    EXPECT_EQ(where.value("groupID").toString(), gid_);
    EXPECT_EQ(where.value("groupName").toString(), "Hikers");
    EXPECT_EQ(where.value("memberCount").toInt(), 4);
    EXPECT_TRUE(where.value("needApply").toBool());
    EXPECT_EQ(biz("dan", "GET", "/invites/unknown").status, 404);
    // A day later the link has expired.
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 25LL * 3600 * 1000;
    // 25 hours on, one more than the link's 24. dan's own token must still hold at that time, or
    // the answer would be 401 and not 404.
    fixture_.server().setClock([later] { return later; });
    EXPECT_EQ(biz("dan", "GET", "/invites/" + token).status, 404);
}

// Joining by a link: a group that asks for approval files a request that only
// staff with inviteUsers answer; an open one takes the user in at once.
TEST_F(GroupSettingsTest, InviteLinksJoinOrFileARequest)
{
    // Two uses: dan's application below takes one and fay's join the other, while cal, already a
    // member, takes none.
    const QString url = biz("amy", "POST", "/groups/" + gid_ + "/invites", R"({"expiresInHours":24,"maxUses":2})").json().value("url").toString();
    const QString token = url.mid(url.lastIndexOf('/') + 1);
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(biz("dan", "POST", "/invites/unknown/join").status, 404);

    const HttpAnswer applied = biz("dan", "POST", "/invites/" + token + "/join");
    ASSERT_EQ(applied.status, 200) << applied.body.constData();
    EXPECT_TRUE(applied.json().value("needApply").toBool());
    EXPECT_EQ(applied.json().value("groupID").toString(), gid_);
    devserver::ImStore& store = devserver::ImModule::of(fixture_.server())->store();
    EXPECT_EQ(store.roleOf(gid_, "dan"), 0);
    // A member's press changes nothing and uses nothing.
    const HttpAnswer member = biz("cal", "POST", "/invites/" + token + "/join");
    EXPECT_EQ(member.status, 200);
    EXPECT_FALSE(member.json().value("needApply").toBool());

    // Answering needs inviteUsers: eve lost it, ben holds it.
    ASSERT_EQ(biz("amy", "PUT", "/groups/" + gid_ + "/admins/eve", R"({"rights":{"changeInfo":true}})").status, 200);
    const QJsonObject answer{{"groupID", gid_}, {"fromUserID", "dan"}};
    // eve's refusal must leave the request open, as ben accepts the same one next.
    EXPECT_EQ(im("eve", "group/accept", answer).json().value("errCode").toInt(), 1002);
    EXPECT_EQ(im("ben", "group/accept", answer).json().value("errCode").toInt(), 0);
    EXPECT_EQ(store.roleOf(gid_, "dan"), 20);

    // Open to all: fay joins at once, and the link is then used up.
    ASSERT_EQ(im("amy", "group/set_info", {{"groupID", gid_}, {"needVerification", 2}}).json().value("errCode").toInt(), 0);
    fixture_.server().createUser("fay", "FAY");
    tokens_["fay"] = fixture_.server().issueToken("fay", devserver::TokenKind::Im);
    const HttpAnswer joined = biz("fay", "POST", "/invites/" + token + "/join");
    ASSERT_EQ(joined.status, 200) << joined.body.constData();
    EXPECT_FALSE(joined.json().value("needApply").toBool());
    EXPECT_EQ(store.roleOf(gid_, "fay"), 20);
    // Both uses are spent, and the link now answers like one that never existed, even though its
    // 24 hours are not over.
    EXPECT_EQ(biz("dan", "GET", "/invites/" + token).status, 404);
}

// A newcomer pulls the group's earlier messages; with the history hidden, a
// member who joins later pulls nothing from before the join; earlier members
// keep the whole history.
TEST_F(GroupSettingsTest, NewcomersPullTheHistoryUnlessItIsHidden)
{
    auto clock = std::make_shared<qint64>(QDateTime::currentMSecsSinceEpoch());
    // The closure holds its own share of the clock value, so the server can still read the time
    // after the test's locals are gone. now is another name for the same value, and adding to it
    // moves the server's time.
    fixture_.server().setClock([clock] { return *clock; });
    qint64& now = *clock;
    auto say = [&](const char* id, const char* text) {
        const QJsonObject m{{"clientMsgID", id}, {"contentType", 101}, {"sessionType", 3}, {"groupID", gid_},
                            {"textElem", QJsonObject{{"content", text}}}};
        ASSERT_EQ(im("amy", "msg/send_msg", {{"message", m}}).json().value("errCode").toInt(), 0) << id;
    };
    // Asks for seqs 1 to 100 and keeps content type 101, the texts, so notices in the same
    // conversation do not disturb the comparison.
    auto pulled = [&](const char* who) {
        QStringList texts;
        const QJsonObject pull{{"conversationID", "sg_" + gid_}, {"begin", 1}, {"end", 100}};
        for (const QJsonValue& m : im(who, "msg/pull_msg_by_seq", pull).json().value("data").toObject().value("messages").toArray())
            if (m.toObject().value("contentType").toInt() == 101)
                texts << m.toObject().value("textElem").toObject().value("content").toString();
        return texts;
    };
    now += 1000;
    say("h1", "before");
    fixture_.server().createUser("fay", "FAY");
    tokens_["fay"] = fixture_.server().issueToken("fay", devserver::TokenKind::Im);
    // fay joins while the history is still open, so hiding it later takes nothing from her.
    ASSERT_EQ(im("amy", "group/invite", {{"groupID", gid_}, {"invitedUserIDs", QJsonArray{"fay"}}}).json().value("errCode").toInt(), 0);
    ASSERT_EQ(biz("amy", "PUT", "/groups/" + gid_ + "/history", R"({"hidden":true})").status, 200);
    // A second between the events keeps their order clear: "before" at 1 s, dan's join at 2 s,
    // "after" at 3 s. With equal times, which side of the join a message falls on would be
    // unclear.
    now += 1000;
    ASSERT_EQ(im("amy", "group/invite", {{"groupID", gid_}, {"invitedUserIDs", QJsonArray{"dan"}}}).json().value("errCode").toInt(), 0);
    now += 1000;
    say("h2", "after");
    EXPECT_EQ(pulled("dan"), QStringList{"after"});
    EXPECT_EQ(pulled("fay"), (QStringList{"before", "after"}));
    EXPECT_EQ(pulled("cal"), (QStringList{"before", "after"}));
}

// Administrators act on the IM group with the rights they hold, not by level alone.
TEST_F(GroupSettingsTest, ImGroupChangesNeedTheirRights)
{
    struct Case {
        const char* who;
        const char* path;
        QJsonObject body;
        int errCode;
    };
    const QJsonObject rename{{"groupID", gid_}, {"groupName", "Renamed"}};
    const QJsonObject muteAll{{"groupID", gid_}, {"mute", 1}};
    const QJsonObject muteCal{{"groupID", gid_}, {"userID", "cal"}, {"seconds", 600}};
    const QJsonObject kickCal{{"groupID", gid_}, {"kickedUserIDs", QJsonArray{"cal"}}};
    // eve and ben are both administrators, so a check of the level alone would treat them alike;
    // 1002 for eve comes from the rights she lacks. The refused calls come before ben's, and the
    // kick in particular must fail, since ben mutes cal afterwards.
    const Case cases[] = {
        {"eve", "group/set_info", rename, 1002},     {"eve", "group/mute", muteAll, 1002},
        {"eve", "group/mute_member", muteCal, 1002}, {"eve", "group/kick", kickCal, 1002},
        {"cal", "group/set_info", rename, 1002},     {"ben", "group/set_info", rename, 0},
        {"ben", "group/mute", muteAll, 0},           {"ben", "group/mute_member", muteCal, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(im(c.who, c.path, c.body).json().value("errCode").toInt(), c.errCode) << c.who << " " << c.path;
    // Read from the store to see that ben's changes took hold and not only that they were answered
    // with 0. Renamed comes from set_info, status 3 from muting the whole group.
    const QJsonObject group = *devserver::ImModule::of(fixture_.server())->store().group(gid_);
    EXPECT_EQ(group.value("groupName").toString(), "Renamed");
    EXPECT_EQ(group.value("status").toInt(), 3);
}

} // namespace
} // namespace kesh::test
