// The comments of a channel post: the feed's paging rules, and the page over a
// scripted business API driven through its widgets (menus by role, paging,
// replying and sending, a failed reaction put back, the bars by state).
#include <gtest/gtest.h>

#include <cmath>

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>

#include "openim/client/openim_error.h"
#include "src/i18n/i18n.h"
#include "src/ui/groups/channel_post_card.h"
#include "src/ui/groups/comment_feed.h"
#include "src/ui/groups/comment_row.h"
#include "src/ui/groups/comments_page.h"
#include "src/ui/post/reaction_bar.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::test {
namespace {

using namespace ui::groups;

// The id follows from the floor alone, floor 7 giving k7, so two calls with one floor make copies
// of the same comment; the duplicate and re-added cases below depend on that. u_alice is the user
// CommentsWorld signs in, so passing it makes the reader's own comment.
api::ChannelComment commentOnFloor(qint64 floor, const QString& user = QStringLiteral("u_bob"))
{
    api::ChannelComment c;
    c.id = QStringLiteral("k%1").arg(floor);
    c.userID = user;
    c.name = user == QStringLiteral("u_alice") ? QStringLiteral("Alice") : QStringLiteral("Bob");
    c.text = QStringLiteral("comment %1").arg(floor);
    c.floor = floor;
    return c;
}

// Newest first: floors from top down to top - n + 1.
QList<api::ChannelComment> commentFloors(qint64 top, int n)
{
    // commentFloors(56, 50) runs from 56 down to 7. The cases below show fifty to be a full page,
    // while three comments count as a short, last one.
    QList<api::ChannelComment> page;
    for (int i = 0; i < n; ++i)
        page.append(commentOnFloor(top - i));
    return page;
}

QStringList commentIds(const CommentFeed& feed)
{
    QStringList ids;
    for (const auto& c : feed.comments())
        ids << c.id;
    return ids;
}

TEST(CommentFeedTest, PagesSetTheCursorAndTheEnd)
{
    // The cursor is the floor of a page's last comment and becomes the "before" of the next
    // request. A short page ends the feed, as with floors 9, 8 and 7, which still leave the cursor
    // at 7; so does a last floor that gives nothing to go on from.
    const struct {
        const char* name;
        QList<api::ChannelComment> page;
        qint64 cursor;
        bool done;
    } cases[] = {
        {"empty page", {}, 0, true},
        {"a full page ending at floor 7", commentFloors(56, 50), 7, false},
        {"a full page whose last floor is 0", [] {
             // Only the last comment's floor changes; the page still holds fifty rows. A cursor of
             // 0 is also what the first request sends, so going on from it would fetch the newest
             // page again: the feed has to end here.
             auto p = commentFloors(56, 50);
             p.last().floor = 0;
             return p;
         }(),
         0, true},
        {"a short page", commentFloors(9, 3), 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommentFeed feed;
        feed.addPage(c.page);
        EXPECT_EQ(feed.cursor(), c.cursor);
        EXPECT_EQ(feed.done(), c.done);
        EXPECT_EQ(feed.rowCount(), c.page.size());
    }
}

TEST(CommentFeedTest, ACommentIsListedOnceAndResetStartsOver)
{
    CommentFeed feed;
    feed.addPage(commentFloors(60, 50));
    ASSERT_FALSE(feed.done());
    // The next page overlaps the first by two; a later page still holds my own new comment.
    feed.addNew(commentOnFloor(61));
    // The page holds 12, 11, 10, 9, 8 and then 61. Floors 12 and 11 came with the first page and
    // 61 was added by hand, so three rows are new: 1 + 50 + 3 = 54. Skipped duplicates still move
    // the cursor, which is why it ends at 61 and not at 8.
    feed.addPage(commentFloors(12, 5) + QList{commentOnFloor(61)});
    EXPECT_EQ(feed.rowCount(), 1 + 50 + 3);
    EXPECT_EQ(feed.comments().first().id, QStringLiteral("k61"));
    EXPECT_EQ(feed.cursor(), 61) << "the cursor follows the page's last floor as sent";
    feed.addNew(commentOnFloor(61));
    EXPECT_EQ(commentIds(feed).count(QStringLiteral("k61")), 1);
    api::Reactions r;
    r.counts = {{QStringLiteral("👍"), 2}};
    feed.setReactions(QStringLiteral("k30"), r);
    EXPECT_EQ(feed.find(QStringLiteral("k30"))->reactions, r);
    feed.setReactions(QStringLiteral("nobody"), r); // nothing happens
    feed.remove(QStringLiteral("k30"));
    EXPECT_EQ(feed.find(QStringLiteral("k30")), nullptr);
    // The six-comment page above was short and so ended the feed; reset has to lift that as well
    // as empty the rows, or an empty feed would still count as complete.
    feed.reset();
    EXPECT_EQ(feed.rowCount(), 0);
    EXPECT_EQ(feed.cursor(), 0);
    EXPECT_FALSE(feed.done());
}

// The delegate keeps each row's layout; a row whose reactions change, a
// removed row, a reset feed, other options and another width are laid out
// anew: what it gives always matches a fresh layout.
TEST(CommentRowDelegateTest, KeptLayoutsFollowTheFeed)
{
    CommentFeed feed;
    CommentRowDelegate delegate(&feed, nullptr);
    feed.addPage(commentFloors(3, 3));
    const QFont font;
    // Lays the row out from scratch, as the reference for what the delegate keeps. The reply
    // option is read from the delegate at each call, so both sides are asked for the same thing
    // after replying changes.
    auto fresh = [&](int row, int width) {
        CommentRowOptions o;
        o.replyLink = delegate.replying;
        return layoutCommentRow(feed.comments().at(row), width, font, o);
    };
    auto kept = [&](int row, int width) { return delegate.layoutAt(feed.index(row), width, font); };
    auto same = [](const CommentRowLayout& a, const CommentRowLayout& b) {
        return a.height == b.height && a.reactions.size == b.reactions.size && a.reactions.chips.size() == b.reactions.chips.size()
               && a.reply == b.reply && a.textLines == b.textLines;
    };
    // Laying the row out before the change gives the delegate a layout to keep; without it the
    // comparison after setReactions could not catch a stale one. Row 1 of floors 3, 2, 1 is k2.
    const CommentRowLayout plain = kept(1, 360);
    api::Reactions r;
    r.counts = {{QStringLiteral("👍"), 12}, {QStringLiteral("🔥"), 3}, {QStringLiteral("🎉"), 1}};
    r.mine = QStringLiteral("🔥");
    feed.setReactions(QStringLiteral("k2"), r);
    ASSERT_FALSE(same(fresh(1, 360), plain)); // the change shows in a fresh layout
    EXPECT_TRUE(same(kept(1, 360), fresh(1, 360)));

    // Reply links on: another layout, kept apart from the first.
    delegate.replying = true;
    EXPECT_TRUE(same(kept(1, 360), fresh(1, 360)));
    EXPECT_FALSE(kept(1, 360).reply.isEmpty());
    delegate.replying = false;
    EXPECT_TRUE(kept(1, 360).reply.isEmpty());

    // Narrower rows wrap the text into more lines.
    api::ChannelComment wordy = commentOnFloor(10);
    wordy.text = QStringLiteral("A comment long enough to wrap onto a few lines when the row is narrow enough for it");
    // The new comment goes in at the top and pushes the others down, so row 0 is now k10 and k2
    // has moved to row 2.
    feed.addNew(wordy);
    const CommentRowLayout wide = kept(0, 600);
    EXPECT_GT(kept(0, 160).textLines.size(), wide.textLines.size());
    EXPECT_TRUE(same(kept(0, 160), fresh(0, 160)));

    // A removed comment and a reset feed leave nothing behind under the same id.
    feed.remove(QStringLiteral("k2"));
    // The same id as the removed row, but with no reactions. k2 was last laid out at width 360
    // with reactions, so anything left behind under its id would differ from the fresh layout.
    api::ChannelComment back = commentOnFloor(2);
    feed.addNew(back);
    EXPECT_TRUE(same(kept(0, 360), fresh(0, 360)));
    feed.setReactions(QStringLiteral("k2"), r);
    feed.reset();
    feed.addNew(back);
    EXPECT_TRUE(same(kept(0, 360), fresh(0, 360)));
}

// A scripted business API: pages by their cursor, sends and reactions recorded.
struct CommentsWorld {
    // The functions from deps() hold a pointer to this world, so a flag a test changes while a
    // page is open applies from the next call on. The world has to stay in place as long as a page
    // may call it.
    bool open = true;
    qint64 role = 30;
    QMap<qint64, QList<api::ChannelComment>> pages; // by "before"
    QList<qint64> befores;
    bool failPages = false;
    bool failReactions = false;
    QList<std::pair<QString, QString>> added; // (text, replyTo)
    QStringList removed;
    QStringList reacted;

    CommentsDeps deps()
    {
        CommentsDeps d;
        d.me = QStringLiteral("u_alice");
        d.page = [this](QString, qint64, qint64 before) -> QCoro::Task<api::CommentPage> {
            // Noted before the failure is thrown, so befores counts failed tries too: a first
            // load, a failed load and its retry read 0, 11, 11.
            befores << before;
            if (failPages)
                throw openim::OpenIMError(500, QStringLiteral("down"));
            // A cursor with no scripted page gives an empty one, which ends the feed, so tests
            // that need no comments leave pages alone.
            co_return api::CommentPage{pages.value(before), open, role};
        };
        d.stats = [](QString, QList<qint64>) -> QCoro::Task<QMap<qint64, api::ChannelStat>> { co_return {}; };
        d.add = [this](QString, qint64, QString text, QString replyTo) -> QCoro::Task<api::ChannelComment> {
            added.append({text, replyTo});
            // The list already holds this comment, so the first one sent gets floor 501 and id
            // k501, clear of the low floors the scripted pages use. Its author is the signed-in
            // user, which lets role 30 delete it.
            api::ChannelComment c = commentOnFloor(500 + added.size(), QStringLiteral("u_alice"));
            c.text = text;
            co_return c;
        };
        d.remove = [this](QString, QString id) -> QCoro::Task<> {
            removed << id;
            co_return;
        };
        d.ban = [](QString, QString) -> QCoro::Task<> { co_return; };
        d.reactComment = [this](QString, QString id, QString emoji) -> QCoro::Task<api::Reactions> {
            reacted << id + QLatin1Char(':') + emoji;
            if (failReactions)
                throw openim::OpenIMError(500, QStringLiteral("no reactions now"));
            // A tap alone would raise a count by one, so a 5 in the feed can only have come from
            // this answer.
            api::Reactions r;
            r.counts = {{emoji, 5}};
            r.mine = emoji;
            co_return r;
        };
        d.reactPost = [](QString, qint64, QString emoji) -> QCoro::Task<api::Reactions> {
            api::Reactions r;
            r.counts = {{emoji, 1}};
            r.mine = emoji;
            co_return r;
        };
        d.report = [](QJsonObject) -> QCoro::Task<> { co_return; };
        return d;
    }
};

class CommentsPageTest : public ::testing::Test {
protected:
    std::unique_ptr<ui::Navigator> nav;
    CommentsWorld w;

    void SetUp() override
    {
        nav = std::make_unique<ui::Navigator>(new QWidget);
        nav->resize(420, 760);
        nav->show();
    }
    CommentsPage* openPage()
    {
        // The page asks for its comments as it opens, so a test sets role, open and pages in w
        // before calling this. If the wait for the first load runs out, that is recorded and the
        // test goes on with the page as it is.
        CommentsTarget target;
        target.groupID = QStringLiteral("g1");
        target.seq = 4;
        target.post = openim::Message::fromJson(QJsonObject{{"clientMsgID", "m4"}, {"contentType", 101}, {"seq", 4},
                                                             {"textElem", QJsonObject{{"content", "River levels are up"}}}});
        target.stat = api::ChannelStat{};
        target.channelName = QStringLiteral("River watch");
        auto* page = new CommentsPage(std::move(target), w.deps());
        auto pushing = nav->push(page);
        Q_UNUSED(pushing);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->loaded() && !page->loading(); }, 5000));
        return page;
    }
    // Clicks the part of a comment row that answers with the given hit.
    static bool clickRowPart(CommentsPage* page, int row, CommentRowHit::Kind kind, const QString& emoji = {})
    {
        // Asks the delegate for the layout at the list's own row width and font, so the click
        // lands where the part is painted. The cast is unchecked and needs the list to use a
        // CommentRowDelegate. Parts are measured from the row's corner, but a chip from the corner
        // of the chip area: a chip at x 30 in an area at x 50 lies at x 80 of the row.
        CommentListView* list = page->list();
        auto* delegate = static_cast<CommentRowDelegate*>(list->itemDelegate());
        const QRect rect = list->rowRect(row);
        const CommentRowLayout l = delegate->layoutAt(list->model()->index(row, 0), rect.width(), list->font());
        QRectF part;
        if (kind == CommentRowHit::Kind::Reply)
            part = l.reply;
        else if (kind == CommentRowHit::Kind::More)
            part = l.more;
        else
            for (const auto& chip : l.reactions.chips)
                if (chip.emoji == emoji)
                    part = chip.rect.translated(l.chips.topLeft());
        // A part the row doesn't show, such as a reply link for a reader who may not reply, leaves
        // the rectangle empty. Returning false lets the caller's assertion fail instead of a click
        // landing in the row's corner.
        if (part.isEmpty())
            return false;
        const QPoint at = rect.topLeft() + part.center().toPoint();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        return true;
    }
    static QString commentsToast()
    {
        ui::ToastBubble* t = ui::currentToast();
        return t ? t->text() : QString();
    }
};

