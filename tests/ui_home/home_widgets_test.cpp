/*
 * Builds the whole home frame over sample data and drives it through widths, keys, preferences and
 * service values. Each test changes the fixture's observables or the saved tab layout and then
 * reads the frame's state, the pane or the widgets. The frame is given pointers to those
 * observables, so a later set() reaches it without a rebuild. Chat actions go to callbacks that
 * only log, which lets tests compare exact calls and their order. The pane and the folder list are
 * state outside the frame, so they are put back to empty around the tests that use them.
 */
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/folders/folders.h"
#include "src/platform/preferences.h"
#include "src/theme/tg.h"
#include "src/ui/home/chats_tab.h"
#include "src/ui/home/contacts_tab.h"
#include "src/ui/home/home_page.h"
#include "src/ui/home/new_chat_menu.h"
#include "src/ui/home/tab_bar.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"
#include "src/util/one_shot.h"
#include "tests/support/await.h"
#include "tests/ui/a11y_walk.h"
#include "tests/ui_home/home_frame_fixture.h"

using namespace kesh;
using namespace kesh::ui;
using namespace kesh::ui::home;
using kesh::home::TabLayout;

namespace {

// What the tile menu's actions reached.
struct Calls {
    // One line for each callback run, in call order, such as "pin c1 off".
    QStringList log;
};

// The parameters are taken by value, so the coroutine's frame holds its own copies and a caller's
// temporary string cannot dangle.
QCoro::Task<> record(std::shared_ptr<Calls> calls, QString entry)
{
    calls->log.append(entry);
    co_return;
}

// A home frame over sample data in a window holding the root navigator.
class HomeTest : public test::HomeFrameTest {
protected:
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    HomePage* home = nullptr;
    Navigator* root = nullptr;

    void SetUp() override
    {
        // The pane is emptied before and after each test, so a chat left open by one cannot change
        // the layout or key handling of the next.
        HomeFrameTest::SetUp();
        setPane(std::nullopt);
    }
    void TearDown() override
    {
        setPane(std::nullopt);
        HomeFrameTest::TearDown();
    }
    HomeServices services()
    {
        HomeServices s = frameServices();
        // The callbacks hold the shared log rather than the fixture, so one that the page keeps
        // for longer still has a live log to write to.
        auto c = calls;
        s.chats.pin = [c](QString id, bool on) { return record(c, "pin " + id + (on ? " on" : " off")); };
        s.chats.setRecvOpt = [c](QString id, qint64 opt) { return record(c, "recv " + id + " " + QString::number(opt)); };
        // The optional is read without a check, so a chat passed here must have its conversationID
        // set.
        s.chats.markRead = [c](openim::ConversationInfo x) { return record(c, "read " + *x.conversationID); };
        s.chats.refresh = [c] { return record(c, "refresh"); };
        return s;
    }
    // Call it once per test: it installs the window's layout, and Qt refuses a second one on the
    // same widget. Start-up state, such as the rule for the first tab, has to be saved before
    // this.
    void build(HomeServices s)
    {
        home = new HomePage(QStringLiteral("me"), std::move(s));
        root = new Navigator(home, window);
        auto* lay = new QVBoxLayout(window);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(root);
    }
    void build() { build(services()); }
    // The first call also shows the window, so a test that skips it checks a frame that was never
    // shown. settle() comes last to let the resize take effect before anything is read.
    void widthTo(int w)
    {
        window->resize(w, 700);
        if (!window->isVisible())
            show();
        settle();
    }
    QString badgeOf(int id) const
    {
        for (const auto& e : home->tabBar()->entries())
            if (e.id == id)
                return e.badge;
        // A tab missing from the bar must not look like one with an empty badge.
        return QStringLiteral("<absent>");
    }
    // Hands the event straight to the frame, so focus plays no part. The result tells whether the
    // frame used the key; false means it passes on to others.
    bool key(int k, Qt::KeyboardModifiers mods, bool repeat = false)
    {
        QKeyEvent e(QEvent::KeyPress, k, mods, QString(), repeat);
        return home->onKey(&e);
    }
};

TEST_F(HomeTest, WideFromNineHundredPixels)
{
    build();
    // 899 and 900 are the two sides of the threshold, and the frame and the global wideLayout()
    // must agree on both.
    widthTo(899);
    EXPECT_FALSE(home->wide());
    EXPECT_FALSE(wideLayout());
    widthTo(900);
    EXPECT_TRUE(home->wide());
    EXPECT_TRUE(wideLayout());
    EXPECT_EQ(home->split()->sidebar()->width(), SplitView::kSidebarWidth);
}

TEST_F(HomeTest, ShrinkingWithAnOpenChatPushesItAndEmptiesThePane)
{
    build();
    widthTo(1000);
    const auto& c = chats().at(2);
    showChat(root, Conversation{*c.conversationID, QVariant(c.toJson())});
    settle();
    ASSERT_EQ(paneConversationID(), *c.conversationID);
    // Going below 900 leaves no room for the pane, so its chat becomes a page on the root
    // navigator: depth 2 is the home page plus that chat. The push may take a few turns of the
    // event loop, hence the wait.
    widthTo(700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->depth() == 2; }, 2000));
    EXPECT_FALSE(pane().value().has_value());
    EXPECT_EQ(root->topPage()->property("conversationID").toString(), *c.conversationID);
    widthTo(1000);
    EXPECT_EQ(root->depth(), 2);  // widening leaves the pushed page
}

