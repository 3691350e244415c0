// Im against the in-process development server and the real core library,
// with peers in their own processes: start-up with a remembered session,
// messages, the unread fix-up after another device read a chat, clearing a
// chat and a sign-out from another device.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "server/im/im_module.h"
#include "src/api/http_client.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/wiring/menu_backend.h"
#include "src/platform/credential_store.h"
#include "src/platform/preferences.h"
#include "src/session/session_store.h"
#include "tests/fullstack/peer_client.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"

using namespace kesh;
using namespace kesh::test;

namespace {

const QString imAlice = QStringLiteral("alice");
const QString imBob = QStringLiteral("bob");

// Wraps an already known pointer in a task, so that the sign-out callback below can chain then()
// onto it and hand back a task without a result.
QCoro::Task<SessionStore*> given(SessionStore* s)
{
    co_return s;
}

class ImFullStack : public ::testing::Test, protected ImStack {
protected:
    QObject context;
    // One entry for each call of the sign-out callback, in order, holding the reason it was given.
    // It stays empty until then, which is what the sign-out test waits on.
    QList<std::optional<QString>> signedOut;

    // The order matters: the accounts must exist on the server before Alice is remembered, and her
    // session must be stored before Im is built and booted, since boot is what picks it up. The
    // callback is set before booting so that no sign-out can go unrecorded.
    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({imAlice, imBob}));
        remember(imAlice);
        makeIm(imDeps());
        im->onSignedOut = [this](std::optional<QString> r) -> QCoro::Task<> {
            signedOut << r;
            // This lambda is not itself a coroutine, so the reason is recorded as soon as it is
            // called. The then() only turns the pointer result into an empty one to fit the return
            // type.
            return given(nullptr).then([](SessionStore*) {});
        };
        // As at start-up: boot, then connect without waiting.
        bootIm();
        ASSERT_TRUE(connectIm());
    }

    void TearDown() override { stopStack(); }

    // Searches the current list on each call and returns a copy, so a result is a snapshot:
    // polling has to call it again. It gives nullopt while the chat is not listed, hence the check
    // before each dereference in the tests.
    std::optional<openim::ConversationInfo> conversation(const QString& id) const
    {
        for (const auto& c : im->conversations())
            if (c.conversationID == id)
                return c;
        return std::nullopt;
    }

    // A business call as another client would make it.
    api::HttpResponse biz(const QByteArray& method, const QString& path, const QString& token,
                          const QJsonObject& body = {})
    {
        api::HttpRequest r;
        r.method = method;
        r.url = QUrl(server.httpsBase() + "/biz" + path);
        r.headers = {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "application/json"}};
        if (method != "GET")
            r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        return await(api::sharedHttpClient().send(r));
    }

    // Puts the smaller ID first, so the order of the arguments does not matter: alice and bob give
    // "si_alice_bob" either way.
    static QString chatOf(const QString& a, const QString& b) { return a < b ? "si_" + a + "_" + b : "si_" + b + "_" + a; }
};

} // namespace

TEST_F(ImFullStack, ARememberedSessionSignsInListsChatsAndHearsAPeer)
{
    QList<openim::Message> heard;
    // Listening starts before the peer does, so its first message cannot arrive unheard.
    im->newMessages.listen(&context, [&](const openim::Message& m) { heard << m; });
    PeerClient& b = startPeer(imBob);
    const QString sent = b.sendText(QStringLiteral("hello alice"), imAlice);
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard[0].clientMsgID, sent);
    const QString cid = chatOf(imAlice, imBob);
    // The chat's own count and the overall total are waited for separately, so the test does not
    // depend on which is updated first.
    ASSERT_TRUE(waitUntil([&] { return conversation(cid) && conversation(cid)->unreadCount == 1; }));
    ASSERT_TRUE(waitUntil([&] { return im->unreadTotal() == 1; }));
    EXPECT_EQ(im->selfInfo()->userID, imAlice);
}

TEST_F(ImFullStack, AChatReadOnAnotherDeviceIsClearedHere)
{
    PeerClient& b = startPeer(imBob);
    const QString cid = chatOf(imAlice, imBob);
    b.sendText(QStringLiteral("one"), imAlice);
    b.sendText(QStringLiteral("two"), imAlice);
    // Both messages must be counted here before the other device reads the chat. Otherwise a count
    // of zero later could mean that they had not arrived yet.
    ASSERT_TRUE(waitUntil([&] { return conversation(cid) && conversation(cid)->unreadCount == 2; }));
    // Alice's other device, on another platform, reads the chat.
    PeerClient& other = startPeer(imAlice, 3);
    ASSERT_TRUE(other.call("mark_conversation_message_as_read", {cid}).ok());
    await(im->clearReadElsewhere(), 30000);
    ASSERT_TRUE(waitUntil([&] { return conversation(cid) && conversation(cid)->unreadCount == 0; }));
    ASSERT_TRUE(waitUntil([&] { return im->unreadTotal() == 0; }));
}

