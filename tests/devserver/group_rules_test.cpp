// Groups and messages on the development server as members and outsiders use
// them: what an outsider learns, invitations that lost their ground, kinds
// only the server writes, id lists and ids of any size, the creation notice
// of a large group and administrators appointed with fields left out.
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QWebSocket>

namespace kesh::test {
namespace {

// amy owns the group; ben and cal are members; dan is an outsider.
class GroupRulesTest : public ::testing::Test {
protected:
    // Users and tokens come first, because createGroup sends its request with amy's token. amy
    // creates the group and so owns it; ben and cal are listed as members, and dan is left out.
    void SetUp() override
    {
        ASSERT_TRUE(fixture_.ok());
        for (const char* id : {"amy", "ben", "cal", "dan"}) {
            fixture_.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens_[id] = fixture_.server().issueToken(id, devserver::TokenKind::Im);
        }
        gid_ = createGroup({"ben", "cal"});
    }

    // Creates a group as amy and returns its id. She is not in the list but counts as a member, so
    // a list of ben and cal makes a group of three. The texts for members are filled in so that a
    // test can see who gets to read them.
    QString createGroup(const QStringList& members)
    {
        const QJsonObject info{{"groupName", "G"}, {"notification", "members only notice"},
                               {"introduction", "members only intro"}, {"ex", R"({"theme":"x"})"}};
        const HttpAnswer created =
            im("amy", "group/create", {{"groupInfo", info}, {"memberUserIDs", QJsonArray::fromStringList(members)}});
        EXPECT_EQ(created.json().value("errCode").toInt(), 0) << created.body.constData();
        return created.json().value("data").toObject().value("groupID").toString();
    }
    HttpAnswer im(const QString& user, const QString& path, const QJsonObject& body)
    {
        return http_.im(fixture_.httpsBase(), path, body, tokens_.value(user));
    }
    // Reduces an IM reply to its errCode, 0 being success. toInt also gives 0 when the field is
    // absent.
    int code(const QString& user, const QString& path, const QJsonObject& body)
    {
        return im(user, path, body).json().value("errCode").toInt();
    }
    // Calls the business API, which takes the token as a Bearer header and answers with HTTP
    // statuses rather than an errCode. GET and DELETE go out without a body; other verbs send the
    // object as JSON, so leaving body out sends {}.
    HttpAnswer biz(const QString& user, const QByteArray& verb, const QString& path, const QJsonObject& body = {})
    {
        return http_.request(verb, fixture_.httpsBase() + "/biz" + path,
                             verb == "GET" || verb == "DELETE" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact),
                             {{"Authorization", "Bearer " + tokens_.value(user).toUtf8()}});
    }
    // Finds the user's role level in the member list of gid_, asked for as its owner amy. In these
    // tests 20 is an ordinary member and 60 an administrator; 0 means the user is not in the list.
    int roleOf(const QString& user)
    {
        const QJsonArray members = im("amy", "group/members", {{"groupID", gid_}}).json().value("data").toObject().value("members").toArray();
        for (const QJsonValue& m : members) {
            if (m.toObject().value("userID").toString() == user)
                return m.toObject().value("roleLevel").toInt();
        }
        return 0;
    }
    QJsonArray invitesOf(const QString& user)
    {
        return biz(user, "GET", "/me/group-invites").json().value("invites").toArray();
    }
    // Builds a group message of content type 110. Its payload is JSON written into a string, so a
    // reader has to parse customElem.data a second time to reach the type inside.
    QJsonObject custom(const QString& id, const QJsonObject& data) const
    {
        return {{"clientMsgID", id}, {"contentType", 110}, {"sessionType", 3}, {"groupID", gid_},
                {"customElem", QJsonObject{{"data", QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))}}}};
    }

    // Has to stay above http_: members are built in the order they are declared, and http_ needs
    // the certificate path from this one.
    DevServerFixture fixture_;
    HttpClient http_{fixture_.caCertPath()};
    QHash<QString, QString> tokens_;
    QString gid_;
};