TEST_F(HomeTest, BadgesCapByBarAndTab)
{
    TabLayout all;
    // With nothing hidden, Contacts is in the bar and badgeOf() can find it.
    all.hidden = {};
    prefs->save(all);
    unread.set(150);
    requests.set(150);
    invites.set(0);
    build();
    widthTo(600);
    // Chats is capped at either width, Contacts only in the wide layout: 150 reads "150" at 600
    // pixels and "99+" at 1000. 99 is the largest count a capped badge still spells out.
    EXPECT_EQ(badgeOf(kesh::home::kChats), "99+");
    EXPECT_EQ(badgeOf(kesh::home::kContacts), "150");  // narrow: plain count
    EXPECT_EQ(badgeOf(kesh::home::kSettings), "");
    widthTo(1000);
    EXPECT_EQ(badgeOf(kesh::home::kContacts), "99+");
    unread.set(99);
    EXPECT_EQ(badgeOf(kesh::home::kChats), "99");
}

TEST_F(HomeTest, HidingTheCurrentTabGoesToChats)
{
    build();
    home->setTab(kesh::home::kSquare);
    ASSERT_EQ(home->tab(), kesh::home::kSquare);
    TabLayout l;
    // Hiding Square while it is shown would leave the frame on a tab without an entry, so it falls
    // back to Chats.
    l.hidden = {kesh::home::kContacts, kesh::home::kSquare};
    prefs->save(l);
    EXPECT_EQ(home->tab(), kesh::home::kChats);
    EXPECT_FALSE(home->visibleTabs().contains(kesh::home::kSquare));
}

TEST_F(HomeTest, StartTabRuleStopsOnceTheUserPicks)
{
    TabLayout l;
    l.open = QStringLiteral("last");
    l.hidden = {};
    prefs->save(l);
    // The remembered tab has to be stored before build(), since the "last" rule is applied while
    // the page is being made.
    prefs->rememberLast(kesh::home::kContacts);
    build();
    EXPECT_EQ(home->tab(), kesh::home::kContacts);
    // Opening a tab by rule does not count as the user's pick, while setTab() below does.
    EXPECT_FALSE(home->picked());

    home->setTab(kesh::home::kSettings);
    TabLayout square = l;
    // Under this rule openStart() would go to Square, were Settings not already picked.
    square.open = QStringLiteral("square");
    prefs->layout.set(square);
    home->openStart();  // a later server layout no longer moves the frame
    EXPECT_EQ(home->tab(), kesh::home::kSettings);
}