TEST_F(ImFullStack, ClearingAChatForOneAndForBothSides)
{
    PeerClient& b = startPeer(imBob);
    const QString cid = chatOf(imAlice, imBob);
    b.sendText(QStringLiteral("keep or clear"), imAlice);
    ASSERT_TRUE(waitUntil([&] { return conversation(cid).has_value(); }));

    // With false only Alice's side is cleared: her history comes back empty while Bob's still
    // holds the message. With true, further down, Bob's copy has to go as well.
    await(im->clearChat(cid, false), 30000);
    const auto mine = await(im->sdk().messageManager().getAdvancedHistoryMessageList(cid, QString(), 40));
    EXPECT_TRUE(mine.messageList.value_or(QList<openim::Message>()).isEmpty());
    EXPECT_FALSE(b.history(cid).isEmpty());

    // Gives the second clearing something to remove. Waiting until it shows in Alice's history
    // keeps it from arriving after the chat was cleared.
    b.sendText(QStringLiteral("again"), imAlice);
    ASSERT_TRUE(waitUntil([&] {
        return !await(im->sdk().messageManager().getAdvancedHistoryMessageList(cid, QString(), 40))
                    .messageList.value_or(QList<openim::Message>())
                    .isEmpty();
    }));
    await(im->clearChat(cid, true), 30000);
    ASSERT_TRUE(waitUntil([&] { return b.history(cid).isEmpty(); }));

    // A conversation this user is not in is refused with the server's text.
    try {
        await(im->clearChat(QStringLiteral("si_bob_carol"), false), 30000);
        // Reached only when the call does not throw. Just ImStateError is caught, so an exception
        // of another type also fails the test.
        ADD_FAILURE() << "clearing a foreign chat succeeded";
    } catch (const im::ImStateError& e) {
        EXPECT_FALSE(e.text().isEmpty());
    }
}

TEST_F(ImFullStack, AnotherDeviceSignsThisOneOut)
{
    // This device named itself when it checked its session after the login.
    const QString me = store->deviceID();
    // The notice reaches devices with a push connection.
    ASSERT_TRUE(waitUntil([&] { return devserver::ImModule::of(server.server())->push().online(imAlice); }));
    // The server issues this token directly, so the other device needs no client of its own: it
    // exists through its requests and the device name they carry.
    const QString otherToken = server.server().issueToken(imAlice, devserver::TokenKind::Im);
    // Polls until the server lists both devices, this one and "other-device", because the sign-out
    // below names its target by device ID.
    ASSERT_TRUE(waitUntil([&] {
        const auto r = biz("GET", "/me/devices?current=other-device", otherToken);
        return r.status == 200 && QJsonDocument::fromJson(r.body).object().value("devices").toArray().size() == 2;
    }));
    // "deviceID" is the device to sign out and "current" the one asking.
    const auto r = biz("POST", "/me/devices/logout", otherToken, {{"deviceID", me}, {"current", "other-device"}});
    ASSERT_EQ(r.status, 200) << r.body.constData();
    ASSERT_TRUE(waitUntil([&] { return !signedOut.isEmpty(); }));
    EXPECT_EQ(signedOut[0], kesh::t(QStringLiteral("im.app.loggedOutElsewhere")));
    EXPECT_FALSE(im->signedIn());
    // The signed-out device's token no longer works; the other's does.
    ASSERT_TRUE(waitUntil([&] { return biz("GET", "/me/identity", tokens[imAlice]).status == 401; }));
    EXPECT_EQ(biz("GET", "/me/session?deviceID=other-device", otherToken).status, 200);
}