TEST_F(GroupRulesTest, OutsidersLearnWhatAGroupIsButNotWhatItsMembersRead)
{
    for (const char* user : {"ben", "dan"}) {
        SCOPED_TRACE(user);
        // Member and outsider send the same request, and both get one entry back: the group is not
        // hidden from dan, only parts of it are.
        const QJsonArray groups = im(user, "group/info", {{"groupIDs", QJsonArray{gid_}}}).json().value("data").toObject().value("groups").toArray();
        ASSERT_EQ(groups.size(), 1);
        const QJsonObject g = groups.first().toObject();
        EXPECT_EQ(g.value("groupName").toString(), "G");
        EXPECT_EQ(g.value("memberCount").toInt(), 3);
        const bool member = QLatin1String(user) == QLatin1String("ben");
        // toString gives an empty string for a missing field too, so the server may blank these
        // fields for an outsider or leave them out.
        EXPECT_EQ(g.value("notification").toString(), member ? "members only notice" : "");
        EXPECT_EQ(g.value("introduction").toString(), member ? "members only intro" : "");
        EXPECT_EQ(g.value("ex").toString(), member ? R"({"theme":"x"})" : "");
    }
}

TEST_F(GroupRulesTest, InvitationsEndWithTheirGroupOrTheirInvitersMembership)
{
    // dan joins groups only with his consent, so invitations wait for him.
    ASSERT_EQ(biz("dan", "PUT", "/me/prefs", {{"groupInviteApproval", true}}).status, 200);
    // Three groups for three outcomes: gid_ is dismissed, ben is kicked from other, and kept stays
    // as it is. ben invites dan to both other and kept, so losing his place in one must not end
    // his invitation to the other.
    const QString other = createGroup({"ben"});
    const QString kept = createGroup({"ben"});
    ASSERT_EQ(biz("amy", "POST", "/groups/" + gid_ + "/members/invite", {{"userIDs", QJsonArray{"dan"}}}).status, 200);
    ASSERT_EQ(biz("ben", "POST", "/groups/" + other + "/members/invite", {{"userIDs", QJsonArray{"dan"}}}).status, 200);
    ASSERT_EQ(biz("ben", "POST", "/groups/" + kept + "/members/invite", {{"userIDs", QJsonArray{"dan"}}}).status, 200);
    QHash<QString, QString> inviteOf;
    for (const QJsonValue& i : invitesOf("dan"))
        inviteOf[i.toObject().value("groupID").toString()] = i.toObject().value("id").toString();
    ASSERT_EQ(inviteOf.size(), 3);

    ASSERT_EQ(code("amy", "group/dismiss", {{"groupID", gid_}}), 0);
    ASSERT_EQ(code("amy", "group/kick", {{"groupID", other}, {"kickedUserIDs", QJsonArray{"ben"}}}), 0);
    const QJsonArray left = invitesOf("dan");
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().toObject().value("groupID").toString(), kept);

    // The saved ids are still answered, with 410 (gone) for an invitation that has ended, and
    // accepting it must not add dan to the group.
    EXPECT_EQ(biz("dan", "POST", "/group-invites/" + inviteOf[gid_] + "/accept").status, 410);
    EXPECT_EQ(biz("dan", "POST", "/group-invites/" + inviteOf[other] + "/accept").status, 410);
    for (const QString& g : {gid_, other}) {
        const QJsonArray members = im("amy", "group/members", {{"groupID", g}}).json().value("data").toObject().value("members").toArray();
        for (const QJsonValue& m : members)
            EXPECT_NE(m.toObject().value("userID").toString(), "dan");
    }
    const HttpAnswer joined = biz("dan", "POST", "/group-invites/" + inviteOf[kept] + "/accept");
    EXPECT_EQ(joined.status, 200);
    EXPECT_EQ(joined.json().value("groupID").toString(), kept);
}

