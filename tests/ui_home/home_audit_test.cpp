#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "src/api/app_config.h"
#include "src/i18n/i18n.h"
#include "src/im/bots/bot_peers.h"
#include "src/ui/home/add_friend_page.h"
#include "src/ui/home/chats_tab.h"
#include "src/ui/home/contacts_tab.h"
#include "src/ui/home/home_page.h"
#include "src/ui/links/link_router.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"
#include "tests/support/await.h"
#include "tests/ui_home/us_frame_fixture.h"

using namespace kesh;
using namespace kesh::ui;
using namespace kesh::ui::home;

namespace {

// A home frame in a window holding the root navigator, its couple space wired.
class HomeAuditTest : public test::UsFrameTest {
protected:
    Navigator* root = nullptr;
    PrivateChatTest installed;
    int installs = 0;

    void SetUp() override
    {
        UsFrameTest::SetUp();
        setPane(std::nullopt);
    }
    void TearDown() override
    {
        setPane(std::nullopt);
        api::AppConfig::I().reset();
        home = nullptr;  // owned by root, which the window deletes
        UsFrameTest::TearDown();
    }
    HomeServices auditServices()
    {
        HomeServices s = services();
        s.setPrivateChatTest = [this](PrivateChatTest test) {
            installed = std::move(test);
            ++installs;
        };
        return s;
    }
    void buildAt(int width, HomeServices s)
    {
        home = new HomePage(QStringLiteral("me"), std::move(s));
        root = new Navigator(home, window);
        auto* lay = new QVBoxLayout(window);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(root);
        window->resize(width, 700);
        show();
        settle();
    }
    void buildAt(int width) { buildAt(width, auditServices()); }
    QToolButton* button(const char* name) const { return home->findChild<QToolButton*>(QString::fromLatin1(name)); }
    // The page the last push showed: the pane's when wide, the root's when narrow.
    QString shownPage() const
    {
        Navigator* nav = home->wide() ? home->split()->paneNavigator() : root;
        return nav && nav->topPage() ? nav->topPage()->property("pageName").toString() : QString();
    }
    void channels(bool on)
    {
        api::PublicConfig c = api::AppConfig::I().c();
        c.channels = on;
        api::AppConfig::I().notifier().set(c);
    }
};

TEST_F(HomeAuditTest, HeaderActionsFollowTheLayout)
{
    const struct {
        int width;
        bool newGroupShown;
        const char* startTip;
    } cases[] = {
        {1000, true, "conversations.startChat"},
        {700, false, "app.homePage.newChatTip"},
    };
    for (const auto& c : cases) {
        buildAt(c.width);
        EXPECT_EQ(button("newGroup")->isVisible(), c.newGroupShown) << c.width;
        EXPECT_TRUE(button("startChat")->isVisible()) << c.width;
        EXPECT_EQ(button("startChat")->toolTip(), t(QString::fromLatin1(c.startTip))) << c.width;
        home->setTab(kesh::home::kSettings);
        EXPECT_FALSE(button("newGroup")->isVisible()) << c.width;
        EXPECT_FALSE(button("startChat")->isVisible()) << c.width;
        delete root;
        delete window->layout();
        settle();
    }
}

TEST_F(HomeAuditTest, NewGroupControlOffersAChannelOnlyWithChannelsOn)
{
    buildAt(1000);
    // Off: the new group page at once, in the right pane.
    channels(false);
    button("newGroup")->click();
    settle();
    EXPECT_EQ(shownPage(), QStringLiteral("newGroup"));
    EXPECT_EQ(window->findChild<QMenu*>(QStringLiteral("newGroupMenu")), nullptr);
    setPane(std::nullopt);
    settle();

    // On: a menu of a group and a channel; the channel entry opens its page.
    channels(true);
    button("newGroup")->click();
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = home->findChild<QMenu*>(QStringLiteral("newGroupMenu"))); }, 2000));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), t("app.newChat.createGroup"));
    EXPECT_EQ(actions[1]->text(), t("channels.new"));
    for (QAction* a : actions) {
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        EXPECT_EQ(menu->actionGeometry(a).height(), 48) << a->text().toStdString();
    }
    EXPECT_EQ(shownPage(), QString());
    actions[1]->trigger();
    menu->close();
    settle();
    EXPECT_EQ(shownPage(), QStringLiteral("newChannel"));
}

