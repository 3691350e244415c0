/*
 * Checks the rows and the page that list pinned messages. Row tests compare the texts and the card
 * position computed from a message and its pin. Page tests click cards and buttons and watch the
 * done callback, which gets the chosen pin, or no pin after an unpin. The last test goes through
 * openPinnedList and a navigator, where the same result arrives as the value of a coroutine.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/ui/message/message_layout.h"
#include "src/ui/message/pinned_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/util/one_shot.h"
#include "src/util/timeline.h"

using kesh::OneShot;
using kesh::t;
using kesh::im::Pin;
using namespace kesh::ui::message;

namespace {

// The creation time is fixed and differs from the send times in use, so a footer shows which of
// the two it was made from.
openim::Message pinnedText(const QString& id, const QString& sender, const QString& nick, const QString& text,
                           qint64 sendTime)
{
    openim::Message m;
    m.clientMsgID = id;
    m.sendID = sender;
    m.senderNickname = nick;
    m.contentType = 101;
    m.sendTime = sendTime;
    m.createTime = 1'700'000'000'000;
    m.textElem.emplace().content = text;
    return m;
}

Pin pinOf(const QString& id, bool forAll)
{
    Pin p;
    p.clientMsgID = id;
    p.forAll = forAll;
    return p;
}

// An own message is named with the localized "you" instead of its nickname. A send time of 0 falls
// back to the creation time in the footer. An entry without a message is never own and has no name
// or footer, just a general summary.
TEST(PinnedRowTest, OwnOtherAndMissingMessages)
{
    const qint64 sent = 1'750'000'000'000;
    struct Case {
        const char* name;
        PinnedEntry entry;
        bool own;
        QString name_;
        QString summary;
        QString footer;
    };
    const Case cases[] = {
        {"own", {pinnedText(QStringLiteral("a"), QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("mine"), sent),
                 pinOf(QStringLiteral("a"), true)},
         true, t(QStringLiteral("im.serviceText.you")), QStringLiteral("mine"), kesh::timeLabel(sent)},
        {"other, no send time",
         {pinnedText(QStringLiteral("b"), QStringLiteral("bo"), QStringLiteral("Bo"), QStringLiteral("theirs"), 0),
          pinOf(QStringLiteral("b"), false)},
         false, QStringLiteral("Bo"), QStringLiteral("theirs"), kesh::timeLabel(1'700'000'000'000)},
        {"not loaded", {std::nullopt, pinOf(QStringLiteral("c"), true)}, false, QString(),
         t(QStringLiteral("im.summary.message")), QString()},
    };
    for (const Case& c : cases) {
        PinnedRow row(c.entry, QStringLiteral("me"));
        // The card's place depends on the row's size, so the row gets its width and matching
        // height before cardRect() is read.
        row.resize(400, row.heightForWidth(400));
        EXPECT_EQ(row.own(), c.own) << c.name;
        EXPECT_EQ(row.name(), c.name_) << c.name;
        EXPECT_EQ(row.summary(), c.summary) << c.name;
        EXPECT_EQ(row.footer(), c.footer) << c.name;
        EXPECT_FALSE(row.hasThumb()) << c.name;
        // Own cards stand at the right edge, the others at the left, within 80 %.
        const QRect card = row.cardRect();
        // 80 % of the 400 pixel width is 320. With a margin of 10, an own card ends at 390 and
        // another starts at 10. QRect::right() is the last pixel inside, hence the + 1.
        EXPECT_LE(card.width(), 320) << c.name;
        if (c.own)
            EXPECT_EQ(card.right() + 1, 390) << c.name;
        else
            EXPECT_EQ(card.left(), 10) << c.name;
    }
}

TEST(PinnedRowTest, LongSummaryIsCutAtFourLines)
{
    const QString longText = QString(QStringLiteral("word ")).repeated(400);
    PinnedRow longRow({pinnedText(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("X"), longText, 1), Pin{}},
                      QStringLiteral("me"));
    PinnedRow shortRow({pinnedText(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("w"), 1), Pin{}},
                       QStringLiteral("me"));
    // Four lines of summary where the short one has one.
    const qreal lineH = QFontMetricsF(chatFont(longRow.font(), 15.5)).height();
    // Four lines minus one leave three line heights of difference. The tolerance of 2 allows for
    // rounding, as heightForWidth gives whole pixels.
    EXPECT_NEAR(longRow.heightForWidth(400) - shortRow.heightForWidth(400), 3 * lineH, 2.0);
}

// The second entry has a pin but no message, so the page tests also cover a row whose message was
// not found.
class PinnedListTest : public ::testing::Test {
protected:
    QList<PinnedEntry> entries() const
    {
        return {{pinnedText(QStringLiteral("a"), QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("one"), 5),
                 pinOf(QStringLiteral("a"), true)},
                {std::nullopt, pinOf(QStringLiteral("b"), false)}};
    }
};

// The outer optional tells whether done was called at all, the inner one whether a pin came with
// it. Both must be checked, since closing without a choice also calls done.
TEST_F(PinnedListTest, TappingARowGivesItsPin)
{
    PinnedListPage page(entries(), QStringLiteral("me"), {}, {});
    std::optional<std::optional<Pin>> result;
    page.setDone([&result](std::optional<Pin> p) { result = p; });
    page.resize(420, 600);
    page.show();
    EXPECT_EQ(page.title(), t(QStringLiteral("chat.pin.listTitle"), {{QStringLiteral("n"), 2}}));
    // Empty unpin callbacks leave out the buttons altogether instead of disabling them.
    EXPECT_EQ(page.unpinMineButton(), nullptr);
    EXPECT_EQ(page.unpinEveryoneButton(), nullptr);
    ASSERT_EQ(page.rows().size(), 2);
    PinnedRow* second = page.rows().at(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Beside the card (other rows stand at the left) nothing happens.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() - 4, second->height() / 2));
    EXPECT_FALSE(result.has_value());
    QTest::mouseClick(second, Qt::LeftButton, {}, second->cardRect().center());
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    // The identifier comes from the pin, so a row can be chosen even though its message is
    // missing.
    EXPECT_EQ((*result)->clientMsgID, QStringLiteral("b"));
}

// The unpin call is held open by answer, so the second click falls while the first is still
// running. Completing it with false must enable the button again and keep the page, while the
// other button's true closes it.
TEST_F(PinnedListTest, UnpinClosesOnlyWhenItSucceeded)
{
    OneShot<bool> answer;
    int mineRuns = 0;
    PinnedListPage::Unpin mine = [&answer, &mineRuns]() -> QCoro::Task<bool> {
        ++mineRuns;
        auto waiting = answer.wait();
        co_return co_await std::move(waiting);
    };
    PinnedListPage::Unpin everyone = []() -> QCoro::Task<bool> { co_return true; };
    PinnedListPage page(entries(), QStringLiteral("me"), mine, everyone);
    int closes = 0;
    // Starting with a pin makes the final check meaningful: last can become empty only if done was
    // called without one.
    std::optional<Pin> last = pinOf(QStringLiteral("sentinel"), true);
    page.setDone([&](std::optional<Pin> p) {
        ++closes;
        last = p;
    });
    page.show();
    ASSERT_NE(page.unpinMineButton(), nullptr);
    ASSERT_NE(page.unpinEveryoneButton(), nullptr);

    QTest::mouseClick(page.unpinMineButton(), Qt::LeftButton);
    QTest::mouseClick(page.unpinMineButton(), Qt::LeftButton); // busy: ignored
    EXPECT_EQ(mineRuns, 1);
    answer.complete(false);
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.unpinMineButton()->isEnabled(); }, 5000));
    // A wrong close might still be queued when the button is enabled again, so pending events run
    // before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 0); // a failed unpin leaves the page open

    QTest::mouseClick(page.unpinEveryoneButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&closes] { return closes == 1; }, 5000));
    EXPECT_FALSE(last.has_value());
}

// The page is pushed as soon as the task starts, so the depth is 2 right away. Choosing a row pops
// it back to 1 and completes the task with that row's pin.
TEST_F(PinnedListTest, OpenedFromANavigatorGivesTheChosenPin)
{
    kesh::ui::Navigator nav(new QWidget);
    nav.resize(420, 600);
    nav.show();
    std::optional<std::optional<Pin>> result;
    // The task is not awaited here. connect() stores its value once it completes, with nav as the
    // context object.
    QCoro::connect(openPinnedList(nav.page(0), entries(), QStringLiteral("me"), {}, {}), &nav,
                   [&result](std::optional<Pin> p) { result = p; });
    ASSERT_EQ(nav.depth(), 2);
    auto* page = qobject_cast<PinnedListPage*>(nav.topPage());
    ASSERT_NE(page, nullptr);
    PinnedRow* first = page->rows().first();
    QTest::mouseClick(first, Qt::LeftButton, {}, first->cardRect().center());
    ASSERT_TRUE(QTest::qWaitFor([&result] { return result.has_value(); }, 5000));
    EXPECT_EQ(nav.depth(), 1);
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->clientMsgID, QStringLiteral("a"));
}

} // namespace