TEST_F(GroupRulesTest, KindsOnlyTheServerWritesAreRefusedFromClients)
{
    struct Case {
        const char* type;
        int errCode;
    };
    // Types are compared whole, not by prefix: kesh.burn is refused while kesh.burn.keep passes,
    // and kesh.bot shows that starting with kesh. is not enough to be refused. 1002 is the errCode
    // of a refusal.
    const Case cases[] = {
        {"kesh.burn", 1002},  {"kesh.pin", 1002},       {"kesh.couple", 1002},  {"kesh.live", 1002},
        {"kesh.note", 1002},  {"kesh.burn.keep", 0},    {"notecard", 0},        {"kesh.bot", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const QJsonObject data{{"type", c.type}, {"op", "invite"}, {"share", "s1"}, {"note", "n1"}};
        // Each message has its own id, k0 to k7, so none can pass for a repeat of an earlier one.
        EXPECT_EQ(code("ben", "msg/send_msg", {{"message", custom(QStringLiteral("k%1").arg(n++), data)}}), c.errCode);
    }
}

TEST_F(GroupRulesTest, OversizedIdsAndIdListsAreRefusedBeforeAnythingIsStored)
{
    const QString sg = "sg_" + gid_;
    QJsonArray seqs;
    QJsonArray manyIds;
    // One entry more than the bound of 1,000: seqs run from 1 to 1001, ids from id0 to id1000.
    for (int i = 0; i < 1001; ++i) {
        seqs.append(i + 1);
        manyIds.append(QStringLiteral("id%1").arg(i));
    }
    const QJsonObject textOf129{{"clientMsgID", QString(129, 'c')}, {"contentType", 101}, {"sessionType", 3}, {"groupID", gid_},
                                {"textElem", QJsonObject{{"content", "x"}}}};
    struct Case {
        const char* name;
        const char* path;
        QJsonObject body;
    };
    const Case cases[] = {
        {"a clientMsgID of 129 characters", "msg/send_msg", {{"message", textOf129}}},
        {"1,001 seqs to delete", "msg/delete_msgs", {{"conversationID", sg}, {"seqs", seqs}}},
        {"1,001 read message ids", "msg/mark_as_read", {{"conversationID", sg}, {"msgIDList", manyIds}}},
        {"a group id of 200 characters", "group/info", {{"groupIDs", QJsonArray{QString(200, 'g')}}}},
        {"1,001 users", "user/get_users_info", {{"userIDs", manyIds}}},
    };
    const qint64 before = im("ben", "msg/newest_seq", {}).json().value("data").toObject().value("conversations").toObject()
                              .value(sg).toObject().value("maxSeq").toInteger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected 1001 is an errCode and has nothing to do with the list length.
        EXPECT_EQ(code("ben", c.path, c.body), 1001);
    }
    const QJsonObject seqState = im("ben", "msg/newest_seq", {}).json().value("data").toObject().value("conversations").toObject().value(sg).toObject();
    EXPECT_EQ(seqState.value("maxSeq").toInteger(), before);
    EXPECT_EQ(seqState.value("hasReadSeq").toInteger(), 0);
    // At the bounds they are taken.
    QJsonObject textOf128 = textOf129;
    textOf128["clientMsgID"] = QString(128, 'c');
    EXPECT_EQ(code("ben", "msg/send_msg", {{"message", textOf128}}), 0);
    // Drops 1001 and leaves 1 to 1000. The conversation holds far fewer messages than that, so
    // seqs without a message are accepted too.
    seqs.removeLast();
    EXPECT_EQ(code("ben", "msg/delete_msgs", {{"conversationID", sg}, {"seqs", seqs}}), 0);
}

// Every member hears of a new group once, in a notice that names a few and
// counts the rest, not the whole member list.
TEST_F(GroupRulesTest, ALargeGroupIsAnnouncedWithOneCompactNoticePerMember)
{
    QStringList members;
    for (int i = 0; i < 40; ++i) {
        const QString id = QStringLiteral("m%1").arg(i);
        fixture_.server().createUser(id, id);
        members << id;
    }
    const QString member0 = fixture_.server().issueToken("m0", devserver::TokenKind::Im);
    QWebSocket push;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(fixture_.caCertPath(), QSsl::Pem));
    push.setSslConfiguration(tls);
    QStringList frames;
    QObject::connect(&push, &QWebSocket::textMessageReceived, &push, [&](const QString& t) { frames << t; });
    push.open(QUrl(fixture_.wssBase() + "/im-ws"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return push.state() == QAbstractSocket::ConnectedState; }, 10000));
    push.sendTextMessage(QStringLiteral(R"({"type":"auth","token":"%1","platformID":4})").arg(member0));
    // Waits for the reply to the auth frame before the group is made; otherwise the notice could
    // be sent while the socket does not yet count as m0's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frames.isEmpty(); }, 10000));

    const QString big = createGroup(members);
    // Goes through all frames received so far on every call and keeps the new messages of content
    // type 1501, the creation notice. frames is captured by reference, so qWaitFor sees what
    // arrives while it waits.
    const auto created = [&] {
        QList<QJsonObject> notices;
        for (const QString& f : frames) {
            const QJsonObject o = QJsonDocument::fromJson(f.toUtf8()).object();
            if (o.value("type") == "newMsg" && o.value("data").toObject().value("contentType").toInt() == 1501)
                notices << o.value("data").toObject();
        }
        return notices;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !created().isEmpty(); }, 10000));
    ASSERT_EQ(created().size(), 1);
    // The notice holds its detail as a string of JSON, so it is parsed once as a frame and again
    // here.
    const QJsonObject detail =
        QJsonDocument::fromJson(created().first().value("notificationElem").toObject().value("detail").toString().toUtf8()).object();
    EXPECT_EQ(detail.value("renkaTotal").toInt(), 41);
    // Ten of the 41 are named in the notice; the other 31 appear in the total only.
    EXPECT_EQ(detail.value("memberList").toArray().size(), 10);
    EXPECT_EQ(detail.value("group").toObject().value("groupID").toString(), big);
    // The members are all in the group.
    EXPECT_EQ(im("amy", "group/members", {{"groupID", big}}).json().value("data").toObject().value("members").toArray().size(), 41);
}