// Wide: a left slot (stories header on chats, add friend on contacts), the
// title, the right slot. Narrow: the title, then the actions.
TEST_F(HomeAuditTest, HeaderSlotsFollowTheLayout)
{
    const struct {
        int width;
        bool leftOfTitle;  // where the stories header and the add-friend button stand
    } cases[] = {{1000, true}, {700, false}};
    for (const auto& c : cases) {
        HomeServices s = auditServices();
        QPointer<QWidget> header;
        s.storiesHeader = [&header] {
            header = new QWidget;
            header->setObjectName(QStringLiteral("storiesHeader"));
            header->setFixedSize(40, 30);
            return header.data();
        };
        buildAt(c.width, std::move(s));
        ASSERT_TRUE(header);
        auto* title = home->findChild<QWidget*>(QStringLiteral("homeTitle"));
        const auto leftOfTitle = [title](QWidget* w) {
            return w->mapTo(title->parentWidget(), QPoint(w->width(), 0)).x() <= title->geometry().left();
        };
        EXPECT_TRUE(header->isVisible()) << c.width;
        EXPECT_EQ(leftOfTitle(header), c.leftOfTitle) << c.width;
        if (!c.leftOfTitle) {
            EXPECT_EQ(title->geometry().left(), 20);
        }
        if (c.leftOfTitle) {
            EXPECT_EQ(home->leftSlotWidth(), 12 + 40);
        }
        home->setTab(kesh::home::kContacts);
        settle();
        EXPECT_FALSE(header->isVisible()) << c.width;
        QToolButton* add = button("addFriend");
        EXPECT_TRUE(add->isVisible()) << c.width;
        EXPECT_EQ(leftOfTitle(add), c.leftOfTitle) << c.width;
        if (c.leftOfTitle) {
            EXPECT_EQ(home->leftSlotWidth(), 52);
            EXPECT_EQ(home->rightSlotWidth(), 52);
            // The title stands in the middle of the header.
            const QWidget* bar = title->parentWidget();
            EXPECT_NEAR(title->geometry().center().x(), bar->width() / 2, 8) << c.width;
        }
        home->setTab(kesh::home::kChats);
        settle();
        EXPECT_TRUE(header->isVisible()) << c.width;
        EXPECT_FALSE(add->isVisible()) << c.width;
        delete root;
        delete window->layout();
        settle();
    }
}

// The wide chats title stands in the middle of the whole bar, not of the room
// between the stories header and the (wider) right-hand buttons: read from
// the pixels drawn, since that is what the eye compares.
TEST_F(HomeAuditTest, WideTitleIsCentredOverTheWholeBar)
{
    HomeServices s = auditServices();
    s.storiesHeader = [] {
        auto* header = new QWidget;
        header->setFixedSize(40, 30);
        return header;
    };
    buildAt(1000, std::move(s));
    auto* title = home->findChild<QLabel*>(QStringLiteral("homeTitle"));
    QWidget* bar = title->parentWidget();
    ASSERT_NE(home->leftSlotWidth(), home->rightSlotWidth()) << "the case needs unequal sides";
    const QImage drawn = title->grab().toImage();
    const QRgb background = drawn.pixel(0, drawn.height() / 2);
    int first = drawn.width(), last = -1;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != background) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    ASSERT_GE(last, first) << "the title drew nothing";
    const qreal ratio = drawn.devicePixelRatio();
    const int middle = title->x() + int((first + last) / 2 / ratio);
    EXPECT_NEAR(middle, bar->width() / 2, 3);
}

