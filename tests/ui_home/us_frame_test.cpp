/*
 * Checks how the home frame treats the couple space and the square tab: which chats are listed,
 * how unread counts are split, when tabs, buttons and menu entries show, and where the frame goes
 * when its current tab disappears. Most tests set the layout and the lock, build the frame, then
 * change a store and look at the same frame again. Server answers come from small coroutines that
 * finish at once, or from the fixture's open calls, which a test must answer before it awaits the
 * task that depends on them.
 */
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/us/us_lock.h"
#include "src/platform/preferences.h"
#include "src/ui/home/chats_tab.h"
#include "src/ui/home/home_page.h"
#include "src/square/square_me.h"
#include "src/ui/home/tab_bar.h"
#include "src/ui/home/us_space.h"
#include "src/ui/widgets/navigator.h"
#include "tests/social_stores/fake_calls.h"
#include "tests/support/await.h"
#include "tests/ui_home/home_frame_fixture.h"
#include "tests/ui_home/us_frame_fixture.h"

using namespace kesh;
using namespace kesh::ui;
using namespace kesh::ui::home;
using kesh::home::TabLayout;
using kesh::home::kChats;
using kesh::home::kContacts;
using kesh::home::kSquare;
using kesh::home::kUs;
using kesh::square::refreshSquareMe;