TEST_F(GroupRulesTest, AdministratorsAreAppointedWithMissingFieldsDefaultedOrNotAtAll)
{
    // Without a title: appointed with the empty title.
    const HttpAnswer appointed = biz("amy", "PUT", "/groups/" + gid_ + "/admins/ben", {{"rights", QJsonObject{{"banUsers", true}}}});
    EXPECT_EQ(appointed.status, 200) << appointed.body.constData();
    EXPECT_EQ(roleOf("ben"), 60);
    // The list has the owner in it too, so amy and ben make 2, and ben comes second.
    const QJsonArray admins = biz("amy", "GET", "/groups/" + gid_ + "/admins").json().value("admins").toArray();
    ASSERT_EQ(admins.size(), 2);
    EXPECT_EQ(admins[1].toObject().value("userID").toString(), "ben");
    EXPECT_EQ(admins[1].toObject().value("title").toString(), "");
    EXPECT_EQ(admins[1].toObject().value("rights").toObject().value("banUsers").toBool(), true);
    // Malformed: refused, and cal stays an ordinary member.
    for (const QJsonObject& body : {QJsonObject{{"rights", "all"}}, QJsonObject{{"title", 7}},
                                    QJsonObject{{"rights", QJsonObject{{"banUsers", "yes"}}}}}) {
        SCOPED_TRACE(QJsonDocument(body).toJson().toStdString());
        // Each body has one value of the wrong type: a string for rights, a number for title, a
        // string for a single right. The role is read after each, so a request that promotes cal
        // before it finds the mistake would show.
        EXPECT_EQ(biz("amy", "PUT", "/groups/" + gid_ + "/admins/cal", body).status, 400);
        EXPECT_EQ(roleOf("cal"), 20);
    }
}