// Friends' stories fill the wide header's left slot (three heads and the count
// at their widest): the title still shows whole, clear of the stories and the
// buttons, whether the stories are there from the start or arrive later.
TEST_F(HomeAuditTest, WideTitleStaysWholeBesideFriendsStories)
{
    kesh::test::await(setLang(QStringLiteral("en")));
    const int widest = 2 * 16 + 71 + 6 + 72;
    for (const bool late : {false, true}) {
        HomeServices s = auditServices();
        QPointer<QWidget> stories;
        s.storiesHeader = [&stories, late, widest] {
            stories = new QWidget;
            stories->setFixedSize(late ? 0 : widest, 44);
            return stories.data();
        };
        buildAt(1000, std::move(s));
        ASSERT_TRUE(stories);
        if (late) {
            stories->setFixedSize(widest, 44);
            settle();
        }
        auto* title = home->findChild<QLabel*>(QStringLiteral("homeTitle"));
        QWidget* bar = title->parentWidget();
        ASSERT_EQ(title->text(), t("components.tabBar.chats")) << late;
        EXPECT_EQ(title->fontMetrics().elidedText(title->text(), Qt::ElideRight, title->contentsRect().width()), title->text())
            << late;
        EXPECT_EQ(home->leftSlotWidth(), 12 + widest) << late;
        const int storiesRight = stories->mapTo(bar, QPoint(stories->width(), 0)).x();
        EXPECT_LE(storiesRight, title->geometry().left()) << late;
        for (const char* name : {"newGroup", "startChat"}) {
            QToolButton* b = button(name);
            ASSERT_TRUE(b->isVisible()) << name;
            EXPECT_GE(b->mapTo(bar, QPoint(0, 0)).x(), title->geometry().right()) << name << late;
        }
        delete root;
        delete window->layout();
        settle();
    }
    kesh::test::await(setLang(QString()));
}

// However short the window, the title never makes the header wider than it is.
TEST_F(HomeAuditTest, TitleIsCutToTheHeader)
{
    conn.set(int(Conn::failed));
    buildAt(180);
    auto* title = home->findChild<QLabel*>(QStringLiteral("homeTitle"));
    auto* header = title->parentWidget();
    ASSERT_EQ(title->text(), t("app.homePage.waitingNetwork"));
    EXPECT_LE(header->minimumSizeHint().width(), home->width());
    EXPECT_LE(header->width(), home->width());
    EXPECT_LT(title->width(), title->sizeHint().width());  // cut
}

// At the smallest window the connection line is read in full: a second line
// rather than a cut (the wide header keeps its one line).
TEST_F(HomeAuditTest, ConnectionLineWrapsInTheSmallestWindow)
{
    kesh::test::await(setLang(QStringLiteral("en")));
    conn.set(int(Conn::failed));
    HomeServices s = auditServices();
    // Friends with stories take the header's room.
    s.storiesHeader = [] {
        auto* header = new QWidget;
        header->setFixedSize(110, 30);
        return header;
    };
    buildAt(380, std::move(s));
    auto* title = home->findChild<QLabel*>(QStringLiteral("homeTitle"));
    ASSERT_EQ(title->text(), QStringLiteral("Waiting for network…"));
    settle();
    EXPECT_LT(title->width(), title->fontMetrics().horizontalAdvance(title->text())) << "not enough room for one line";
    EXPECT_TRUE(title->wordWrap());
    EXPECT_LE(title->heightForWidth(title->width()), title->height()) << "every line of it shows";
    conn.set(int(Conn::connected));
    settle();
    EXPECT_FALSE(title->wordWrap());
    kesh::test::await(setLang(QString()));
}

TEST_F(HomeAuditTest, StoriesRowHidesWhileSearching)
{
    HomeServices s = auditServices();
    QPointer<QWidget> row;
    s.chats.storiesRow = [&row] {
        row = new QWidget;
        row->setFixedHeight(60);
        return row.data();
    };
    buildAt(1000, std::move(s));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisible());
    QLineEdit* search = home->chatsTab()->search();
    const struct {
        const char* text;
        bool shown;
    } cases[] = {{"ann", false}, {"   ", true}, {"zzz", false}, {"", true}};
    for (const auto& c : cases) {
        search->setText(QString::fromLatin1(c.text));
        settle();
        EXPECT_EQ(row->isVisible(), c.shown) << '"' << c.text << '"';
    }
}

