// alice's chat page around midnight and around the emoji panel: the date rows
// name their days again when the day changes (with a message sent after
// midnight or with none), and a short chat stays at the bottom of the list.
#include "tests/ui_chat_page/chat_page_fixture.h"

#include <QAbstractButton>

#include <climits>

#include "src/ui/composer/emoji_panel.h"
#include "src/ui/message/sticker_views.h"
#include "src/util/util_text.h"

namespace kesh::test {
namespace {

using ui::chat::ChatPage;
using ui::message::MessageRow;

class DayRowsPage : public ChatPageUser {
protected:
    // What the page's clock reads: held at held until run() starts it.
    QDateTime held;
    qint64 runningSince = 0;
    QDateTime pageNow() const
    {
        return runningSince == 0 ? held : held.addMSecs(QDateTime::currentMSecsSinceEpoch() - runningSince);
    }
    void run() { runningSince = QDateTime::currentMSecsSinceEpoch(); }

    ChatPage& openWithClock()
    {
        return openBob([this](ui::chat::ChatDeps& deps) { deps.now = [this] { return pageNow(); }; });
    }

    // Bob's texts, sent at 23:58 of yesterday by the server's clock.
    QStringList bobSendsLastNight(int count)
    {
        const qint64 night = QDateTime(QDate::currentDate().addDays(-1), QTime(23, 58)).toMSecsSinceEpoch();
        const qint64 from = QDateTime::currentMSecsSinceEpoch();
        server.server().setClock([night, from] { return night + QDateTime::currentMSecsSinceEpoch() - from; });
        QStringList ids = ChatPageStack::bobSends(count, QStringLiteral("late "));
        server.server().setClock({});
        return ids;
    }

    static QString today() { return QStringLiteral("date:") + utilText(QStringLiteral("im.timeline.today")); }
    static QString yesterday() { return QStringLiteral("date:") + utilText(QStringLiteral("im.timeline.yesterday")); }

    // The rows as the list draws them, top to bottom: a date row by the text
    // its drawn layout holds, a message by its id. Rows drawn out of order
    // (one over another) fail the test.
    static QStringList shownRows(ChatPage& page)
    {
        page.state().flush();
        QCoreApplication::processEvents();
        ui::message::TimelineView& view = list(page);
        const ui::message::TimelineModel& model = *page.layoutView().model();
        QStringList out;
        int bottom = INT_MIN;
        for (int i = 0; i < model.rowCount(); ++i) {
            const QModelIndex index = model.index(i);
            const QRect rect = view.visualRect(index);
            EXPECT_GT(rect.top(), bottom) << "row " << i << " is drawn over the one above it";
            bottom = rect.bottom();
            const MessageRow* row = model.rowAt(i);
            if (row->kind != MessageRow::Kind::Date) {
                out << row->id();
                continue;
            }
            QStringList texts;
            for (const ui::message::TextBox& box : view.messageDelegate()->layoutFor(index, rect.width())->texts)
                texts << box.layout->text();
            out << QStringLiteral("date:") + texts.join(QLatin1Char(' '));
        }
        return out;
    }
};

// Sent from the emoji panel just after midnight, the sticker starts a day
// of its own: the evening's messages read "Yesterday", the sticker "Today",
// on the page that sent it, without the list being laid out again.
TEST_F(DayRowsPage, ASendAfterMidnightNamesTheEveningYesterday)
{
    const QStringList evening = bobSendsLastNight(2);
    held = QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59));
    ChatPage& page = openWithClock();
    ASSERT_TRUE(drawn(page, evening.last()));
    EXPECT_EQ(shownRows(page), (QStringList{today(), evening[0], evening[1]}));

    ui::composer::Composer* composer = page.wiring().composer();
    auto* tool = composer->findChild<QAbstractButton*>(QStringLiteral("tool-emoji"));
    ASSERT_NE(tool, nullptr);
    tool->click();
    ASSERT_TRUE(composer->emojiOpen());
    ui::composer::EmojiPanel* panel = composer->emojiPanel();
    auto* grid = qobject_cast<ui::message::StickerGrid*>(panel->page(panel->currentTab()));
    ASSERT_NE(grid, nullptr) << "the panel opens on a page of stickers";
    ASSERT_FALSE(grid->tiles().isEmpty());

    held = QDateTime::currentDateTime(); // midnight has passed
    QTest::mouseClick(grid->tiles().first(), Qt::LeftButton);
    QString sticker;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList ids = drawnIds(page);
            sticker = ids.size() == 3 ? ids.last() : QString();
            const int at = page.layoutView().model()->indexOf(sticker);
            const MessageRow* row = page.layoutView().model()->rowAt(at);
            return row && row->message.status.value_or(0) == 2; // the server's copy
        },
        30000));
    EXPECT_TRUE(composer->emojiOpen());
    EXPECT_EQ(shownRows(page), (QStringList{yesterday(), evening[0], evening[1], today(), sticker}));
}

// With no message at all, the date rows are named again when the page's
// clock passes midnight.
TEST_F(DayRowsPage, TheDateRowsTurnAtMidnightWithNoMessage)
{
    const QStringList evening = bobSendsLastNight(1);
    held = QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59, 59, 500));
    ChatPage& page = openWithClock();
    ASSERT_TRUE(drawn(page, evening.last()));
    EXPECT_EQ(shownRows(page), (QStringList{today(), evening[0]}));

    run();
    QStringList rows;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (rows = shownRows(page)) == QStringList{yesterday(), evening[0]}; }, 20000))
        << rows.join(QStringLiteral(", ")).toStdString();
}

// A chat of three short messages sits at the bottom of the list, above the
// composer; opening and closing the emoji panel leaves it there.
TEST_F(DayRowsPage, AShortChatStaysAtTheBottomAroundTheEmojiPanel)
{
    const QStringList ids = ChatPageStack::bobSends(3, QStringLiteral("short "));
    ChatPage& page = openBob();
    ASSERT_TRUE(drawn(page, ids.last()));
    ui::message::TimelineView& view = list(page);
    // The space between the newest row and the bottom of the list.
    const auto gapBelow = [&] {
        page.state().flush();
        QCoreApplication::processEvents();
        const QRect last = view.rowRect(ids.last());
        return view.viewport()->geometry().bottom() - view.viewport()->mapTo(&view, last.bottomLeft()).y();
    };
    EXPECT_GT(view.viewport()->geometry().top(), 0) << "the rows fill less than the list";
    const int before = gapBelow();
    EXPECT_LE(before, 2);

    ui::composer::Composer* composer = page.wiring().composer();
    auto* tool = composer->findChild<QAbstractButton*>(QStringLiteral("tool-emoji"));
    ASSERT_NE(tool, nullptr);
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "panel open" : "panel closed");
        tool->click();
        ASSERT_EQ(composer->emojiOpen(), open);
        EXPECT_TRUE(QTest::qWaitFor([&] { return gapBelow() == before; }, 5000))
            << "the newest row is " << gapBelow() << " px above the bottom";
        EXPECT_GE(view.rowRect(ids.first()).top(), 0) << "the oldest row went out of sight";
    }
}

} // namespace
} // namespace kesh::test