TEST_F(HomeTest, RightHeaderSlotWidensWhenContactsIsHidden)
{
    build();
    // Nothing is saved yet, so this is the width under the default layout; showing every tab takes
    // it from 140 down to 96.
    EXPECT_EQ(home->rightSlotWidth(), 140);
    TabLayout l;
    l.hidden = {};
    prefs->save(l);
    EXPECT_EQ(home->rightSlotWidth(), 96);
}

TEST_F(HomeTest, TitleFollowsTheConnection)
{
    build();
    // Offline and connecting share one title. The fixture starts out connected, so even the first
    // case is a real change, and the last returns to the plain tab name.
    const struct {
        Conn conn;
        const char* key;
    } cases[] = {{Conn::offline, "conversations.connecting"},
                 {Conn::connecting, "conversations.connecting"},
                 {Conn::syncing, "app.homePage.syncing"},
                 {Conn::failed, "app.homePage.waitingNetwork"},
                 {Conn::connected, "components.tabBar.chats"}};
    for (const auto& c : cases) {
        conn.set(int(c.conn));
        EXPECT_EQ(home->titleText(), t(QString::fromUtf8(c.key))) << c.key;
    }
}

TEST_F(HomeTest, ShortcutsWalkTheChatList)
{
    build();
    widthTo(1000);
    // The IDs are copied up front, because the list is cut to two chats further down and the later
    // checks still go by the old positions.
    const QStringList ids = [&] {
        QStringList out;
        for (const auto& c : chats())
            out.append(*c.conversationID);
        return out;
    }();
    // Alt+Down with nothing open opens the first chat, Alt+Up the last.
    EXPECT_TRUE(key(Qt::Key_Down, Qt::AltModifier));
    EXPECT_EQ(paneConversationID(), ids.first());
    // Up has to start with nothing open; from the first chat it would simply stay there.
    setPane(std::nullopt);
    EXPECT_TRUE(key(Qt::Key_Up, Qt::AltModifier));
    EXPECT_EQ(paneConversationID(), ids.last());
    // Holding the step key keeps stepping; on the first chat Up is still used.
    EXPECT_TRUE(key(Qt::Key_Up, Qt::AltModifier, true));
    EXPECT_EQ(paneConversationID(), ids[ids.size() - 2]);
    // The digit counts from one, so Ctrl+3 opens index 2.
    EXPECT_TRUE(key(Qt::Key_3, Qt::ControlModifier));
    EXPECT_EQ(paneConversationID(), ids[2]);
    // The open chat, ids[2], is no longer listed after this cut. Ctrl+3 then leaves the pane
    // alone, and Alt+Down finds no current position and starts again at the first chat.
    chats.set(chats().mid(0, 2));
    EXPECT_FALSE(key(Qt::Key_3, Qt::ControlModifier));  // beyond the list: passes on
    EXPECT_TRUE(key(Qt::Key_Down, Qt::AltModifier));
    EXPECT_EQ(paneConversationID(), ids[0]);
    // There is no wrap-around: Up on the first chat is used up but changes nothing.
    EXPECT_TRUE(key(Qt::Key_Up, Qt::AltModifier));
    EXPECT_EQ(paneConversationID(), ids[0]);
    // Mod+, opens the me tab, not on repeat; Escape empties the pane.
    EXPECT_FALSE(key(Qt::Key_Comma, Qt::ControlModifier, true));
    EXPECT_TRUE(key(Qt::Key_Comma, Qt::ControlModifier));
    EXPECT_EQ(home->tab(), kesh::home::kSettings);
    // The first Escape is used to empty the pane; the second finds it empty and is passed on.
    EXPECT_TRUE(key(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(pane().value().has_value());
    EXPECT_FALSE(key(Qt::Key_Escape, Qt::NoModifier));
}

// A keyboard user goes from the header's buttons to the search field and on
// into the list, enters it with Down from the search, opens a chat with Enter
// and goes back up with Up; every control on the way has a name.
TEST_F(HomeTest, KeyboardReachesAndOpensChatsFromTheHeader)
{
    build();
    widthTo(1000);
    // Widgets only report hasFocus() inside the active window, so without this the focus checks
    // could not succeed.
    QApplication::setActiveWindow(window);
    ChatsTab* tab = home->chatsTab();
    auto* first = home->findChild<QWidget*>(QStringLiteral("newGroup"));
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }, 2000));
    QStringList path;
    // Ten steps are the limit, so a focus chain that never reaches the list ends in the failure
    // below, which prints the path, rather than in an endless loop.
    for (int i = 0; i < 10 && QApplication::focusWidget() != tab->list(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        path << QApplication::focusWidget()->objectName();
    }
    ASSERT_EQ(QApplication::focusWidget(), tab->list()) << path.join(',').toStdString();
    EXPECT_TRUE(path.contains(QStringLiteral("chatSearch"))) << path.join(',').toStdString();
    EXPECT_LT(path.indexOf(QStringLiteral("chatSearch")), path.indexOf(QStringLiteral("chatList")));

    tab->search()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(tab->search(), QStringLiteral("ann"));
    ASSERT_EQ(tab->model()->rowCount(), 1);
    // Down both moves the focus and makes the first row current, so that Return has a chat to
    // open.
    QTest::keyClick(tab->search(), Qt::Key_Down);
    EXPECT_TRUE(tab->list()->hasFocus());
    EXPECT_EQ(tab->list()->currentIndex().row(), 0);
    QTest::keyClick(tab->list(), Qt::Key_Return);
    EXPECT_EQ(paneConversationID(), *tab->model()->at(0).conversationID);
    // Row 0 is the top, so Up leaves the list for the search field, and the query must survive the
    // move.
    QTest::keyClick(tab->list(), Qt::Key_Up);
    EXPECT_TRUE(tab->search()->hasFocus());
    EXPECT_EQ(tab->search()->text(), QStringLiteral("ann")); // Up did not type

    // With nothing listed, Down stays in the field.
    tab->search()->setText(QStringLiteral("nobody here"));
    // There is no row to land on, and moving the focus would strand the user in an empty list.
    QTest::keyClick(tab->search(), Qt::Key_Down);
    EXPECT_TRUE(tab->search()->hasFocus());

    EXPECT_EQ(test::a11yUnnamedControls(home->findChild<QWidget*>(QStringLiteral("homeHeader"))), std::vector<std::string>());
    EXPECT_EQ(test::a11yUnnamedControls(tab), std::vector<std::string>());
}