namespace {

using kesh::test::UsFrameTest;

// The entry is taken by value so that it lives in the coroutine's frame and not with the caller.
QCoro::Task<> usFrameRecord(QStringList* into, QString entry)
{
    into->append(entry);
    co_return;
}

QCoro::Task<kesh::api::SquareMe> squareAnswer(bool enabled)
{
    kesh::api::SquareMe me;
    me.enabled = enabled;
    co_return me;
}

// The unreachable co_return makes this a coroutine. Without it the exception would leave the call
// itself; with it the exception is kept in the task and thrown to whoever awaits it.
QCoro::Task<kesh::api::SquareMe> squareFails()
{
    throw std::runtime_error("offline");
    co_return kesh::api::SquareMe{};
}

// The space stands apart when its tab shows or its lock is on. Only a hidden tab with the lock off
// puts c1 and c4 back among the chats; c2 belongs to no space and is listed each time.
TEST_F(UsFrameTest, CoupleChatsLeaveTheListWhileTheSpaceStandsApart)
{
    struct Case {
        const char* name;
        QList<int> hidden;
        const char* lock;
        bool listedHere;
    };
    const Case cases[] = {
        {"tab shown", {kContacts}, R"({"on":false})", false},
        {"tab hidden, lock off", {kContacts, kUs}, R"({"on":false})", true},
        {"tab hidden, lock on", {kContacts, kUs}, R"({"on":true})", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        layout(k.hidden);
        lockState(k.lock);
        build();
        const QStringList ids = listed();
        EXPECT_EQ(ids.contains("c1"), k.listedHere);  // the partner's chat
        EXPECT_EQ(ids.contains("c4"), k.listedHere);  // a chat of the circle
        EXPECT_TRUE(ids.contains("c2"));
        // Each case needs a frame built from its own state, and the null keeps TearDown from
        // deleting this one again.
        delete home;
        home = nullptr;
    }
}

TEST_F(UsFrameTest, ListFollowsTheLockAndThePartners)
{
    layout({kContacts, kUs});
    lockState(R"({"on":false})");
    build();
    ASSERT_TRUE(listed().contains("c1"));
    lockState(R"({"on":true})");  // the lock turns on: the space stands apart
    EXPECT_FALSE(listed().contains("c1"));
    // c1 belongs to the space through the partner and c4 through the circle group, so removing the
    // partner gives back c1 alone.
    pairs.set({});  // no partner any more
    EXPECT_TRUE(listed().contains("c1"));
    EXPECT_FALSE(listed().contains("c4"));
}

TEST_F(UsFrameTest, ChatsBadgeLeavesOutTheCoupleShare)
{
    // c1 has 3 unread, c4 1204; c6 is muted with 27.
    unread.set(1300);
    layout({kContacts});
    lockState(R"({"on":false})");
    build();
    // The couple share is 3 + 1204 = 1207, which leaves 1300 - 1207 = 93 for the chats tab. 93 is
    // shown as it is, while 1207 is past 99 and becomes "99+".
    EXPECT_EQ(home->chatsBadge(), 1300 - 3 - 1204);
    EXPECT_EQ(home->usBadge(), 3 + 1204);
    EXPECT_EQ(entry(kChats)->badge, "93");
    EXPECT_EQ(entry(kUs)->badge, "99+");
    EXPECT_FALSE(entry(kUs)->dot);

    // 100 - 1207 would be negative; the count stops at 0, and a count of 0 has an empty badge.
    unread.set(100);  // never below 0
    EXPECT_EQ(home->chatsBadge(), 0);
    EXPECT_EQ(entry(kChats)->badge, "");

    // The lock on and locked: a plain dot.
    lockState(R"({"on":true})");
    EXPECT_TRUE(entry(kUs)->dot);
    EXPECT_EQ(entry(kUs)->badge, "");
}

// The second argument suppresses the badge even with 5 unread. The third turns a count into a dot
// without a number, but 0 unread shows nothing either way. 99 is the last count written out.
TEST_F(UsFrameTest, BadgeLookTable)
{
    using K = UsBadgeLook::Kind;
    EXPECT_EQ(usBadgeLook(5, true, false), UsBadgeLook{});
    EXPECT_EQ(usBadgeLook(0, false, true), UsBadgeLook{});
    EXPECT_EQ(usBadgeLook(5, false, true), (UsBadgeLook{K::dot, {}}));
    EXPECT_EQ(usBadgeLook(99, false, false), (UsBadgeLook{K::count, "99"}));
    EXPECT_EQ(usBadgeLook(100, false, false), (UsBadgeLook{K::count, "99+"}));
}

TEST_F(UsFrameTest, HiddenModeKeepsTheTabOutOfTheBarsUntilAsked)
{
    layout({kContacts});
    lockState(R"({"on":true,"hidden":true})");
    build();
    EXPECT_FALSE(home->visibleTabs().contains(kUs));
    EXPECT_FALSE(entry(kUs).has_value());
    // Stored first so that the later check can tell whether entering the couple space overwrote
    // it.
    prefs->rememberLast(kChats);

    // A PIN typed into the search opens it.
    ChatsTab* tab = home->chatsTab();
    tab->search()->setText("1234");
    // The task is kept, not awaited yet: it waits for the verify call, which the test has to
    // answer first.
    auto entering = tab->submitted(tab->search()->text());
    ASSERT_EQ(api->verifies.count(), 1u);
    api->verifies.answer(0, kesh::im::PinResult::ok());
    test::await(std::move(entering));
    EXPECT_EQ(api->pins, QStringList{"1234"});
    EXPECT_TRUE(tab->search()->text().isEmpty());
    EXPECT_EQ(home->tab(), kUs);
    // Entering the space loads its circle.
    EXPECT_GE(circleLoads, 1);
    EXPECT_EQ(prefs->lastTab(), kChats);  // hidden mode: not remembered

    // Open and unlocked it stays; locking it moves the frame away.
    EXPECT_EQ(home->tab(), kUs);
    // In hidden mode a locked space has no tab to stay on, so the frame falls back to chats.
    lock->lock();
    EXPECT_EQ(home->tab(), kChats);
}

// Enter in the search counts as a PIN only when the lock is on and hidden and the text is digits
// of a fitting length. In the other cases the text stays for searching and no request to open the
// space is made.
TEST_F(UsFrameTest, SearchEnterOnlyOpensAHiddenLockedSpace)
{
    struct Case {
        const char* name;
        const char* lock;
        const char* text;
    };
    const Case cases[] = {
        {"lock off", R"({"on":false})", "1234"},
        {"lock on, not hidden", R"({"on":true})", "1234"},
        {"seven digits", R"({"on":true,"hidden":true})", "1234567"},
        {"letters", R"({"on":true,"hidden":true})", "12a4"},
    };
    // One frame serves all the cases, since it follows the lock as lockState() changes it.
    build();
    ChatsTab* tab = home->chatsTab();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        lockState(k.lock);
        tab->search()->setText(k.text);
        test::await(tab->submitted(tab->search()->text()));
        EXPECT_EQ(tab->search()->text(), k.text);
        EXPECT_EQ(usOpenRequests().value(), 0);
    }
    // No text from the table was sent to the server as a PIN.
    EXPECT_TRUE(api->pins.isEmpty());

    // A wrong PIN leaves everything as it was.
    lockState(R"({"on":true,"hidden":true})");
    tab->search()->setText("9999");
    auto entering = tab->submitted(tab->search()->text());
    // The newest verify call is the one that submitted() has just made.
    api->verifies.answer(api->verifies.count() - 1, kesh::im::PinResult::wrong(2));
    test::await(std::move(entering));
    EXPECT_EQ(tab->search()->text(), "9999");
    EXPECT_NE(home->tab(), kUs);
}

TEST_F(UsFrameTest, LockNowButtonOnTheUsTab)
{
    layout({kContacts});
    lockState(R"({"on":true})");
    unlock();
    build();
    // A child widget reports isVisible() as false until its window is shown, so the checks below
    // depend on this.
    window->show();
    home->setTab(kUs);
    auto* button = home->findChild<QToolButton*>("us-lock-now");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(home->rightSlotWidth(), 96);
    button->click();
    EXPECT_TRUE(lock->locked());
    EXPECT_FALSE(button->isVisible());  // nothing while locked
    EXPECT_EQ(home->tab(), kUs);        // not hidden: the tab stays, locked
    home->setTab(kChats);
    EXPECT_FALSE(button->isVisible());
}

TEST_F(UsFrameTest, HidingTheUsTabWhileOnItGoesToChats)
{
    layout({kContacts});
    lockState(R"({"on":false})");
    build();
    home->setTab(kUs);
    // Saving the new layout is enough: the frame sees that its current tab is gone and moves
    // without being rebuilt.
    layout({kContacts, kUs});
    EXPECT_EQ(home->tab(), kChats);
}

TEST_F(UsFrameTest, SquareStatusRemovesTheSquareTab)
{
    layout({kContacts});
    build();
    EXPECT_TRUE(home->visibleTabs().contains(kSquare));  // not loaded yet: enabled
    home->setTab(kSquare);
    // The read writes its result into square, and the frame reacts to that store. As the square
    // tab is the current one, losing it also moves the frame to chats.
    test::await(refreshSquareMe([] { return squareAnswer(false); }, &square));
    EXPECT_EQ(home->tab(), kChats);
    EXPECT_FALSE(home->visibleTabs().contains(kSquare));
    // A failed read keeps the old status.
    test::await(refreshSquareMe(&squareFails, &square));
    EXPECT_FALSE(home->visibleTabs().contains(kSquare));
    // A later status brings the tab back in the same frame.
    test::await(refreshSquareMe([] { return squareAnswer(true); }, &square));
    EXPECT_TRUE(home->visibleTabs().contains(kSquare));
}

TEST_F(UsFrameTest, FrameReadsTheSquareStatusAtStart)
{
    layout({kContacts});
    HomeServices s = services();
    // Replaces the fetch hook before build(), because the frame itself starts the read. The result
    // may arrive through the event loop, so the test waits for the store to fill.
    s.fetchSquareMe = [] { return squareAnswer(false); };
    build(std::move(s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return square.value().has_value(); }, 2000));
    EXPECT_FALSE(home->visibleTabs().contains(kSquare));
}

