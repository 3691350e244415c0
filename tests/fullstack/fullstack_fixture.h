/*
 * Provides the fixture and listener recorders for tests that run real clients against the
 * development server. SetUp starts the server, creates the three users with their tokens and
 * prepares the shared binding; a test then brings users online with signInAlice and startPeer.
 * Callbacks append to the recorders, and tests poll these with waitFor because events arrive some
 * time after the call that caused them. TearDown shuts alice's client down while the recorders it
 * points to still exist.
 */
#pragma once

// The whole IM stack: alice in this process through the client API, the
// binding, the bridge library and the core library; bob (and carol) in peer
// processes driving the core's C functions; the development server in-process
// with its database in a file, so that it can be restarted.
#include "openim/client/openim.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "tests/fullstack/peer_client.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kesh::test {

inline bool waitFor(const std::function<bool()>& pred, int ms = 30000) { return waitUntil(pred, ms); }

// Keeps connection events as words in order of arrival, so that a failed wait can print the whole
// sequence.
struct ConnectRecorder : openim::OnConnectListener {
    QStringList events;
    QString invalidReason;
    void onConnecting() override { events << QStringLiteral("connecting"); }
    void onConnectSuccess() override { events << QStringLiteral("success"); }
    void onConnectFailed(qint64, const QString&) override { events << QStringLiteral("failed"); }
    void onKickedOffline() override { events << QStringLiteral("kicked"); }
    void onUserTokenExpired() override { events << QStringLiteral("expired"); }
    void onUserTokenInvalid(const QString& reason) override
    {
        events << QStringLiteral("invalid");
        invalidReason = reason;
    }
};

struct ConversationRecorder : openim::OnConversationListener {
    int syncFinished = 0;
    QList<qint64> totals;
    void onSyncServerFinish(bool) override { ++syncFinished; }
    void onTotalUnreadMessageCountChanged(qint64 count) override { totals << count; }
};

// New and offline messages share one list, so a message delivered by both routes shows up as a
// duplicate.
struct MessageRecorder : openim::OnAdvancedMsgListener {
    QList<openim::Message> received; // new and offline messages, in arrival order
    QList<openim::ReadReceiptInfo> receipts;
    QList<openim::RevokedInfo> revoked;
    void onRecvNewMessage(const openim::Message& m) override { received << m; }
    void onRecvOfflineNewMessage(const openim::Message& m) override { received << m; }
    void onRecvC2CReadReceipt(const QList<openim::ReadReceiptInfo>& list) override { receipts << list; }
    void onNewRecvMessageRevoked(const openim::RevokedInfo& info) override { revoked << info; }

    // Returns the number of copies, not just whether there is one: 2 means the message was
    // delivered twice. A message without a client id does not match.
    int count(const QString& clientMsgID) const
    {
        int n = 0;
        for (const openim::Message& m : received)
            n += m.clientMsgID == clientMsgID ? 1 : 0;
        return n;
    }
};

struct FriendRecorder : openim::OnFriendshipListener {
    QList<openim::FriendApplicationInfo> added, accepted, rejected;
    QList<openim::FriendInfo> friends;
    void onFriendApplicationAdded(const openim::FriendApplicationInfo& i) override { added << i; }
    void onFriendApplicationAccepted(const openim::FriendApplicationInfo& i) override { accepted << i; }
    void onFriendApplicationRejected(const openim::FriendApplicationInfo& i) override { rejected << i; }
    void onFriendAdded(const openim::FriendInfo& i) override { friends << i; }
};

struct GroupRecorder : openim::OnGroupListener {
    QList<openim::GroupInfo> joined;
    void onJoinedGroupAdded(const openim::GroupInfo& i) override { joined << i; }
};

class FullStackTest : public ::testing::Test {
protected:
    FullStackTest() : server_(/*persistent=*/true) {}

    void SetUp() override
    {
        ASSERT_TRUE(server_.ok());
        server_.exportEnvironment();
        for (const QString& id : {alice, bob, carol}) {
            ASSERT_TRUE(server_.server().createUser(id, id.toUpper()));
            tokens_[id] = server_.server().issueToken(id, devserver::TokenKind::Im);
        }
        // One binding per process, kept until exit; each test has its own client and core session.
        kesh::desktop::DesktopIMBinding::ensureInitialized(QStringLiteral(KESH_BRIDGE_PATH),
                                                          QStringLiteral(KESH_OPENIMSDK_PATH));
        // Only creates the manager. Nothing is initialised or connected until initAlice runs, so a
        // test can do without alice.
        im_ = std::make_unique<openim::IMManager>();
    }

    void TearDown() override
    {
        // im_ is null when an assertion ended SetUp early, since TearDown still runs then.
        if (im_) {
            try {
                // The listeners were registered as raw pointers to members of this fixture, so the
                // SDK has to be shut down before they are destroyed. A throw is turned into a test
                // failure, so that the reset and the peers' clean-up still take place.
                await(im_->unInitSDK());
            } catch (const std::exception& e) {
                ADD_FAILURE() << "unInitSDK: " << e.what();
            }
            im_.reset();
        }
        peers_.clear();
    }