// si_me_uc1 is the one-to-one chat of the partner "uc1", c4 a circle group's
// chat, c2 a chat outside the space.
TEST_F(HomeAuditTest, NotificationsMaskTheCoupleSpaceWhileItIsPrivate)
{
    buildAt(1000);
    ASSERT_EQ(installs, 1);
    ASSERT_TRUE(installed);
    const auto masked = [this] {
        return QList<bool>{installed(QStringLiteral("si_me_uc1"), QStringLiteral("uc1")), installed(QStringLiteral("c4"), std::nullopt),
                           installed(QStringLiteral("c2"), std::nullopt)};
    };
    // No lock: nothing is private.
    EXPECT_EQ(masked(), (QList<bool>{false, false, false}));
    // Lock on and locked: the space's chats are masked, others are not.
    lockState(R"({"on":true})");
    settle();
    EXPECT_EQ(masked(), (QList<bool>{true, true, false}));
    // Unlocked and not hidden: shown again.
    unlock();
    settle();
    EXPECT_EQ(masked(), (QList<bool>{false, false, false}));
    // The installed test outlives the frame and the lock without touching them.
    delete root;
    root = nullptr;
    settle();
    lock.reset();
    EXPECT_EQ(masked(), (QList<bool>{false, false, false}));
}

TEST_F(HomeAuditTest, NarrowBarMarksItsFirstEntryWhileTheCurrentTabIsNotOffered)
{
    lockState(R"({"on":true,"hidden":true})");
    unlock();
    const struct {
        int width;
        int selected;
    } cases[] = {
        {700, kesh::home::kChats},
        {1000, kesh::home::kUs},  // the wide row marks none
    };
    for (const auto& c : cases) {
        buildAt(c.width);
        openUsTab();
        settle();
        ASSERT_EQ(home->tab(), kesh::home::kUs) << c.width;
        EXPECT_FALSE(home->visibleTabs().contains(kesh::home::kUs));
        EXPECT_EQ(home->tabBar()->selected(), c.selected) << c.width;
        delete root;
        delete window->layout();
        settle();
    }
}

// The partner's chat c1 and the circle's c4 belong to the couple space; c1 is
// pinned first in the list.
TEST_F(HomeAuditTest, ChatShortcutsSkipTheCoupleSpaceWhileItStandsApart)
{
    const struct {
        const char* name;
        QList<int> hidden;  // tabs hidden in the layout
        const char* lock;
        const char* first;   // Ctrl+1, and Alt+Down with nothing open
        const char* second;  // Ctrl+2
        const char* last;    // Alt+Up with nothing open
    } cases[] = {
        {"us tab shown", {kesh::home::kContacts}, R"({"on":false})", "c2", "c3", "c9"},
        {"us tab hidden, lock on", {kesh::home::kContacts, kesh::home::kUs}, R"({"on":true})", "c2", "c3", "c9"},
        {"us tab hidden, lock off", {kesh::home::kContacts, kesh::home::kUs}, R"({"on":false})", "c1", "c2", "c9"},
    };
    const auto press = [this](int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        const bool used = home->onKey(&e);
        settle();
        return used;
    };
    for (const auto& c : cases) {
        layout(c.hidden);
        lockState(c.lock);
        buildAt(1000);
        EXPECT_TRUE(press(Qt::Key_1, Qt::ControlModifier)) << c.name;
        EXPECT_EQ(paneConversationID(), QString::fromLatin1(c.first)) << c.name;
        EXPECT_TRUE(press(Qt::Key_2, Qt::ControlModifier)) << c.name;
        EXPECT_EQ(paneConversationID(), QString::fromLatin1(c.second)) << c.name;
        setPane(std::nullopt);
        EXPECT_TRUE(press(Qt::Key_Down, Qt::AltModifier)) << c.name;
        EXPECT_EQ(paneConversationID(), QString::fromLatin1(c.first)) << c.name;
        setPane(std::nullopt);
        EXPECT_TRUE(press(Qt::Key_Up, Qt::AltModifier)) << c.name;
        EXPECT_EQ(paneConversationID(), QString::fromLatin1(c.last)) << c.name;
        setPane(std::nullopt);
        delete root;
        delete window->layout();
        settle();
    }
}