TEST_F(UsFrameTest, NarrowTitleSpinsWhileNotConnected)
{
    build();
    window->show();
    home->resize(600, 700);
    // Lets the layout work that follows the resize run before the narrow title is looked up.
    QCoreApplication::processEvents();
    QWidget* spinner = home->findChild<QWidget*>("titleSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->isVisible());
    conn.set(int(Conn::connecting));
    EXPECT_TRUE(spinner->isVisible());
    home->resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_FALSE(spinner->isVisible());  // the wide title has none
}

} // namespace

namespace {

TEST_F(UsFrameTest, VideoPreloadFollowsTheSquareTabAndStopsWithTheFrame)
{
    layout({kContacts});
    std::function<bool()> condition;
    QList<int> stopped;
    HomeServices s = services();
    // Keeps the condition for the test to call, and returns 7 as the handle that the frame has to
    // give back when it stops the preload.
    s.startVideoPreload = [&](std::function<bool()> c) {
        condition = std::move(c);
        return 7;
    };
    s.stopVideoPreload = [&](int generation) { stopped << generation; };
    build(std::move(s));
    ASSERT_TRUE(condition);
    EXPECT_TRUE(condition());  // status not loaded yet: enabled
    layout({kContacts, kSquare});
    EXPECT_FALSE(condition());
    // The tab is shown again first, so that the false that follows can only come from the square
    // status.
    layout({kContacts});
    test::await(refreshSquareMe([] { return squareAnswer(false); }, &square));
    EXPECT_FALSE(condition());
    // Deleting the frame is what stops the preload; the list must then hold the 7 handed out at
    // the start, once. The condition outlives the frame and has to notice by itself that it is
    // gone.
    delete home;
    home = nullptr;
    EXPECT_EQ(stopped, QList<int>{7});
    EXPECT_FALSE(condition());  // a preload due after the frame went does nothing
}

} // namespace

namespace {

// The entry depends on the tab being visible, not on the lock alone: a tab hidden by the layout
// and a space in hidden mode both remove it.
TEST_F(UsFrameTest, MenuOffersTheCoupleSpaceOnlyWhileItsTabShows)
{
    struct Case {
        const char* name;
        QList<int> hidden;
        const char* lock;
        bool offered;
    };
    const Case cases[] = {
        {"tab shown", {kContacts}, R"({"on":false})", true},
        {"tab hidden", {kContacts, kUs}, R"({"on":false})", false},
        {"hidden mode", {kContacts}, R"({"on":true,"hidden":true})", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        layout(k.hidden);
        lockState(k.lock);
        QStringList moved;
        HomeServices s = services();
        // Stands in for the real move and records the conversation id it was given.
        s.chats.moveToUs = [&moved](QWidget*, QString id) { return usFrameRecord(&moved, std::move(id)); };
        build(std::move(s));
        ChatsTab* tab = home->chatsTab();
        // c2 is never a member of the space, so it is listed in every case.
        int row = -1;
        for (int i = 0; i < tab->model()->rowCount(); ++i)
            if (tab->model()->at(i).conversationID == QStringLiteral("c2"))
                row = i;
        ASSERT_GE(row, 0);
        QStringList values;
        for (const auto& e : tab->menuEntries(row))
            values << e.value;
        EXPECT_EQ(values.contains("us"), k.offered);
        if (k.offered) {
            // The couple space entry comes directly before the folders entry.
            EXPECT_EQ(values.indexOf("us"), values.indexOf("folders") - 1);
            test::await(tab->act("us", tab->model()->at(row)));
            EXPECT_EQ(moved, QStringList{"c2"});
        }
        delete home;
        home = nullptr;
    }
}

} // namespace