    openim::IMManager& im() { return *im_; }
    openim::MessageManager& messages() { return im_->messageManager(); }

    // initSDK with a fresh data folder, every listener, then login with the token.
    void initAlice()
    {
        openim::InitConfig config;
        config.platformID = 4; // the desktop platform
        config.apiAddr = server_.httpsBase() + "/im-api";
        config.wsAddr = server_.wssBase() + "/im-ws";
        config.dataDir = aliceData_.path() + "/";
        config.logLevel = 3;
        config.isLogStandardOutput = false;
        config.logFilePath = aliceData_.path();
        // A failed assertion returns from this helper only; the caller goes on unless it checks
        // for the failure itself.
        ASSERT_TRUE(await(im_->initSDK(config, &conn_)));
        // Listeners are set before login because the first connection and sync events can arrive
        // during it; set later, they could miss the very events signInAlice waits for.
        await(im_->conversationManager().setConversationListener(&conv_));
        await(messages().setAdvancedMsgListener(&msgs_));
        await(im_->friendshipManager().setFriendshipListener(&friends_));
        await(im_->groupManager().setGroupListener(&groups_));
    }

    // Signs alice in and waits for the push connection and the first sync.
    void signInAlice()
    {
        initAlice();
        const openim::UserInfo self = await(im_->login(alice, tokens_[alice]), 30000);
        ASSERT_EQ(self.userID, alice);
        // The return of login is not enough: the connection and the end of the sync are announced
        // by callbacks. Both are required, in either order, and on a timeout the recorded events
        // are printed.
        ASSERT_TRUE(waitFor([&] { return conn_.events.contains("success") && conv_.syncFinished > 0; }))
            << conn_.events.join(' ').toStdString();
    }

    // A signed-in peer user.
    PeerClient& startPeer(const QString& userId)
    {
        auto dir = std::make_unique<QTemporaryDir>();
        auto peer = std::make_unique<PeerClient>(userId);
        // The steps stop at the first failure, so signIn is not tried on a peer that did not
        // start.
        const bool ok = peer->start() && peer->signIn(server_.httpsBase(), server_.wssBase(), dir->path(), userId,
                                                     tokens_[userId]);
        // An assertion that returns cannot be used in a function with a result, so a failed peer
        // is still stored and returned, with the failure recorded.
        EXPECT_TRUE(ok) << "peer " << userId.toStdString() << " did not sign in";
        peerData_.push_back(std::move(dir));
        peers_.push_back(std::move(peer));
        // The reference stays valid when more peers are added, because the vector moves only the
        // pointers. It ends with the clear in TearDown.
        return *peers_.back();
    }

    // A text from alice through the client API; its client id.
    QString aliceSendsText(const QString& text, const QString& to)
    {
        const openim::Message m = await(messages().createTextMessage(text));
        const openim::Message sent = await(messages().sendMessage(m, openim::OfflinePushInfo(), to));
        EXPECT_EQ(sent.status, 2);
        // Returns an empty text when the sent message carries no client id.
        return sent.clientMsgID.value_or(QString());
    }

    // Waits until alice received the message once.
    bool aliceReceives(const QString& clientMsgID)
    {
        // Returns at the first copy. A test that must rule out a second one has to look at
        // msgs_.count afterwards.
        return waitFor([&] { return msgs_.count(clientMsgID) > 0; });
    }

    // Builds the id of a one-to-one conversation with the smaller user id first, so both sides get
    // the same one: single("bob", "alice") and single("alice", "bob") both give "si_alice_bob".
    static QString single(const QString& a, const QString& b)
    {
        return a < b ? "si_" + a + "_" + b : "si_" + b + "_" + a;
    }

    // Alice's history of a conversation, oldest first.
    QList<openim::Message> aliceHistory(const QString& conversationID, int count = 100)
    {
        // A result without a list reads as an empty history. At most count messages are asked for,
        // so a longer history needs a larger value.
        return await(messages().getAdvancedHistoryMessageList(conversationID, QString(""), count))
            .messageList.value_or(QList<openim::Message>());
    }

    const QString alice = QStringLiteral("alice");
    const QString bob = QStringLiteral("bob");
    const QString carol = QStringLiteral("carol");

    DevServerFixture server_;
    QHash<QString, QString> tokens_;
    QTemporaryDir aliceData_;
    ConnectRecorder conn_;
    ConversationRecorder conv_;
    MessageRecorder msgs_;
    FriendRecorder friends_;
    GroupRecorder groups_;
    // Declared after the recorders and therefore destroyed before them, so the manager does not
    // outlive the listeners it was given.
    std::unique_ptr<openim::IMManager> im_;
    // Declared before peers_ so that the folders are destroyed after the peers that use them.
    std::vector<std::unique_ptr<QTemporaryDir>> peerData_;
    std::vector<std::unique_ptr<PeerClient>> peers_;
};

} // namespace kesh::test
