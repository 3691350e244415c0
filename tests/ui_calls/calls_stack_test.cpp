// A one-to-one call as a user places it: alice signs in on the sign-in page,
// then her chat page with bob over the real IM stack (the development server
// in-process, bob's client in a peer process), the call overlay over the page,
// and bob's call service in this process fed with the "kesh.call" notices the
// server pushes to bob.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "server/im/im_module.h"
#include "src/api/biz_api.h"
#include "src/calls/call_api.h"
#include "src/calls/call_event.h"
#include "src/calls/call_service.h"
#include "src/calls/ringer.h"
#include "src/i18n/i18n.h"
#include "src/im/msg/call_records.h"
#include "src/rtc/fake/fake_engine.h"
#include "src/ui/calls/call_host.h"
#include "src/ui/calls/call_screen.h"
#include "src/ui/calls/calls_install.h"
#include "src/ui/calls/video_view.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/message/kinds/message_kind.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "tests/calls/fake_player.h"
#include "tests/support/im_stack.h"
#include "tests/ui_calls/page_sign_in.h"

namespace kesh::test {
namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
// The conversation id joins both user ids, alice before bob, and is the same for both sides.
const QString kChat = QStringLiteral("si_alice_bob");

using calls::CallPhase;

// One side's call service on the shared fake WebRTC client.
struct Side {
    // Declared first because the preferences file lies inside it. The service comes last and is
    // therefore destroyed before the ringer and the preferences it points to.
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
    calls::Ringer ringer{std::make_unique<FakePlayer>()};
    std::unique_ptr<calls::CallService> service;

    explicit Side(rtc::Engine& rtc)
    {
        // No timers or clock are set here, unlike in the gallery's stage; the tests wait with real
        // timeouts for phases to change.
        calls::CallEnv env;
        env.rtc = &rtc;
        env.prefs = &prefs;
        env.ringer = &ringer;
        env.lostSeconds = [] { return 30; };
        service = std::make_unique<calls::CallService>(env);
    }
};

// Joins two call services through one fake engine and the real development server. Alice's service
// is the process-wide instance that the overlay and the chat page use, while bob's is fed by hand
// from the server's notices. Bob's chat client is a separate peer process that only sends and
// stores messages here, so his calls and his history are checked through different objects.
class CallsStack : public ::testing::Test, protected ImStack {
protected:
    // Both sides take a reference to this engine, so it must be declared before them. Sharing it
    // is what lets a frame from one side reach the other.
    rtc::fake::FakeEngine rtc;
    Side alice{rtc};
    Side bob{rtc};
    std::unique_ptr<api::BizApi> bobBiz;
    // Points at the peer that startPeer returns by reference; this class does not delete it.
    PeerClient* bobClient = nullptr;
    // Receiver of the server's notices. Being the last member it is destroyed first, which drops
    // the connection and any queued notice before bob's service goes.
    QObject context;

    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({kAlice, kBob}));
        // Friendship is stored once per direction, so both rows are needed for each to have the
        // other as a friend.
        QSqlQuery q(server.server().db());
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES"
                                          " ('alice', 'bob', 1), ('bob', 'alice', 1)")));
        // The helper's assertions leave only the helper; this wrapper makes a failure there stop
        // the set-up too.
        ASSERT_NO_FATAL_FAILURE(addPasswordAccount(server.server(), kAlice, QStringLiteral("alice@example.com"), "secret1"));
        makeIm(imDeps(), true);
        // Alice's calls as start-up wires them: set up at sign-in, fed by the IM service's notices.
        calls::CallService::setInstanceForTesting(alice.service.get());
        // Installed before the boot and the sign-in, so that the sign-in finds the call set-up in
        // place; the wait on hasDeps below proves that it ran.
        ui::calls::installCalls(*im);
        bootIm();
        ASSERT_NO_FATAL_FAILURE(signInOnThePage(*im, QStringLiteral("alice@example.com"), QStringLiteral("secret1")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return alice.service->hasDeps(); }, 10000)) << "no call set-up at sign-in";
        bobClient = &startPeer(kBob);

        // Bob's service in this process, hearing what the server pushes to bob.
        const QString token = tokens.value(kBob);
        // The token is copied into the lambda, since the local variable is gone by the time
        // requests are made.
        bobBiz = std::make_unique<api::BizApi>([token] { return token; }, [] { return QString(); });
        calls::CallDeps deps;
        // The API lambda below keeps this plain pointer, so bobBiz must not be replaced while
        // bob's service is in use.
        api::BizApi* biz = bobBiz.get();
        deps.api = calls::bizCallApi([biz]() -> api::BizApi& { return *biz; });
        deps.me = [] { return std::optional<QString>(kBob); };
        deps.device = [] { return QStringLiteral("bob-desk"); };
        deps.nameOf = [](QString uid) -> QCoro::Task<QString> { co_return uid.toUpper(); };
        bob.service->setDeps(deps);
        auto* module = devserver::ImModule::of(server.server());
        ASSERT_TRUE(module);
        // The signal reports notices for every user, so those for others are dropped, as are
        // notices that do not parse as call events.
        QObject::connect(module, &devserver::ImModule::businessNotice, &context,
                         [this](const QString& user, const QString& key, const QJsonValue& data) {
                             if (user != kBob)
                                 return;
                             const auto event = calls::parseCallNotice(QJsonObject{{"key", key}, {"data", data}});
                             if (!event)
                                 return;
                             // Queued, so that the service handles the notice from the event loop
                             // and not inside the server's signal. The event is copied because the
                             // call runs after this lambda has returned. The task is not awaited:
                             // a QCoro task starts at once and runs on after its handle is
                             // dropped.
                             QMetaObject::invokeMethod(
                                 &context, [this, e = *event] { auto handling = bob.service->onNotice(e); }, Qt::QueuedConnection);
                         });
    }

    void TearDown() override
    {
        // The instance pointer is global and alice's service belongs to this fixture, so it is
        // cleared while the service still exists.
        calls::CallService::setInstanceForTesting(nullptr);
        stopStack();
        // Puts back empty sign-in dependencies, so that nothing from this test stays behind in
        // global state.
        ui::setAuthDeps(ui::AuthDeps{});
    }

    // Looks up alice's conversation with bob in her IM service. It is empty until a first message
    // has made the chat, and a conversation without an id never matches.
    std::optional<openim::ConversationInfo> record()
    {
        for (const openim::ConversationInfo& c : im->conversations())
            if (c.conversationID.value_or(QString()) == kChat)
                return c;
        return std::nullopt;
    }

    // The rows the page draws whose kind is a call record, as their keys.
    static QStringList recordRows(ui::chat::ChatPage& page)
    {
        // Applies the updates the page still holds back, so that the model is read in its current
        // state.
        page.state().flush();
        QStringList out;
        const ui::message::TimelineModel& model = *page.layoutView().model();
        for (int i = 0; i < model.rowCount(); ++i) {
            const ui::message::MessageRow* row = model.rowAt(i);
            // The order of the tests matters: the row may be null, and only message rows are
            // passed on to kindOf.
            if (row && row->kind == ui::message::MessageRow::Kind::Message
                && ui::message::kindOf(*row).name() == QLatin1String("callRecord"))
                out << row->id();
        }
        return out;
    }
};