TEST_F(CommentsPageTest, MenuEntriesFollowTheRoleAndWhoseCommentItIs)
{
    // Replying needs open comments and a role above 0. One's own comment adds delete and nothing
    // else; on another's, role 30 may only report, while 60 and 100 also delete and ban. With role
    // 100 and comments closed, reply goes but the moderating entries stay. Lists are compared
    // whole, so the order counts.
    const struct {
        qint64 role;
        bool open;
        const char* user;
        QStringList entries;
    } cases[] = {
        {30, true, "u_alice", {"components.messageMenu.reply", "common.delete"}},
        {30, true, "u_bob", {"components.messageMenu.reply", "channels.commentReport"}},
        {60, true, "u_bob", {"components.messageMenu.reply", "common.delete", "channels.commentBan", "channels.commentReport"}},
        {60, true, "u_alice", {"components.messageMenu.reply", "common.delete"}},
        {100, false, "u_bob", {"common.delete", "channels.commentBan", "channels.commentReport"}},
        {0, true, "u_bob", {"channels.commentReport"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("role %1 %2 %3").arg(c.role).arg(c.open).arg(c.user).toStdString());
        w.role = c.role;
        w.open = c.open;
        CommentsPage* page = openPage();
        EXPECT_EQ(page->menuEntries(commentOnFloor(1, QString::fromLatin1(c.user))), c.entries);
        nav->pop();
    }
}

TEST_F(CommentsPageTest, BarsAndReactionsFollowOpenAndRole)
{
    // The API hands out three rows even when comments are closed, so the first case shows that the
    // page itself hides the list.
    w.pages[0] = commentFloors(3, 3);
    const struct {
        bool open;
        qint64 role;
        const char* bar; // empty: the composer
        bool reactionBar;
        bool rows;
    } cases[] = {
        {false, 30, "channels.commentsOff", false, false},
        {true, 0, "channels.commentsSubscribe", true, true},
        {true, 30, "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bar);
        w.open = c.open;
        w.role = c.role;
        CommentsPage* page = openPage();
        auto* bar = page->findChild<QLabel*>("commentsBar");
        EXPECT_EQ(bar->isVisibleTo(page), QString::fromLatin1(c.bar) != QString());
        if (bar->isVisibleTo(page)) {
            EXPECT_EQ(bar->text(), kesh::t(QString::fromLatin1(c.bar)));
        }
        EXPECT_EQ(page->findChild<QWidget*>("commentComposer")->isVisibleTo(page), QString::fromLatin1(c.bar).isEmpty());
        EXPECT_EQ(page->findChild<ui::post::ReactionBar*>("postReactions") != nullptr, c.reactionBar);
        EXPECT_EQ(page->list()->isVisibleTo(page), c.rows);
        EXPECT_NE(page->findChild<ChannelPostCard*>("postCard"), nullptr);
        if (c.role == 0) {
            // A reader without a role: chips do nothing.
            ASSERT_TRUE(clickRowPart(page, 0, CommentRowHit::Kind::Chip, QStringLiteral("👍")));
            EXPECT_TRUE(w.reacted.isEmpty());
        }
        nav->pop();
    }
}

TEST_F(CommentsPageTest, OlderPagesLoadByTheLastFloorAndAFailureLeavesLoadMore)
{
    w.pages[0] = commentFloors(60, 50);
    CommentsPage* page = openPage();
    EXPECT_EQ(page->feed().rowCount(), 50);
    auto* more = page->findChild<QPushButton*>("loadMore");
    ASSERT_NE(more, nullptr);
    // The first try of older comments fails: the list stays, the button stays.
    w.failPages = true;
    more->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->failed() && !page->loading(); }, 5000));
    // 0 asked for the newest page and 11 for what lies below the last floor shown. The failed try
    // must leave the cursor alone, so the retry below asks for 11 again.
    EXPECT_EQ(w.befores, (QList<qint64>{0, 11}));
    EXPECT_EQ(page->feed().rowCount(), 50);
    more = page->findChild<QPushButton*>("loadMore");
    ASSERT_NE(more, nullptr);
    w.failPages = false;
    // Ten comments are a short page: 50 + 10 rows, the feed is done and the button goes.
    w.pages[11] = commentFloors(10, 10);
    more->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->feed().rowCount() == 60 && !page->loading(); }, 5000));
    EXPECT_EQ(w.befores, (QList<qint64>{0, 11, 11}));
    EXPECT_TRUE(page->feed().done());
    EXPECT_EQ(page->findChild<QPushButton*>("loadMore"), nullptr);
}