// A chat opened from the list by keyboard and closed with Escape gives the
// focus back to the list on the same row, not to the window around it.
TEST_F(HomeTest, ClosingTheChatReturnsTheFocusToTheList)
{
    // The test's own page carries a field that can take the focus, without bringing in the real
    // chat page.
    setChatPageFactory([](const Conversation& c) -> QWidget* {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("chatPage"));
        page->setProperty("conversationID", c.conversationID);
        auto* field = new QLineEdit(page);
        field->setObjectName(QStringLiteral("fakeComposer"));
        return page;
    });
    build();
    widthTo(1000);
    QApplication::setActiveWindow(window);
    ChatsTab* tab = home->chatsTab();
    tab->list()->setFocus(Qt::TabFocusReason);
    tab->list()->setCurrentIndex(tab->model()->index(1, 0));
    QTest::keyClick(tab->list(), Qt::Key_Return);
    ASSERT_EQ(paneConversationID(), *tab->model()->at(1).conversationID);
    QLineEdit* composer = nullptr;
    // The assignment inside the condition is intended: it keeps the pointer once the page has been
    // built, and null means keep waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (composer = window->findChild<QLineEdit*>(QStringLiteral("fakeComposer"))); }, 2000));
    composer->setFocus(Qt::OtherFocusReason);
    // The focus must really have left the list first; otherwise the last checks would pass with
    // nothing handed back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer->hasFocus(); }, 2000));
    setPane(std::nullopt);  // what Escape does at the outermost layer
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->list()->hasFocus(); }, 2000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    EXPECT_EQ(tab->list()->currentIndex().row(), 1);
    // Cleared so that the page made here does not turn up in other tests.
    setChatPageFactory({});
}