TEST_F(CallsStack, AVideoCallFromTheChatPageReachesThePeerAndLeavesItsRecordInBothChats)
{
    // A first message makes the chat.
    bobClient->sendText(QStringLiteral("call me"), kAlice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));

    // The application's root: the call overlay over the chat page.
    QWidget window;
    window.resize(480, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The record can be dereferenced because the wait above has just proved it present. The page,
    // like the window, is gone before TearDown stops the stack, as the window is local to the test
    // body.
    auto* page = new ui::chat::ChatPage(*record(), ui::chat::ChatDeps::fromIm(*im));
    // No service is passed here; the overlay follows the instance registered in SetUp.
    auto* host = new ui::calls::CallHost(page, &window);
    layout->addWidget(host);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->ready(); }, 5000));

    // The call buttons show once bob is known as a friend.
    QToolButton* video = nullptr;
    // The condition also assigns the pointer, so once the wait succeeds it refers to a button that
    // is on the screen.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (video = page->findChild<QToolButton*>(QStringLiteral("composer-call-video"))) && video->isVisible(); },
        30000));
    QTest::mouseClick(video, Qt::LeftButton);

    // Alice calls; bob's devices ring.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.service->state().phase == CallPhase::outgoing; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->screen() && host->screen()->isVisible(); }, 5000));
    // The status stands in one label on the avatar screen and in another over the video. This
    // returns the first that is visible and not empty, so the checks hold whichever layout is up.
    const auto statusShown = [&] {
        for (const char* name : {"callStatus", "callVideoStatus"}) {
            auto* l = host->findChild<QLabel*>(QString::fromLatin1(name));
            if (l && l->isVisibleTo(host) && !l->text().isEmpty())
                return l->text();
        }
        return QString();
    };
    EXPECT_EQ(statusShown(), t(QStringLiteral("call.state.calling")));
    // Bob rings only after the call has gone through the server and come back as a notice, hence
    // the long limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bob.service->state().phase == CallPhase::incoming; }, 15000));
    EXPECT_TRUE(bob.service->state().video());
    EXPECT_EQ(bob.service->state().peer, kAlice);

    // Bob answers: both sides connect, and alice sees the running time and bob's picture.
    const std::optional<QString> refused = await(bob.service->accept(), 15000);
    ASSERT_FALSE(refused.has_value()) << refused->toStdString();
    // Each side reaches the active phase on its own, so both are waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.service->state().phase == CallPhase::active; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bob.service->state().phase == CallPhase::active; }, 15000));
    EXPECT_GT(alice.service->state().connectedAt, 0);
    // A colon marks the running time, as in 0:05, and tells it from the worded states before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusShown().contains(QLatin1Char(':')); }, 5000))
        << "the running time, not " << statusShown().toStdString();
    auto* remote = host->findChild<ui::calls::VideoView*>(QStringLiteral("callRemoteVideo"));
    ASSERT_TRUE(remote);
    QImage frame(320, 180, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    ASSERT_TRUE(bob.service->localStream());
    // The frame enters at bob's local track and has to come out in alice's remote view, so the
    // wait below covers the whole media path.
    for (const auto& track : bob.service->localStream()->getVideoTracks())
        track->frames()->deliver(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return remote->isVisible() && remote->paintedFrames() > 0; }, 5000))
        << "bob's picture is not painted";

    // Alice hangs up: her closing status, bob's end, then the overlay goes.
    auto* hangup = host->findChild<QAbstractButton*>(QStringLiteral("callHangup"));
    ASSERT_TRUE(hangup && hangup->isVisible());
    QTest::mouseClick(hangup, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.service->state().phase == CallPhase::ended; }, 15000));
    EXPECT_EQ(statusShown(), t(QStringLiteral("call.state.ended")));
    // Bob may pass from ended to idle before he is looked at, so the check asks only that he is no
    // longer active.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bob.service->state().phase != CallPhase::active; }, 15000));
    // The ended screen stays up for the close delay, here in real time, before the service turns
    // idle and the overlay goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.service->state().phase == CallPhase::idle; }, 10000));
    EXPECT_FALSE(host->screen()->isVisible());

    // The record: a bubble in alice's timeline, a message in bob's history.
    QStringList rows;
    // The record arrives as a message after the call, so the rows are read again on each try and
    // the last result is kept for the steps below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(rows = recordRows(*page)).isEmpty(); }, 30000)) << "no record in the timeline";
    const ui::message::TimelineModel& model = *page->layoutView().model();
    const ui::message::MessageRow* row = model.rowAt(model.indexOf(rows.first()));
    ASSERT_TRUE(row);
    const auto rec = im::msg::callRecordOf(row->message);
    ASSERT_TRUE(rec);
    // A call that was connected and then hung up is recorded as done; the kind is kept too, and
    // the call back at the end depends on it.
    EXPECT_EQ(rec->result, "done");
    EXPECT_EQ(rec->kind, "video");
    EXPECT_TRUE(row->mine) << "the record is written in the caller's name";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The history is fetched anew on each try. Matching the client message id proves that
            // bob holds the very message alice's page draws, not just some other record.
            for (const QJsonValue& v : bobClient->history(kChat)) {
                const QJsonObject m = v.toObject();
                if (m.value("contentType").toInt() == 110 && m.value("clientMsgID").toString() == rows.first())
                    return true;
            }
            return false;
        },
        15000))
        << "bob's history lacks the record";

    // A click on the record calls bob again, with the record's kind.
    ui::message::TimelineView* list = page->layoutView().list();
    // The row must lie inside the viewport, or the click would miss it.
    list->scrollToBottom();
    // Lets the event loop run once, so that the scroll has taken effect before the row's rectangle
    // is read.
    QTest::qWait(0);
    const QModelIndex index = model.index(model.indexOf(rows.first()));
    const QRect rect = list->rowRect(rows.first());
    // Laid out at the row's own width, so that the zones match what is drawn.
    const auto laid = list->messageDelegate()->layoutFor(index, rect.width());
    QPoint at;
    for (const ui::message::Zone& z : laid->zones)
        if (z.kind == ui::message::ZoneKind::Content)
            at = rect.topLeft() + z.rect.center().toPoint();
    ASSERT_FALSE(at.isNull()) << "the record answers no tap";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // The second call starts from idle on alice's side, which the earlier wait made sure of.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bob.service->state().phase == CallPhase::incoming; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.service->state().phase == CallPhase::outgoing; }, 15000));
    EXPECT_TRUE(bob.service->state().video());
    // Declining ends the call before any connection, so alice, as the caller, sees the text for a
    // declined call instead of the plain ended one.
    await(bob.service->decline(), 15000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alice.service->state().phase == CallPhase::ended; }, 15000));
    EXPECT_EQ(statusShown(), t(QStringLiteral("call.record.declinedMe")));
}

} // namespace
} // namespace kesh::test