TEST_F(GroupRulesTest, AdministratorsGrantWhatTheyHoldAndEditWhomTheyAppointed)
{
    const QString admins = "/groups/" + gid_ + "/admins/";
    // amy appoints ben with every right but deleteMessages.
    const QJsonObject benRights{{"changeInfo", true}, {"deleteMessages", false}, {"banUsers", true},
                                {"inviteUsers", true}, {"addAdmins", true}, {"pinMessages", true}};
    ASSERT_EQ(biz("amy", "PUT", admins + "ben", {{"rights", benRights}}).status, 200);
    struct Step {
        const char* caller;
        QByteArray verb;
        const char* target;
        QJsonObject body;
        int status;
    };
    // The order matters, as later steps build on earlier ones. The second makes cal an
    // administrator without addAdmins, which is what the third is refused for. amy then changes
    // cal's title, and ben's next edit passes only because he still counts as the one who
    // appointed cal. A 404 answers a target outside the group, a 400 a title of 40 characters.
    const Step steps[] = {
        {"ben", "PUT", "cal", {{"rights", QJsonObject{{"deleteMessages", true}}}}, 403}, // a right ben lacks
        {"ben", "PUT", "cal", {{"rights", QJsonObject{{"changeInfo", true}}}, {"title", "Scout"}}, 200},
        {"cal", "PUT", "dan", {{"title", "x"}}, 403},                                   // cal lacks addAdmins
        {"ben", "PUT", "ben", {{"title", "Me"}}, 403},                                  // appointed by amy
        {"ben", "DELETE", "ben", {}, 403},
        {"ben", "PUT", "amy", {{"title", "Boss"}}, 403},                                // only the owner edits its own entry
        {"amy", "PUT", "amy", {{"title", "Chief"}}, 200},
        {"amy", "PUT", "cal", {{"title", "Lead scout"}}, 200},                          // keeps ben as cal's appointer
        {"ben", "PUT", "cal", {{"rights", QJsonObject{{"changeInfo", true}, {"banUsers", true}}}, {"title", "Lead scout"}}, 200},
        {"amy", "PUT", "dan", {{"title", "x"}}, 404},                                   // not a member
        {"amy", "PUT", "cal", {{"title", QString(40, QLatin1Char('t'))}}, 400},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.caller) + " " + step.verb.toStdString() + " " + step.target);
        EXPECT_EQ(biz(step.caller, step.verb, admins + step.target, step.body).status, step.status);
    }
    QHash<QString, QJsonObject> entry;
    for (const QJsonValue& a : biz("amy", "GET", "/groups/" + gid_ + "/admins").json().value("admins").toArray())
        entry.insert(a.toObject().value("userID").toString(), a.toObject());
    EXPECT_EQ(entry["amy"].value("title").toString(), "Chief");
    EXPECT_EQ(entry["cal"].value("promotedBy").toString(), "ben");
    EXPECT_EQ(entry["cal"].value("title").toString(), "Lead scout");
    // banUsers came with ben's second edit of cal; deleteMessages was in his refused first request
    // and must not have stuck.
    EXPECT_TRUE(entry["cal"].value("rights").toObject().value("banUsers").toBool());
    EXPECT_FALSE(entry["cal"].value("rights").toObject().value("deleteMessages").toBool());
    EXPECT_EQ(entry["ben"].value("promotedBy").toString(), "amy");
    // ben dismisses the administrator he appointed.
    EXPECT_EQ(biz("ben", "DELETE", admins + "cal").status, 200);
    // Losing the post does not remove cal from the group: the role goes back to 20, not to 0.
    EXPECT_EQ(roleOf("cal"), 20);
}

TEST_F(GroupRulesTest, UsersWhoWantConsentAreInvitedOthersJoinAtOnce)
{
    ASSERT_EQ(biz("dan", "PUT", "/me/prefs", {{"groupInviteApproval", true}}).status, 200);
    // The IM side refuses to pull dan into a new group or an existing one.
    const HttpAnswer created = im("amy", "group/create", {{"groupInfo", QJsonObject{{"groupName", "H"}}},
                                                          {"memberUserIDs", QJsonArray{"ben", "dan"}}});
    // ben needs no asking, yet dan's name in the list fails the whole call. The reply has to
    // contain the Chinese phrase, so changing that text on the server breaks this test.
    EXPECT_NE(created.json().value("errCode").toInt(), 0);
    EXPECT_TRUE(created.json().value("errMsg").toString().contains(QStringLiteral("进群需要我同意"))) << created.body.constData();
    const HttpAnswer pulled = im("amy", "group/invite", {{"groupID", gid_}, {"invitedUserIDs", QJsonArray{"dan"}}});
    EXPECT_TRUE(pulled.json().value("errMsg").toString().contains(QStringLiteral("进群需要我同意"))) << pulled.body.constData();

    // Through the business API: ben joins at once, dan's invitation waits.
    const QString alone = createGroup({});
    // The group has amy alone, so the member list afterwards shows just what this invitation did.
    // One call splits its users between joined and pending, and the status is 200 though dan has
    // not joined.
    const HttpAnswer invited = biz("amy", "POST", "/groups/" + alone + "/members/invite", {{"userIDs", QJsonArray{"ben", "dan"}}});
    ASSERT_EQ(invited.status, 200);
    EXPECT_EQ(invited.json().value("joined").toArray(), QJsonArray{"ben"});
    EXPECT_EQ(invited.json().value("pending").toArray(), QJsonArray{"dan"});
    const QJsonArray members = im("amy", "group/members", {{"groupID", alone}}).json().value("data").toObject().value("members").toArray();
    QStringList ids;
    for (const QJsonValue& m : members)
        ids << m.toObject().value("userID").toString();
    // Lists compare in order, so amy has to come before ben.
    EXPECT_EQ(ids, (QStringList{"amy", "ben"}));
    // One, not more: the two refused IM calls above left no invitation behind.
    EXPECT_EQ(invitesOf("dan").size(), 1);
}

} // namespace
} // namespace kesh::test