TEST_F(CommentsPageTest, ARepliedCommentIsSentWithItsTargetAndDeletingTheTargetClearsIt)
{
    w.pages[0] = commentFloors(3, 3);
    CommentsPage* page = openPage();
    // Reply from the row's link: the line names bob, the field takes the text.
    ASSERT_TRUE(clickRowPart(page, 1, CommentRowHit::Kind::Reply));
    // Row 1 of floors 3, 2, 1 is bob's k2, the id the sent comment must name.
    ASSERT_TRUE(page->replyTarget().has_value());
    auto* line = page->findChild<QLabel*>("replyingTo");
    EXPECT_TRUE(line->isVisibleTo(page));
    EXPECT_EQ(line->text(), kesh::t("channels.replyingTo", {{"name", "Bob"}}));
    auto* field = page->findChild<QPlainTextEdit*>("commentField");
    QTest::keyClicks(field, QStringLiteral("  Same here  "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->feed().rowCount() == 4 && !page->sending(); }, 5000));
    ASSERT_EQ(w.added.size(), 1);
    EXPECT_EQ(w.added.first(), std::make_pair(QStringLiteral("Same here"), QStringLiteral("k2")));
    EXPECT_EQ(page->feed().comments().first().text, QStringLiteral("Same here"));
    EXPECT_TRUE(field->toPlainText().isEmpty());
    EXPECT_FALSE(page->replyTarget().has_value());
    // An empty field sends nothing.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(w.added.size(), 1);

    // My own comment as the target, then deleted through the menu: the line goes.
    ASSERT_TRUE(clickRowPart(page, 0, CommentRowHit::Kind::Reply));
    EXPECT_TRUE(line->isVisibleTo(page));
    ASSERT_TRUE(clickRowPart(page, 0, CommentRowHit::Kind::More));
    QPushButton* del = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (del = nav->window()->findChild<QPushButton*>("delete")) && del->isVisible(); }, 5000));
    del->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->feed().rowCount() == 3; }, 5000));
    // k501 is the comment sent above, floor 500 + 1. Deleting it while it is the reply target must
    // clear the target, or the next comment would answer one that no longer exists.
    EXPECT_EQ(w.removed, QStringList{QStringLiteral("k501")});
    EXPECT_FALSE(page->replyTarget().has_value());
    EXPECT_FALSE(line->isVisibleTo(page));
}

