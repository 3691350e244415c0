/*
 * Tests how the relation to one peer is worked out and how the stranger's banner acts on it.
 * RelationWorld plays the IM client and the server: a test sets its fields, and calls() hands out
 * coroutines that read them when they run. The first test passes those calls to loadPeerRelation
 * and compares the result. The others build a StrangerBannerDriver over them, wait for the first
 * reported relation, click the banner's button, then look at the recorded actions, the next report
 * and the toast. Changing a field between two loads makes the server's answer change.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/ui/message/stranger_relation.h"
#include "src/ui/widgets/toast.h"
#include "src/util/observable.h"
#include "src/util/one_shot.h"

using kesh::OneShot;
using kesh::t;
using namespace kesh::ui::message;

namespace {

// The cases below treat 0 and an unset result as still open, and 1 and -1 as decided. With nullopt
// the field keeps the value the struct starts with.
openim::FriendApplicationInfo application(const QString& from, const QString& to, std::optional<qint64> result)
{
    openim::FriendApplicationInfo a;
    a.fromUserID = from;
    a.toUserID = to;
    if (result)
        a.handleResult = *result;
    return a;
}

// The friendship side of one peer, as the IM client and the server answer.
struct RelationWorld {
    bool isFriend = false;
    QStringList blocked;
    QList<openim::FriendApplicationInfo> sent, received;
    kesh::api::DmRule rule;
    bool ruleFails = false;
    // Lets a test tell that a relation was settled without asking for the rule at all.
    int ruleAsks = 0;
    QStringList actions;
    bool actionFails = false;
    // nullopt stands for a cancelled prompt; the default is an answer with an empty text, which is
    // not a cancel.
    std::optional<QString> message = QString();
    // While this is set, each checkFriend call waits on it before answering, which keeps a load
    // open as long as the test wants.
    std::optional<OneShot<bool>> holdLoads;

    // The lambdas hold a pointer to this object, so it must stay in place and outlive everything
    // that may still call them.
    RelationCalls calls()
    {
        RelationCalls c;
        c.checkFriend = [this](QStringList ids) -> QCoro::Task<QList<openim::FriendshipInfo>> {
            // What the server says when asked, even when the answer comes late.
            const bool friendNow = isFriend;
            // After the wait only ids and friendNow are read, and both live in the coroutine's
            // frame. A call made while isFriend is false therefore answers 0 even if the field has
            // turned true since.
            if (holdLoads) {
                auto waiting = holdLoads->wait();
                co_await std::move(waiting);
            }
            openim::FriendshipInfo f;
            f.userID = ids.first();
            f.result = friendNow ? 1 : 0;
            co_return QList<openim::FriendshipInfo>{f};
        };
        c.blacklist = [this]() -> QCoro::Task<QList<openim::BlacklistInfo>> {
            QList<openim::BlacklistInfo> out;
            for (const QString& id : blocked) {
                openim::BlacklistInfo b;
                b.userID = id;
                out.append(b);
            }
            co_return out;
        };
        c.sentApplications = [this]() -> QCoro::Task<QList<openim::FriendApplicationInfo>> {
            const auto copy = sent;
            co_return copy;
        };
        c.receivedApplications = [this]() -> QCoro::Task<QList<openim::FriendApplicationInfo>> {
            const auto copy = received;
            co_return copy;
        };
        c.dmRule = [this](QString) -> QCoro::Task<kesh::api::DmRule> {
            ++ruleAsks;
            if (ruleFails)
                throw std::runtime_error("rule down");
            const auto copy = rule;
            co_return copy;
        };
        c.accept = [this](QString id) -> QCoro::Task<> {
            // Recorded before the failure check, so a refused accept still shows in the list.
            // Neither outcome touches isFriend or received.
            actions.append(QStringLiteral("accept ") + id);
            if (actionFails)
                throw std::runtime_error("refused");
            co_return;
        };
        c.apply = [this](QString id, QString msg) -> QCoro::Task<> {
            // Sending does not fill sent; a test that wants the next load to find the request must
            // add it itself. The brackets make stray spaces around the message visible.
            actions.append(QStringLiteral("apply %1 [%2]").arg(id, msg));
            co_return;
        };
        c.askMessage = [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
            const auto copy = message;
            co_return copy;
        };
        return c;
    }
};

// Turns the asynchronous load into a plain call by running the event loop until the callback has
// filled out, for at most 5 seconds. A timeout fails the test and yields a default relation
// instead of reading an empty optional.
PeerRelation loadNow(RelationWorld& world)
{
    std::optional<PeerRelation> out;
    QCoro::connect(loadPeerRelation(QStringLiteral("peer"), world.calls()), qApp,
                   [&out](PeerRelation r) { out = r; });
    EXPECT_TRUE(QTest::qWaitFor([&out] { return out.has_value(); }, 5000));
    return out.value_or(PeerRelation{});
}

TEST(PeerRelationTest, LinksByPrecedence)
{
    const auto peerSent = application(QStringLiteral("me"), QStringLiteral("peer"), 0);
    const auto peerAsked = application(QStringLiteral("peer"), QStringLiteral("me"), std::nullopt);
    struct Case {
        const char* name;
        bool isFriend;
        QStringList blocked;
        QList<openim::FriendApplicationInfo> sent, received;
        PeerLink link;
        bool ruleAsked;
    };
    // Each row sets up a conflict and names the link that must win. In the first one the peer is a
    // friend although requests are open both ways, and the rule must not be asked.
    const Case cases[] = {
        {"friend", true, {}, {peerSent}, {peerAsked}, PeerLink::friend_, false},
        {"blocked wins over a request", false, {QStringLiteral("x"), QStringLiteral("peer")}, {}, {peerAsked},
         PeerLink::blocked, false},
        {"received wins over sent", false, {}, {peerSent}, {peerAsked}, PeerLink::received, true},
        {"sent", false, {}, {peerSent}, {}, PeerLink::sent, true},
        {"decided requests do not count", false, {},
         {application(QStringLiteral("me"), QStringLiteral("peer"), 1)},
         {application(QStringLiteral("peer"), QStringLiteral("me"), -1)}, PeerLink::none, true},
        {"requests of others do not count", false, {}, {application(QStringLiteral("me"), QStringLiteral("zed"), 0)}, {},
         PeerLink::none, true},
    };
    for (const Case& c : cases) {
        RelationWorld world;
        world.isFriend = c.isFriend;
        world.blocked = c.blocked;
        world.sent = c.sent;
        world.received = c.received;
        // Both flags are on, so a true friendsOnly in the result can only have come from the rule.
        world.rule = {true, true};
        const PeerRelation r = loadNow(world);
        EXPECT_EQ(r.link, c.link) << c.name;
        EXPECT_EQ(world.ruleAsks > 0, c.ruleAsked) << c.name;
        EXPECT_EQ(r.friendsOnly, c.ruleAsked) << c.name; // fixed relations carry no flags
    }
    // A rule that throws must not fail the load: the link is still none, and both flags fall back
    // to false.
    RelationWorld failing;
    failing.ruleFails = true;
    EXPECT_EQ(loadNow(failing), (PeerRelation{PeerLink::none, false, false}));
}

class StrangerDriverTest : public ::testing::Test {
protected:
    // Fill world before calling this, since the driver loads the relation without further
    // prompting; the tests wait for reported to become non-empty. The window is shown because a
    // child widget counts as visible only inside a shown window.
    StrangerBannerDriver* drive()
    {
        banner = new StrangerBanner(&window);
        window.resize(400, 60);
        window.show();
        return new StrangerBannerDriver(banner, QStringLiteral("peer"), world.calls(),
                                        [this](const PeerRelation& r) { reported.append(r); }, &contacts);
    }
    QWidget window;
    StrangerBanner* banner = nullptr;
    RelationWorld world;
    kesh::Observable<qint64> contacts{0};
    QList<PeerRelation> reported;
};

TEST_F(StrangerDriverTest, AcceptingTurnsTheBannerOffAtOnce)
{
    // An open request from the peer makes the first load report received, which gives the button
    // its accept role.
    world.received = {application(QStringLiteral("peer"), QStringLiteral("me"), 0)};
    StrangerBannerDriver* driver = drive();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !reported.isEmpty(); }, 5000));
    EXPECT_EQ(banner->text(), t(QStringLiteral("chat.stranger.received")));
    ASSERT_TRUE(banner->actionButton()->isVisible());
    // A reload that is slow to answer must not undo the acceptance.
    world.holdLoads.emplace();
    // The gate has to be in place before contacts changes, because checkFriend looks at holdLoads
    // only at the moment it is called.
    contacts.set(1);
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    // The second report arrives while the gate is still closed, so it comes from the acceptance
    // itself and not from a finished reload.
    ASSERT_TRUE(QTest::qWaitFor([this] { return reported.size() == 2; }, 5000));
    EXPECT_EQ(reported.last().link, PeerLink::friend_);
    EXPECT_EQ(world.actions, QStringList{QStringLiteral("accept peer")});
    EXPECT_TRUE(banner->isHidden());
    // The server now agrees; the stale load (asked before) answers "no friend".
    world.isFriend = true;
    world.received.clear();
    // The value passed here is ignored by checkFriend, which only needs waking. The gate is then
    // removed so that later loads answer without waiting.
    world.holdLoads->complete(true);
    world.holdLoads.reset();
    // A few rounds of the event loop let the woken load run to its end, so that a wrong report
    // would have landed before the checks.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Nothing after the acceptance brought a stranger's banner back.
    for (qsizetype i = 1; i < reported.size(); ++i)
        EXPECT_EQ(reported[i].link, PeerLink::friend_) << i;
    EXPECT_TRUE(banner->isHidden());
    EXPECT_FALSE(driver->busy());
}

TEST_F(StrangerDriverTest, ARequestIsSentWithItsMessageThenReloaded)
{
    world.message = QStringLiteral("  hi, it's Amy  ");
    drive();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !reported.isEmpty(); }, 5000));
    EXPECT_EQ(banner->text(), t(QStringLiteral("chat.stranger.none")));
    // Set after the first load has reported none and before the click, so the reload that follows
    // the request finds it pending.
    world.sent = {application(QStringLiteral("me"), QStringLiteral("peer"), 0)};
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return reported.size() == 2; }, 5000));
    // The prompt's text had two spaces at each end; the request carries it trimmed.
    EXPECT_EQ(world.actions, QStringList{QStringLiteral("apply peer [hi, it's Amy]")});
    EXPECT_EQ(reported.last().link, PeerLink::sent);
    EXPECT_EQ(banner->text(), t(QStringLiteral("chat.stranger.sent")));
    ASSERT_NE(kesh::ui::currentToast(), nullptr);
    EXPECT_EQ(kesh::ui::currentToast()->text(), t(QStringLiteral("userProfile.requestSent")));

    // Cancelling the prompt sends nothing.
    world.message.reset();
    world.actions.clear();
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(world.actions.isEmpty());
}

TEST_F(StrangerDriverTest, AFailedAcceptToastsAndReloads)
{
    world.received = {application(QStringLiteral("peer"), QStringLiteral("me"), 0)};
    world.actionFails = true;
    drive();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !reported.isEmpty(); }, 5000));
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return reported.size() == 2; }, 5000));
    // The refused accept left received untouched, so the reload finds the same open request and
    // the banner offers it again, with the button usable for another try.
    EXPECT_EQ(reported.last().link, PeerLink::received);
    ASSERT_NE(kesh::ui::currentToast(), nullptr);
    EXPECT_EQ(kesh::ui::currentToast()->text(), QStringLiteral("refused"));
    EXPECT_TRUE(banner->actionButton()->isEnabled());
}

} // namespace