// The open chat's row carries the accent bar at its leading edge; other rows do not.
TEST_F(HomeTest, OpenChatRowIsMarked)
{
    build();
    widthTo(1000);
    ChatsTab* tab = home->chatsTab();
    const auto& second = tab->model()->at(1);
    showChat(root, Conversation{*second.conversationID, QVariant(second.toJson())});
    settle();
    // visualRect() works in viewport coordinates, so the viewport is grabbed rather than the list,
    // and row positions then match the image.
    const QImage shot = tab->list()->viewport()->grab().toImage();
    const auto edgeOf = [&](int row) {
        const QRect r = tab->list()->visualRect(tab->model()->index(row, 0));
        // Samples one pixel in from the left edge at half the row's height, where the bar would
        // be. The colours are compared exactly, so the light theme must be in use.
        return shot.pixelColor(r.left() + 1, r.center().y()).rgb();
    };
    EXPECT_EQ(edgeOf(1), Tg::light().accent.rgb());
    EXPECT_NE(edgeOf(0), Tg::light().accent.rgb());
    EXPECT_NE(edgeOf(2), Tg::light().accent.rgb());
}

TEST_F(HomeTest, ChatsTabViewsAndSearch)
{
    build();
    ChatsTab* tab = home->chatsTab();
    EXPECT_EQ(tab->shownView(), "list");
    EXPECT_EQ(tab->model()->rowCount(), chats().size());
    // The query is trimmed and ignores case, so this finds the same single chat as "ann", and
    // blanks alone count as no search. The checks follow at once, without settle(), so filtering
    // must not be put off to a later event.
    tab->search()->setText("  ANN ");
    EXPECT_EQ(tab->model()->rowCount(), 1);
    tab->search()->setText("nobody here");
    EXPECT_EQ(tab->shownView(), "noMatch");
    tab->search()->setText("   ");
    EXPECT_EQ(tab->shownView(), "list");
    // Having no chats at all has a view of its own, apart from a search that finds none.
    chats.set({});
    EXPECT_EQ(tab->shownView(), "noChats");
}

TEST_F(HomeTest, TileMenuEntriesPerState)
{
    build();
    ChatsTab* tab = home->chatsTab();
    // Lists the action values in menu order. A value stays the same whatever the chat's state: a
    // pinned chat still offers "pin", and only its label changes to unpin. "read" is left out when
    // nothing is unread.
    const auto values = [&](int row) {
        QStringList out;
        for (const auto& e : tab->menuEntries(row))
            out.append(e.value);
        return out;
    };
    const auto labelOf = [&](int row, const QString& value) {
        for (const auto& e : tab->menuEntries(row))
            if (e.value == value)
                return e.label;
        return QString();
    };
    // Row 0: pinned with unread; row 2: read; row 5: muted with unread.
    EXPECT_EQ(values(0), (QStringList{"pin", "mute", "read", "folders", "hide"}));
    EXPECT_EQ(labelOf(0, "pin"), t("conversations.unpin"));
    EXPECT_EQ(values(2), (QStringList{"pin", "mute", "folders", "hide"}));
    EXPECT_EQ(labelOf(2, "pin"), t("conversations.pin"));
    EXPECT_EQ(labelOf(5, "mute"), t("conversations.unmute"));
    EXPECT_EQ(labelOf(2, "mute"), t("conversations.mute"));
    EXPECT_TRUE(tab->menuEntries(6).last().danger);
}

TEST_F(HomeTest, TileMenuActionsReachTheConversationManager)
{
    build();
    ChatsTab* tab = home->chatsTab();
    // The callbacks only log and leave the chats alone, so rows 0, 5 and 2 keep their state
    // through all five actions.
    const auto& pinned = tab->model()->at(0);
    const auto& muted = tab->model()->at(5);
    const auto& plain = tab->model()->at(2);
    test::await(tab->act("pin", pinned));
    test::await(tab->act("pin", plain));
    test::await(tab->act("mute", muted));
    test::await(tab->act("mute", plain));
    test::await(tab->act("read", pinned));
    // These rows are c1, c6 and c3. Each action sends the opposite of the chat's present state and
    // then refreshes: c1 is pinned and gets "off", muted c6 gets option 0, and unmuted c3 gets 2.
    EXPECT_EQ(calls->log, (QStringList{"pin c1 off", "refresh", "pin c3 on", "refresh", "recv c6 0", "refresh",
                                       "recv c3 2", "refresh", "read c1", "refresh"}));
}