TEST_F(ImFullStack, AGroupInvitationWaitsAndJoinsWhenAccepted)
{
    QStringList changed;
    im->groupChanged.listen(&context, [&](const QString& g) { changed << g; });
    PeerClient& b = startPeer(imBob);
    const PeerResult created = b.call("create_group", {R"({"groupInfo":{"groupName":"G"},"memberUserIDs":[]})"});
    ASSERT_TRUE(created.ok()) << created.message.toStdString();
    const QString gid = created.json().toObject().value("groupID").toString();
    ASSERT_FALSE(gid.isEmpty());

    // Alice joins groups only with her consent.
    ASSERT_EQ(biz("PUT", "/me/prefs", tokens[imAlice], {{"groupInviteApproval", true}}).status, 200);
    // Bob invites one real account and one unknown ID. Only Alice may appear as pending, so
    // "nobody" must be left out without failing the whole request.
    const auto invited = biz("POST", "/groups/" + gid + "/members/invite", tokens[imBob],
                             {{"userIDs", QJsonArray{imAlice, "nobody"}}});
    ASSERT_EQ(invited.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(invited.body).object().value("pending").toArray(), QJsonArray{imAlice});
    await(im->refreshGroupInvites());
    EXPECT_EQ(im->groupInvites(), 1);
    EXPECT_TRUE(changed.isEmpty());  // not a member until accepted

    const auto list = QJsonDocument::fromJson(biz("GET", "/me/group-invites", tokens[imAlice]).body).object();
    const QJsonObject invite = list.value("invites").toArray().at(0).toObject();
    EXPECT_EQ(invite.value("groupName").toString(), "G");
    EXPECT_EQ(invite.value("inviter").toString(), imBob);
    const auto accepted = biz("POST", "/group-invites/" + invite.value("id").toString() + "/accept", tokens[imAlice]);
    ASSERT_EQ(accepted.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(accepted.body).object().value("groupID").toString(), gid);
    // Acceptance went through a plain HTTP call, so Im can learn of the new group only from the
    // server. The empty list checked earlier shows that this entry comes from the acceptance.
    ASSERT_TRUE(waitUntil([&] { return changed.contains(gid); }));
    await(im->refreshGroupInvites());
    EXPECT_EQ(im->groupInvites(), 0);
    // Someone else cannot answer it again.
    EXPECT_EQ(biz("POST", "/group-invites/" + invite.value("id").toString() + "/decline", tokens[imBob]).status, 404);
}

TEST_F(ImFullStack, AccountLabelsFollowEachAccountsIdentity)
{
    // Writes the identities straight into the server's database. A null QVariant is stored as
    // NULL, so Alice has only an email and Bob only a username.
    QSqlQuery q(server.server().db());
    for (const auto& [user, email, username] :
         {std::tuple<QString, QVariant, QVariant>{imAlice, "ALICE@example.com", QVariant()},
          std::tuple<QString, QVariant, QVariant>{imBob, QVariant(), "bobby"}}) {
        q.prepare("INSERT INTO accounts (user_id, email, username, password_hash) VALUES (?, ?, ?, 'x')");
        q.addBindValue(user);
        q.addBindValue(email);
        q.addBindValue(username);
        ASSERT_TRUE(q.exec());
    }
    Session b;
    b.userID = imBob;
    b.imToken = tokens[imBob];
    b.account = QStringLiteral("old label");
    await(store->set(b));
    // Alice is the account in use during the refresh, yet Bob's stored label has to be updated
    // too.
    await(store->use(imAlice));
    await(im->refreshAccountLabels(), 30000);
    EXPECT_EQ(store->find(imAlice)->account, "alice@example.com");  // still names the identity: kept
    // Without an email the label is "@" and the username, so "bobby" replaces "old label" with
    // "@bobby".
    EXPECT_EQ(store->find(imBob)->account, "@bobby");
}

TEST_F(ImFullStack, MenuLayoutWorkReachingAGoneServiceDoesNothing)
{
    // Loads and saves of the message-menu layout outlive the service when a
    // sign-out or shutdown comes first: they must not reach into it.
    const im::MenuBackend backend = im::menuBackendOf(*im);
    // Shows that fetching works while the service is alive, so the exception expected later comes
    // from stopping it.
    EXPECT_NO_THROW(await(backend.fetch()));
    // TearDown calls this again after the test, so stopping an already stopped stack has to be
    // harmless.
    stopStack();
    // The local calls fall back quietly, with an empty string or no effect, while the two server
    // calls report the missing service by throwing.
    EXPECT_EQ(backend.readLocal(QStringLiteral("menu.key")), QString());
    backend.writeLocal(QStringLiteral("menu.key"), QStringLiteral("{}"));
    EXPECT_THROW(await(backend.fetch()), std::runtime_error);
    EXPECT_THROW(await(backend.put(QJsonObject{{QStringLiteral("messageMenu"), QJsonValue()}})), std::runtime_error);
}
