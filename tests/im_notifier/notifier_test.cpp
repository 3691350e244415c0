/*
 * Drives a Notifier through injected dependencies and compares the calls it makes on the recording
 * host, in order. A test publishes messages or revokes on the fixture's broadcasts, waits until
 * handling() is back to zero, then drains the host's log as text with take(). Since take() empties
 * the log, an expectation covers only what happened since the previous one. Clock, front state,
 * open chat and channel look-up are fields read at call time, so a test can change them between
 * messages without another init.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/im/notifier/notifier.h"
#include "src/platform/preferences.h"
#include "src/util/one_shot.h"
#include "tests/foundation/fake_host.h"
#include "tests/im_notifier/messages.h"
#include "tests/support/await.h"

using namespace kesh::im;
using namespace kesh::im::test;
using kesh::t;
using kesh::rt::Value;
using kesh::rt::ValueMap;

namespace {

// Completes at once, so by default a group message is not held up by the channel look-up.
QCoro::Task<> known() { co_return; }

// A notifier over the recording desktop host, with its streams, clock and
// front state in the test's hands.
struct NotifierTest : ::testing::Test {
    kesh::test::FakeHost host;
    kesh::Broadcast<openim::Message> messages;
    kesh::Broadcast<openim::RevokedInfo> revokes;
    // Mostly left empty, which exercises the fallback titles: the sender's name for a one-to-one
    // chat, a general group title for a group.
    QHash<QString, openim::ConversationInfo> conversations;
    std::optional<QString> openChat;
    bool front = false;
    qint64 now = 100000;
    QSet<QString> channelGroups;
    std::function<QCoro::Task<>(QString)> ensureChannel = [](QString) { return known(); };
    // Declared last so that it is destroyed first, while the broadcasts and the fields its
    // callbacks read still exist.
    Notifier notifier;

    void SetUp() override
    {
        Notifier::Deps deps;
        deps.newMessages = &messages;
        deps.revoked = &revokes;
        deps.conversation = [this](const QString& id) -> std::optional<openim::ConversationInfo> {
            const auto it = conversations.constFind(id);
            return it == conversations.constEnd() ? std::nullopt : std::optional(*it);
        };
        deps.openConversationID = [this] { return openChat; };
        deps.userID = [] { return QStringLiteral("me"); };
        // Reads textElem without a check, so a message published through this fixture must carry a
        // text element.
        deps.summaryOf = [](const openim::Message& m, const QString&) { return m.textElem->content.value_or(""); };
        // Calls whatever the field holds at that moment, which lets a test replace ensureChannel
        // after init.
        deps.ensureChannel = [this](QString groupID) { return ensureChannel(std::move(groupID)); };
        deps.isChannel = [this](const std::optional<QString>& g) { return g && channelGroups.contains(*g); };
        deps.inFront = [this] { return front; };
        deps.nowMs = [this] { return now; };
        notifier.init(std::move(deps));
    }

    // Publishes and waits until the notifier has handled it.
    void receive(const openim::Message& m)
    {
        messages.publish(m);
        settle();
    }
    void revoke(const QString& id)
    {
        openim::RevokedInfo info;
        info.clientMsgID = id;
        revokes.publish(info);
        settle();
    }
    // qWaitFor runs the event loop, which the notifier's coroutines need to finish. A failed
    // ASSERT leaves only this helper, so after a timeout the test is marked failed but its caller
    // goes on.
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.handling() == 0; }, 5000)); }

    // The host calls as "method(argument)" lines, then forgotten.
    QStringList take()
    {
        QStringList lines;
        for (const auto& call : host.calls) {
            QString arg;
            // A map becomes "id|title|body", a string or bool its own text, and anything else
            // nothing, so a call without an argument reads "chime()". The three-value arg() fills
            // all places in one pass, so a percent sign in a title or body is not expanded again.
            if (call.arguments.isMap()) {
                const ValueMap map = call.arguments.toMap();
                arg = QStringLiteral("%1|%2|%3").arg(map.value("id").toString(), map.value("title").toString(),
                                                     map.value("body").toString());
            } else if (call.arguments.isString()) {
                arg = call.arguments.toString();
            } else if (call.arguments.isBool()) {
                arg = call.arguments.toBool() ? "true" : "false";
            }
            lines << call.method + "(" + arg + ")";
        }
        host.calls.clear();
        return lines;
    }

    // Builds the expected title from the same translation key, so the tests do not depend on the
    // wording of the current language.
    static QString counted(const QString& title, int n)
    {
        return t("app.im.notifier.titleCount", {{"title", title}, {"count", n}});
    }
};

// The notifier keeps the live messages of each conversation and puts their number in the title
// only from two upwards. After m1 and m2 the title counts 2; revoking m1 leaves one, so the plain
// title returns. Chiming is off to keep chime() lines out of the lists.
TEST_F(NotifierTest, CountsInTheTitleAndRevokesRewriteOrWithdraw)
{
    notifier.setChime(false);
    receive(textFrom("m1", "ann", "Ann"));
    receive(textFrom("m2", "ann", "Ann"));
    EXPECT_EQ(take(), QStringList({"notify(si_ann_me|Ann|text of m1)", "attention(false)",
                                   "notify(si_ann_me|" + counted("Ann", 2) + "|text of m2)", "attention(false)"}));

    // Revoking the first reposts the other silently with the plain title.
    revoke("m1");
    EXPECT_EQ(take(), QStringList({"notify(si_ann_me|Ann|text of m2)"}));
    // Unknown or empty ids change nothing.
    revoke("elsewhere");
    revoke("");
    EXPECT_EQ(take(), QStringList());
    // The last one withdraws the notification.
    revoke("m2");
    EXPECT_EQ(take(), QStringList({"clearNotifications(si_ann_me)"}));

    // With the newest revoked the remaining newest body is shown.
    receive(textFrom("m3", "ann", "Ann"));
    receive(textFrom("m4", "ann", "Ann"));
    // Throws away the two posts, so the next check sees only the effect of the revoke.
    take();
    revoke("m4");
    EXPECT_EQ(take(), QStringList({"notify(si_ann_me|Ann|text of m3)"}));
}

// Each case gets its own notifier, since the time of the last chime would otherwise carry over
// into the next case.
TEST_F(NotifierTest, ChimesAtLeastOneAndAHalfSecondsApart)
{
    struct Case {
        const char* name;
        QList<qint64> arrivals;
        bool chime;
        int chimes;
    };
    // The gap must be more than 1500 ms and runs from the last chime, not from the last message.
    // In the third case 100000 chimes, 101500 is exactly 1500 later and stays silent, and 103000
    // is 3000 after the chime and sounds, which makes 2. Were the gap measured from the silent
    // message, 103000 would be only 1500 later and the count would be 1.
    const QList<Case> cases{
        {"a burst chimes once", {100000, 100000, 100300, 101000, 101500}, true, 1},
        {"just over the gap", {100000, 101501, 103002}, true, 3},
        {"exactly the gap is too soon", {100000, 101500, 103000}, true, 2},
        {"chime off", {100000, 200000}, false, 0},
    };
    for (const Case& c : cases) {
        Notifier fresh;
        // Only what a one-to-one message in the background needs is filled in; the revoke stream
        // and the conversation and channel look-ups stay unset.
        Notifier::Deps deps;
        kesh::Broadcast<openim::Message> stream;
        qint64 clock = 0;
        deps.newMessages = &stream;
        deps.userID = [] { return QStringLiteral("me"); };
        deps.inFront = [] { return false; };
        deps.nowMs = [&clock] { return clock; };
        deps.summaryOf = [](const openim::Message&, const QString&) { return QStringLiteral("s"); };
        fresh.init(std::move(deps));
        fresh.setChime(c.chime);
        host.calls.clear();
        int n = 0;
        for (const qint64 at : c.arrivals) {
            // The clock must be set before publishing, because the notifier reads it while it
            // handles the message.
            clock = at;
            stream.publish(textFrom(QStringLiteral("m%1").arg(n++), "ann", "Ann"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.handling() == 0; }, 5000));
        }
        // Picks out the chimes alone, as the log also holds the other calls made for each message.
        EXPECT_EQ(take().count("chime()"), c.chimes) << c.name;
    }
}

// Being in front silences the open chat, and silences every chat here while none is open. Another
// chat still posts, but without asking for attention.
TEST_F(NotifierTest, InFrontOnlyChatsOtherThanTheOpenOneNotify)
{
    notifier.setChime(false);
    front = true;
    receive(textFrom("a1", "ann", "Ann"));
    EXPECT_EQ(take(), QStringList()) << "in front with no chat open";

    openChat = QStringLiteral("si_ann_me");
    receive(textFrom("a2", "ann", "Ann"));
    receive(textFrom("b1", "bob", "Bob"));
    // In front: no dock attention.
    EXPECT_EQ(take(), QStringList({"notify(si_bob_me|Bob|text of b1)"}));

    // In the background the open chat no longer counts.
    front = false;
    receive(textFrom("a3", "ann", "Ann"));
    // The title is plain although a1 and a2 came from Ann before: messages that were not shown do
    // not enter the count.
    EXPECT_EQ(take(), QStringList({"notify(si_ann_me|Ann|text of a3)", "attention(false)"}));
}

TEST_F(NotifierTest, GroupMessagesWaitForTheChannelBook)
{
    notifier.setChime(false);
    kesh::OneShot<bool> learnt;
    // The inner lambda takes the one-shot as a parameter, so the coroutine keeps its own copy. A
    // capture would be gone once the temporary lambda is destroyed, while the coroutine is still
    // suspended.
    ensureChannel = [&learnt](QString) -> QCoro::Task<> {
        return [](kesh::OneShot<bool> s) -> QCoro::Task<> {
            QCoro::Task<bool> waiting = s.wait();
            co_await std::move(waiting);
        }(learnt);
    };
    conversations.insert("sg_news", conversation("sg_news", 0, "News"));
    messages.publish(textFrom("p1", "ann", "Ann", "news"));
    // Runs whatever can run now. settle() would time out here, because the message has to stay in
    // handling until the look-up ends.
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.handling(), 1);
    EXPECT_TRUE(host.calls.isEmpty());

    // The group must be known as a channel before the look-up completes, since the notifier asks
    // isChannel once it resumes. A channel post shows the bare text, without the sender's name in
    // front.
    channelGroups.insert("news");
    learnt.complete(true);
    settle();
    EXPECT_EQ(take(), QStringList({"notify(sg_news|News|text of p1)", "attention(false)"}));

    // A look-up that fails leaves an ordinary group.
    ensureChannel = [](QString) -> QCoro::Task<> {
        return []() -> QCoro::Task<> {
            throw std::runtime_error("offline");
            // Unreachable, but its presence makes the lambda a coroutine, so the error arrives
            // through the awaited task instead of being thrown by the call itself.
            co_return;
        }();
    };
    receive(textFrom("g1", "ann", "Ann", "hikers"));
    // The error is swallowed and the message still posts, with the sender's name before the text
    // as in an ordinary group.
    EXPECT_EQ(take(), QStringList({"notify(sg_hikers|" + t("im.desktopNotify.groupChat") + "|Ann: text of g1)",
                                   "attention(false)"}));
}

// The rule is asked once for each of the two messages, with the conversation id and the peer; a
// group has no peer. A masked chat still posts and asks for attention, but title and body become
// general texts.
TEST_F(NotifierTest, MaskedConversationsHideSenderAndText)
{
    notifier.setChime(false);
    QList<std::pair<QString, std::optional<QString>>> asked;
    notifier.setMaskRule([&asked](const QString& conv, const std::optional<QString>& peer) {
        asked.append({conv, peer});
        return conv == "si_ann_me";
    });
    receive(textFrom("m1", "ann", "Ann"));
    receive(textFrom("g1", "bob", "Bob", "g"));
    EXPECT_EQ(take(), QStringList({"notify(si_ann_me|" + t("common.appName") + "|" + t("im.desktopNotify.newMsgBody") + ")",
                                   "attention(false)", "notify(sg_g|" + t("im.desktopNotify.groupChat") + "|Bob: text of g1)",
                                   "attention(false)"}));
    EXPECT_EQ(asked, (QList<std::pair<QString, std::optional<QString>>>{{"si_ann_me", QString("ann")}, {"sg_g", std::nullopt}}));
}

TEST_F(NotifierTest, ClearingForgetsCountsAndRemovesNotifications)
{
    notifier.setChime(false);
    receive(textFrom("m1", "ann", "Ann"));
    receive(textFrom("m2", "ann", "Ann"));
    receive(textFrom("b1", "bob", "Bob"));
    take();
    // Clears Ann's chat only; Bob's notice stays in the book until clearAll.
    kesh::test::await(notifier.clear("si_ann_me"));
    EXPECT_EQ(take(), QStringList({"clearNotifications(si_ann_me)"}));
    // Revokes of cleared notices do nothing; a new message starts from one.
    revoke("m2");
    receive(textFrom("m3", "ann", "Ann"));
    EXPECT_EQ(take(), QStringList({"notify(si_ann_me|Ann|text of m3)", "attention(false)"}));

    kesh::test::await(notifier.clearAll());
    // The brackets are empty because clearing everything passes no id.
    EXPECT_EQ(take(), QStringList({"clearNotifications()"}));
    revoke("b1");
    EXPECT_EQ(take(), QStringList());
}

TEST_F(NotifierTest, ClicksOpenTheChatOrWaitForTheOpener)
{
    using kesh::test::await;
    // Clicks before the opener is installed: the latest waits.
    await(host.channel.invokeMethod("openChat", "si_ann_me"));
    await(host.channel.invokeMethod("openChat", "sg_g1"));
    // "call" is the id of the call notification, not a chat, so this click and the null one below
    // leave the waiting "sg_g1" in place.
    await(host.channel.invokeMethod("openChat", "call"));
    await(host.channel.invokeMethod("openChat", Value()));
    EXPECT_EQ(notifier.pendingOpen(), "sg_g1");

    QStringList opened;
    notifier.setOpener([&opened](const QString& id) { opened << id; });
    notifier.flushPending();
    // The second flush finds nothing waiting, which shows that the first one used up the pending
    // id.
    notifier.flushPending();
    EXPECT_EQ(opened, QStringList{"sg_g1"});
    EXPECT_EQ(notifier.pendingOpen(), std::nullopt);

    // With an opener installed the click goes straight to it and nothing is left pending.
    await(host.channel.invokeMethod("openChat", "si_bob_me"));
    await(host.channel.invokeMethod("openChat", "call"));
    EXPECT_EQ(opened, QStringList({"sg_g1", "si_bob_me"}));
}

// The first flag of a notice says whether the call is ringing, the second picks the video text.
// All calls share the notification id "call", so a new call first withdraws the one before it.
// Calls pass true to attention, messages false.
TEST_F(NotifierTest, IncomingCallsPostAndWithdrawTheirNotification)
{
    const QString voice = t("call.state.incomingVoice");
    const QString video = t("call.state.incomingVideo");
    auto title = [](const QString& name) { return t("call.notify.title", {{"name", name}}); };
    auto change = [&](Notifier::CallNotice call) {
        notifier.callChanged(call);
        settle();
    };
    change({"c1", true, false, "Ann"});
    EXPECT_EQ(take(), QStringList({"notify(call|" + title("Ann") + "|" + voice + ")", "attention(true)"}));
    change({"c1", true, false, "Ann"});
    EXPECT_EQ(take(), QStringList()) << "the same call again";
    change({"c2", true, true, "Bob"});
    EXPECT_EQ(take(), QStringList({"clearNotifications(call)", "notify(call|" + title("Bob") + "|" + video + ")",
                                   "attention(true)"}));
    change({"c2", false, true, "Bob"});
    EXPECT_EQ(take(), QStringList({"clearNotifications(call)"}));
    change({"", false, false, ""});
    // With no call shown before, an empty notice has nothing to withdraw.
    EXPECT_EQ(take(), QStringList());
    front = true;
    change({"c3", true, false, "Cy"});
    EXPECT_EQ(take(), QStringList()) << "in front the call screen shows it";
    change({"c3", false, false, "Cy"});
    // The withdrawal is sent even though c3 was never posted, because the notifier took note of
    // the call while in front.
    EXPECT_EQ(take(), QStringList({"clearNotifications(call)"}));
}

// The given reason becomes the body as it stands, and no attention call follows.
TEST_F(NotifierTest, SignOutNotifiesOnlyInTheBackground)
{
    kesh::test::await(notifier.signedOut("kicked"));
    EXPECT_EQ(take(), QStringList({"notify(signedOut|" + t("app.im.notifier.signedOut") + "|kicked)"}));
    front = true;
    kesh::test::await(notifier.signedOut("kicked"));
    EXPECT_EQ(take(), QStringList());
}

TEST_F(NotifierTest, AFailedPostLeavesTheBookUpdated)
{
    notifier.setChime(false);
    // The host makes this method fail but still records the call, so the failed post shows up in
    // the list below.
    host.failing << "notify";
    receive(textFrom("m1", "ann", "Ann"));
    host.failing.clear();
    receive(textFrom("m2", "ann", "Ann"));
    // No alert after the failed post; the next one counts both.
    EXPECT_EQ(take(), QStringList({"notify(si_ann_me|Ann|text of m1)",
                                   "notify(si_ann_me|" + counted("Ann", 2) + "|text of m2)", "attention(false)"}));
}

// The flags are read once, during init, and keep their values after the preferences instance is
// taken away.
TEST(NotifierFlags, ReadFromThePreferencesAtInit)
{
    kesh::test::FakeHost host;
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<void(kesh::Preferences&)> write;
        bool previewHidden, chime;
    };
    // A value of the wrong type counts as missing: the text "yes" does not hide the preview, and
    // the integer 0 does not turn the chime off.
    const QList<Case> cases{
        {"defaults", [](kesh::Preferences&) {}, false, true},
        {"both set", [](kesh::Preferences& p) { p.setBool("hidePreview", true); p.setBool("chime", false); }, true, false},
        {"other types fall back", [](kesh::Preferences& p) { p.setString("hidePreview", "yes"); p.setInt("chime", 0); }, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A separate file for each case, so values written by one are not loaded by the next.
        kesh::Preferences prefs(dir.filePath(QStringLiteral("prefs%1.json").arg(n++)));
        c.write(prefs);
        kesh::Preferences::setInstanceForTesting(&prefs);
        Notifier notifier;
        notifier.init({});
        // Must be reset before prefs goes out of scope at the end of the loop body, or the global
        // pointer would dangle.
        kesh::Preferences::setInstanceForTesting(nullptr);
        EXPECT_EQ(notifier.previewHidden(), c.previewHidden) << c.name;
        EXPECT_EQ(notifier.chimeOn(), c.chime) << c.name;
    }
}

} // namespace