// With a first-frame wait, the page comes with its chats tab only; a tab shown
// or asked for is built then, the others once the wait is over, each once.
TEST_F(HomeTest, OtherTabsAreBuiltWhenNeededOrAfterTheFirstFrame)
{
    // The lambda below captures a copy, yet completing this one must end the wait, so the copies
    // have to share their state.
    kesh::OneShot<bool> frame;
    HomeServices s = services();
    s.untilFirstFrame = [frame]() -> QCoro::Task<> {
        QCoro::Task<bool> waiting = frame.wait();
        co_await std::move(waiting);
    };
    build(std::move(s));
    widthTo(600);
    const auto contactsTabs = [this] { return home->findChildren<ContactsTab*>().size(); };
    const auto seamPages = [this](const char* name) { return home->findChildren<QWidget*>(name).size(); };
    EXPECT_EQ(contactsTabs(), 0);
    EXPECT_EQ(seamPages("page-momentsTab"), 0);
    EXPECT_EQ(seamPages("page-squareTab"), 0);

    // Showing a tab builds it at once. Asking for Contacts through tabPage() builds that one too
    // without switching to it, and Square stays unbuilt.
    home->setTab(kesh::home::kMoments);
    QWidget* moments = home->tabPage(kesh::home::kMoments);
    EXPECT_EQ(moments->objectName(), "page-momentsTab");
    EXPECT_TRUE(moments->isVisible());
    ASSERT_NE(qobject_cast<ContactsTab*>(home->tabPage(kesh::home::kContacts)), nullptr);
    EXPECT_EQ(seamPages("page-squareTab"), 0);

    // Ending the wait builds what is left. The counts of one and the unchanged moments pointer
    // show that tabs built earlier are kept, and the shown tab must not change either.
    frame.complete(true);
    settle();
    EXPECT_EQ(contactsTabs(), 1);
    EXPECT_EQ(seamPages("page-momentsTab"), 1);
    EXPECT_EQ(seamPages("page-squareTab"), 1);
    EXPECT_EQ(home->tabPage(kesh::home::kMoments), moments);
    EXPECT_EQ(home->tab(), kesh::home::kMoments);
    EXPECT_TRUE(moments->isVisible());
    home->setTab(kesh::home::kSquare);
    EXPECT_TRUE(home->tabPage(kesh::home::kSquare)->isVisible());
    EXPECT_FALSE(moments->isVisible());
}

TEST_F(HomeTest, ContactsEntriesAndBadges)
{
    build();
    auto* tab = qobject_cast<ContactsTab*>(home->tabPage(kesh::home::kContacts));
    ASSERT_NE(tab, nullptr);
    ContactsModel* m = tab->model();
    // Before any load: the five entries and no empty line.
    ASSERT_EQ(m->rowCount(), 5);
    // An empty friend list adds a sixth row, index 5, with the "empty" text below the five fixed
    // entries.
    m->setFriends({}, true);
    ASSERT_EQ(m->rowCount(), 6);
    EXPECT_EQ(m->index(5).data().toString(), t("app.contactsTab.empty"));
    // The entry inside the tab shows the plain count, while the header button below caps the same
    // number above 99.
    requests.set(120);
    EXPECT_EQ(m->index(0).data(ContactsModel::BadgeRole).toString(), "120");

    auto* button = home->findChild<ContactsButton*>("chats-contacts");
    ASSERT_NE(button, nullptr);
    const struct {
        qint64 n;
        const char* badge;
    } cases[] = {{0, ""}, {7, "7"}, {99, "99"}, {100, "99+"}};
    for (const auto& c : cases) {
        requests.set(c.n);
        EXPECT_EQ(button->badge(), c.badge) << c.n;
    }
}