TEST_F(CommentsPageTest, TheCommentFieldGrowsFromOneLineToFourThenScrolls)
{
    CommentsPage* page = openPage();
    auto* field = page->findChild<QPlainTextEdit*>("commentField");
    ASSERT_NE(field, nullptr);
    // Heights are measured against the empty field, so margins and frame, which depend on the
    // style, drop out of the comparison.
    const qreal line = QFontMetricsF(field->font()).lineSpacing();
    const int empty = field->height();
    EXPECT_LT(empty, 2 * line) << "an empty field is one line high";
    const QString longLine = QString(400, QLatin1Char('w'));
    const struct {
        const char* name;
        QString text;
        int lines; // the field's height in lines over the empty field's
    } cases[] = {
        {"one short line", QStringLiteral("Nice"), 1},
        {"two lines", QStringLiteral("one\ntwo"), 2},
        {"three lines", QStringLiteral("one\ntwo\nthree"), 3},
        {"a wrapped line", longLine, 4},
        {"ten lines", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"), 4},
        {"cleared", QString(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->setPlainText(c.text);
        // The growth is the rounded height of the wanted lines less that of one. With a line
        // spacing of 17.5, three lines round up to 53 and one to 18, so the field should be 35
        // taller than when empty. One pixel either way is allowed.
        const int want = empty + int(std::ceil(line * c.lines)) - int(std::ceil(line));
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(field->height() - want) <= 1; }, 5000))
            << "height " << field->height() << ", wanted " << want;
    }
    // Beyond four lines the text scrolls inside the field; up to four it shows no scroll bar.
    field->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->verticalScrollBar()->maximum() > 0; }, 5000));
    EXPECT_NE(field->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    field->setPlainText(QStringLiteral("1\n2\n3\n4"));
    EXPECT_EQ(field->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(CommentsPageTest, AReactionShowsAtOnceAndAFailedOneIsPutBack)
{
    auto first = commentOnFloor(2);
    first.reactions.counts = {{QStringLiteral("❤️"), 1}};
    w.pages[0] = {first};
    CommentsPage* page = openPage();
    w.failReactions = true;
    ASSERT_TRUE(clickRowPart(page, 0, CommentRowHit::Kind::Chip, QStringLiteral("❤️")));
    // A QCoro task runs at once up to its first suspension, so the tap has been recorded by the
    // time the click returns, and no wait is needed.
    ASSERT_EQ(w.reacted, QStringList{QStringLiteral("k2:❤️")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commentsToast().isEmpty(); }, 5000));
    // The whole value is compared, so both the counts and the reader's own reaction must be back
    // as they were.
    EXPECT_EQ(page->feed().comments().first().reactions, first.reactions);
    EXPECT_TRUE(commentsToast().contains(QStringLiteral("no reactions now")));
    // Succeeding: the server's reactions replace the tapped ones.
    w.failReactions = false;
    ASSERT_TRUE(clickRowPart(page, 0, CommentRowHit::Kind::Chip, QStringLiteral("👍")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->feed().comments().first().reactions.count(QStringLiteral("👍")) == 5; }, 5000));
    EXPECT_EQ(page->feed().comments().first().reactions.mine, QStringLiteral("👍"));
}

} // namespace
} // namespace kesh::test
