// The bars on a chat page over a scripted chat: which page answers the keys,
// the composer's disabled reason and the bottom bar's pages.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn_screen.h"
#include "src/ui/chat/chat_extras.h"
#include "src/ui/chat/chat_extras_host.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/chat/chat_search.h"
#include "src/ui/chat/chat_search_view.h"
#include "src/ui/composer/composer.h"
#include "src/ui/composer/emoji_panel.h"
#include "src/ui/post/channel_mute_bar.h"
#include "tests/ui/a11y_walk.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat {
namespace {

using testing::FakeChat;

struct BarsPage {
    FakeChat chat;
    // Declared after the chat, so the page is destroyed first, while the chat it was built on
    // still exists.
    std::unique_ptr<ChatPage> page;

    // History is set before the page is built, then the events and the flush bring the first load
    // through, so a test starts from a page already laid out.
    explicit BarsPage(openim::ConversationInfo conv = FakeChat::conversation())
    {
        chat.history = testing::texts(5);
        page = std::make_unique<ChatPage>(conv, chat.deps());
        page->resize(480, 700);
        page->show();
        QCoreApplication::processEvents();
        page->state().flush();
    }
    ChatExtrasHost& host() { return *page->wiring().extras(); }
    // The stacked bar's current page: the composer, the search navigation or the mute bar. Tests
    // compare it by pointer, and flush the state first so that a pending switch has been applied.
    QWidget* bottom() { return page->layoutView().bottomBar()->currentWidget(); }
};

// The same conversation serves as group and as channel; the standing a test sets decides which it
// is.
openim::ConversationInfo barsGroup()
{
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("sg_g1");
    c.conversationType = 3;
    c.groupID = QStringLiteral("g1");
    c.showName = QStringLiteral("Team");
    return c;
}

// Both pages exist at once, and the key is sent to each in turn. The first stays closed even
// though it receives the key itself, so what counts is the order of opening, not the target of the
// event. The second page is held by pointer so that it can be destroyed halfway through, which
// hands the shortcut back to the first.
TEST(ChatBarsPage, OnlyThePageOpenedLastAnswersCtrlF)
{
    BarsPage first;
    auto second = std::make_unique<BarsPage>();
    QTest::keyClick(first.page.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(first.host().search().isOpen());
    QTest::keyClick(second->page.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(second->host().search().isOpen());
    // isOpen() changes at once, but the bottom bar is only compared after a flush.
    second->page->state().flush();
    EXPECT_EQ(second->bottom(), second->host().searchNav());
    QTest::keyClick(second->host().searchBar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(second->host().search().isOpen());
    second->page->state().flush();
    EXPECT_EQ(second->bottom(), second->page->wiring().composer());
    // Once it closes, the first page answers again.
    second.reset();
    QTest::keyClick(first.page.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(first.host().search().isOpen());
}

// Escape closes the innermost layer first: the emoji panel, then the reply,
// then the search (which stands in for the composer while open).
TEST(ChatBarsPage, EscapeClosesTheInnermostLayerFirst)
{
    BarsPage p;
    composer::Composer* c = p.page->wiring().composer();
    p.page->wiring().setReply(p.chat.history.first());
    p.page->state().flush();
    ASSERT_TRUE(c->args().replyingTo.has_value());
    // The tool is found by its object name, so renaming it in the composer breaks this step.
    QTest::mouseClick(c->findChild<QWidget*>(QStringLiteral("tool-emoji")), Qt::LeftButton);
    ASSERT_TRUE(c->emojiOpen());

    // Each Escape goes to the widget that would have the focus at that point: the panel, the
    // composer's field, then the search field. The reply must survive the first one, which shows
    // that a single press closes a single layer.
    QTest::keyClick(c->emojiPanel(), Qt::Key_Escape);
    EXPECT_FALSE(c->emojiOpen());
    EXPECT_TRUE(c->args().replyingTo.has_value());
    QTest::keyClick(c->field(), Qt::Key_Escape);
    p.page->state().flush();
    EXPECT_FALSE(c->args().replyingTo.has_value());

    QTest::keyClick(p.page.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(p.host().search().isOpen());
    p.page->state().flush();
    QTest::keyClick(p.host().searchBar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(p.host().search().isOpen());
}

// An open chat reads to assistive tools with every control named: the title
// bar, the search bar and the composer.
TEST(ChatBarsPage, EveryControlOfAnOpenChatHasAName)
{
    BarsPage p;
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // names of the offending controls. The check is repeated after Ctrl+F because the search
    // controls only come into use then.
    EXPECT_EQ(kesh::test::a11yUnnamedControls(p.page.get()), std::vector<std::string>());
    QTest::keyClick(p.page.get(), Qt::Key_F, Qt::ControlModifier);
    p.page->state().flush();
    ASSERT_TRUE(p.host().search().isOpen());
    EXPECT_EQ(kesh::test::a11yUnnamedControls(p.page.get()), std::vector<std::string>());
}

// The mute reaches the composer as a label with its reason, while a subscriber's lack of rights
// replaces the composer altogether. The second half keeps the same page and changes only the role,
// to show that the bar is swapped back.
TEST(ChatBarsPage, TheComposerShowsTheDisabledReasonAndSubscribersGetTheMuteBar)
{
    BarsPage group(barsGroup());
    GroupStanding muted;
    openim::GroupInfo info;
    info.groupID = QStringLiteral("g1");
    info.memberCount = 8;
    muted.info = info;
    muted.role = 20;
    muted.muteEnd = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
    group.host().extras().setStanding(muted);
    group.page->state().flush();
    auto* reason = group.page->wiring().composer()->findChild<QLabel*>(QStringLiteral("composer-disabled"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    // Expected texts go through t() too, so the test does not depend on the language in use.
    EXPECT_EQ(reason->text(), t(QStringLiteral("chat.muteMe")));
    EXPECT_EQ(group.page->layoutView().subtitle()->text(), t(QStringLiteral("chat.memberCount"), {{QStringLiteral("n"), 8}}));

    BarsPage channel(barsGroup());
    // Starts from the muted standing and clears the mute, so the ex field is the only thing that
    // makes this a channel. At role 20 the mute bar shows; at role 60 the composer returns.
    GroupStanding subscriber = muted;
    subscriber.muteEnd = 0;
    subscriber.info->ex = QStringLiteral("{\"channel\":true}");
    channel.host().extras().setStanding(subscriber);
    channel.page->state().flush();
    EXPECT_EQ(channel.bottom(), static_cast<QWidget*>(channel.host().muteBar()));
    subscriber.role = 60;
    channel.host().extras().setStanding(subscriber);
    channel.page->state().flush();
    EXPECT_EQ(channel.bottom(), channel.page->wiring().composer());
}

} // namespace
} // namespace kesh::ui::chat

namespace kesh::ui::chat {
namespace {

// The conversation's own name stays "g1" throughout, so any new title must come from the standing.
// The label is looked up once and read after each change, which also requires the page to update
// that label instead of replacing it.
TEST(ChatBarsPage, AGroupTitleFollowsItsLoadedName)
{
    // A new group's conversation may still carry its id for a name.
    openim::ConversationInfo numbered = barsGroup();
    numbered.showName = QStringLiteral("g1");
    BarsPage group(numbered);
    auto* heading = group.page->findChild<QLabel*>(QStringLiteral("chatName"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("g1"));
    GroupStanding standing;
    openim::GroupInfo info;
    info.groupID = QStringLiteral("g1");
    info.memberCount = 3;
    standing.role = 100;
    // The first pass stands for the record arriving, the second for a rename while the chat is
    // open.
    for (const QString& name : {QStringLiteral("Hikers"), QStringLiteral("Hikers 2026")}) {
        info.groupName = name;
        standing.info = info;
        group.host().extras().setStanding(standing);
        group.page->state().flush();
        EXPECT_EQ(heading->text(), name) << "loaded, then renamed";
    }
}

// held() is a static, process-wide answer, so the test first checks that nothing holds the screen
// already. It then turns the timer on, off and on again.
TEST(ChatBarsPage, ABurnTimerHoldsTheProtectedScreenUntilThePageCloses)
{
    auto page = std::make_unique<BarsPage>();
    EXPECT_FALSE(im::SecureScreen::held());
    qint64 seconds = 30;
    page->host().extras().deps().burnOn = [] { return true; };
    // Captured by reference, so assigning to the local changes what the next refresh reads. The
    // page has to be gone before this variable leaves scope, which the reset below ensures.
    page->host().extras().deps().burnSeconds = [&seconds](QString) { return seconds; };
    page->host().refresh();
    EXPECT_TRUE(im::SecureScreen::held());
    seconds = 0;
    page->host().refresh();
    EXPECT_FALSE(im::SecureScreen::held());
    // The timer is switched on again so that the final check sees the hold released by closing the
    // page, not by the timer being off.
    seconds = 10;
    page->host().refresh();
    EXPECT_TRUE(im::SecureScreen::held());
    page.reset();
    EXPECT_FALSE(im::SecureScreen::held());
}

} // namespace
} // namespace kesh::ui::chat