TEST_F(HomeTest, NewChatMenuOffersChannelsOnlyWhenSwitchedOn)
{
    // Switching channels on adds one entry after "newGroup" and leaves the order of the others as
    // it was.
    const auto pages = [](bool channels) {
        QStringList out;
        for (const auto& e : newChatEntries(channels))
            out.append(e.page);
        return out;
    };
    EXPECT_EQ(pages(false), (QStringList{"addFriend", "scan", "newGroup", "joinByLink", "publicGroups"}));
    EXPECT_EQ(pages(true), (QStringList{"addFriend", "scan", "newGroup", "newChannel", "joinByLink", "publicGroups"}));
}

TEST_F(HomeTest, FolderTabsMenuAndViews)
{
    kesh::folders::ChatFolder work;
    work.id = "w";
    work.name = "Work";
    // Work holds c1, which has unread messages, and c3, which is read; Quiet holds c3 alone. That
    // is why only Work's menu offers "read". The third folder names a chat that does not exist, so
    // it stays empty.
    work.include = {"c1", "c3"};
    kesh::folders::ChatFolder quiet;
    quiet.id = "q";
    quiet.name = "Quiet";
    quiet.include = {"c3"};
    kesh::folders::ChatFolder empty;
    empty.id = "e";
    empty.name = "Empty";
    empty.include = {"nothing"};
    // The folder list is shared by the whole process, so the end of the test clears both the
    // selection and the list.
    kesh::folders::Folders::I().list().set({work, quiet, empty});
    build();
    ChatsTab* tab = home->chatsTab();
    EXPECT_EQ(tab->folderMenuValues(std::nullopt), QStringList{"all"});
    EXPECT_EQ(tab->folderMenuValues(QString("w")), (QStringList{"edit", "read", "all", "delete"}));
    EXPECT_EQ(tab->folderMenuValues(QString("q")), (QStringList{"edit", "all", "delete"}));

    // Marking a folder read reaches only its unread chats: c1 is logged and c3 is not.
    test::await(tab->folderAct("read", QString("w")));
    EXPECT_EQ(calls->log, (QStringList{"read c1", "refresh"}));

    kesh::folders::Folders::I().selected().set(QString("w"));
    EXPECT_EQ(tab->model()->rowCount(), 2);
    // With a folder selected, the tile menu gains "unfolder" just before its last entry.
    EXPECT_EQ(tab->menuEntries(0).at(tab->menuEntries(0).size() - 2).value, "unfolder");
    kesh::folders::Folders::I().selected().set(QString("e"));
    EXPECT_EQ(tab->shownView(), "folderEmpty");
    tab->search()->setText("zzz");
    EXPECT_EQ(tab->shownView(), "noMatch");  // a search that finds nothing wins over the folder view
    kesh::folders::Folders::I().selected().set(std::nullopt);
    kesh::folders::Folders::I().list().set({});
}

TEST_F(HomeTest, MenuWhileNotReadyOffersNothing)
{
    build();
    // Changed after build(), so the menu has to look at readiness when it is opened.
    ready.set(false);
    widthTo(600);
    home->chatsTab()->openMenu(0, QPoint(10, 10));
    EXPECT_EQ(home->chatsTab()->findChild<QWidget*>("tileMenu"), nullptr);
    ready.set(true);
    home->chatsTab()->openMenu(0, QPoint(10, 10));
    // The menu is looked up while it is open, so openMenu() has to return without waiting for a
    // choice.
    auto* menu = home->chatsTab()->findChild<QMenu*>("tileMenu");
    ASSERT_NE(menu, nullptr);
    // A popup menu's items are 40 pixels high.
    for (QAction* a : menu->actions()) {
        // Separators have a height of their own and are left out of the rule.
        if (a->isSeparator())
            continue;
        EXPECT_EQ(menu->actionGeometry(a).height(), 40) << a->text().toStdString();
    }
}

} // namespace