TEST_F(HomeAuditTest, ContactsPageOffersAddFriend)
{
    buildAt(700);
    ContactsTab::Source source;
    source.friendRequests = &requests;
    QWidget* page = contactsPage(source);
    push(root->page(0), page);
    settle();
    ASSERT_EQ(root->topPage(), page);
    EXPECT_NE(page->findChild<ContactsTab*>(), nullptr);
    const QList<QLabel*> labels = page->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == t("components.tabBar.contacts"); }));
    auto* add = page->findChild<QToolButton*>(QStringLiteral("addFriend"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->toolTip(), t("contacts.addFriend"));
    add->click();
    settle();
    EXPECT_EQ(root->topPage()->property("pageName").toString(), QStringLiteral("addFriend"));
}

TEST_F(HomeAuditTest, ChannelCardOpensTheChatOnceSubscribed)
{
    buildAt(700);
    QStringList asked;
    setConversationFinder([&asked](ChatTarget target) -> QCoro::Task<Conversation> {
        asked.append(target.groupID);
        co_return Conversation{QStringLiteral("sg_") + target.groupID, {}};
    });
    const struct {
        bool subscribed;
        const char* username;
        const char* page;            // the pushed page's name
        const char* conversationID;  // the chat shown
    } cases[] = {
        {true, "news_room", "", "sg_g1"},  // the chat page, not the preview
        {false, "news_room", "channelPreview", ""},
        {false, "", "", ""},
    };
    for (const auto& c : cases) {
        asked.clear();
        api::ChannelCard card;
        card.id = QStringLiteral("g1");
        card.username = QString::fromLatin1(c.username);
        card.subscribed = c.subscribed;
        openChannelCard(root->page(0), card);
        settle();
        const bool chat = *c.conversationID != 0;
        EXPECT_EQ(asked, chat ? QStringList{QStringLiteral("g1")} : QStringList{}) << c.username;
        QWidget* top = root->depth() > 1 ? root->topPage() : nullptr;
        EXPECT_EQ(top ? top->property("pageName").toString() : QString(), QString::fromLatin1(c.page))
            << c.subscribed << c.username;
        EXPECT_EQ(top ? top->property("conversationID").toString() : QString(), QString::fromLatin1(c.conversationID));
        if (top)
            root->pop();
        settle();
    }
    setConversationFinder({});
}

// The bot store's answers by user.
QCoro::Task<std::optional<api::BotProfile>> auditBotFetch(QString userID)
{
    if (userID == QStringLiteral("u_bot")) {
        api::BotProfile p;
        p.id = userID;
        p.username = QStringLiteral("helperbot");
        co_return p;
    }
    if (userID == QStringLiteral("u_down"))
        throw std::runtime_error("server down");
    co_return std::nullopt;
}

TEST(RouterBotLookup, BotUsernameComesFromThePeers)
{
    bots::BotPeers peers(&auditBotFetch);
    const struct {
        bots::BotPeers* peers;
        const char* user;
        const char* username;
    } cases[] = {
        {&peers, "u_bot", "helperbot"},
        {&peers, "u_plain", ""},
        {&peers, "u_down", ""},  // a failed request counts as no bot
        {nullptr, "u_bot", ""},
    };
    for (const auto& c : cases) {
        auto asking = ui::links::botUsernameOf(c.peers, QString::fromLatin1(c.user));
        EXPECT_EQ(test::await(std::move(asking)), QString::fromLatin1(c.username)) << c.user;
    }
}

} // namespace
