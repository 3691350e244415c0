#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/chat/chat_timeline_rows.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

using message::MessageRow;
using message::TimelineModel;

// One line per row with everything the rows compute from the list.
QStringList shapeOf(const TimelineModel& model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const MessageRow& r = *model.rowAt(i);
        out << QStringLiteral("%1 %2 %3%4%5%6 d%7 p%8 s%9 a%10 %11")
                   .arg(int(r.kind))
                   .arg(model.keyAt(i), r.mine ? "m" : "-", r.first ? "f" : "-", r.last ? "l" : "-",
                        r.showName ? "n" : "-")
                   .arg(r.delivery ? int(*r.delivery) : -1)
                   .arg(r.progress.value_or(-1))
                   .arg(r.message.status.value_or(0))
                   .arg(r.decor.avatar)
                   .arg(r.kind == MessageRow::Kind::Message && r.message.textElem
                            ? r.message.textElem->content.value_or(QString())
                            : r.text);
    }
    return out;
}

class ChatRowsSyncTest : public ::testing::Test {
protected:
    FakeChat chat;
    std::unique_ptr<ChatPage> page;

    void open()
    {
        page = std::make_unique<ChatPage>(FakeChat::conversation(), chat.deps());
        page->resize(480, 720);
        page->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state().loading && !state().firstLoad; }));
        state().flush();
    }
    ChatPageState& state() { return page->state(); }
    TimelineModel& model() { return *page->layoutView().model(); }
    void loadOlder()
    {
        auto loading = state().timeline().loadMore();
        Q_UNUSED(loading);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state().loading; }));
        state().flush();
    }
    // The rows built from the whole list at once, as a fresh page would.
    QStringList builtWhole()
    {
        TimelineModel fresh;
        RowContext context;
        context.myID = kMe;
        context.now = QDateTime::currentDateTime();
        context.progress = &state().sendProgress;
        context.reads = &state().readCounts;
        context.page = &state();
        fresh.applyRows(timelineRows(state().timeline().shownMessages(), context), {});
        return shapeOf(fresh);
    }
};

TEST_F(ChatRowsSyncTest, AnOlderPageIsSplicedInFrontAndOnlyTheFormerFirstRowIsDrawnAgain)
{
    chat.history = texts(120);
    open();
    ASSERT_EQ(model().rowCount(), 41); // one day: its date row and 40 messages
    QHash<QString, quint64> versions;
    for (int i = 0; i < model().rowCount(); ++i)
        versions.insert(model().keyAt(i), model().versionAt(i));
    const QString formerFirst = model().keyAt(1);
    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);

    loadOlder();
    ASSERT_EQ(model().rowCount(), 81);
    // One block under the day's date row; the former first row joins the run
    // above it; every other row is the one drawn before.
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 40);
    EXPECT_EQ(removed.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(model().keyAt(changed[0][0].toModelIndex().row()), formerFirst);
    for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
        if (it.key() != formerFirst) {
            EXPECT_EQ(model().versionAt(model().indexOf(it.key())), it.value()) << qPrintable(it.key());
        }
    }
    EXPECT_EQ(shapeOf(model()), builtWhole());
}

TEST_F(ChatRowsSyncTest, AtTheVeryTopAnOlderPageOfTheSameDayGoesInAboveWhatTheUserSees)
{
    // One day of messages: the day's date row is the top row of the list.
    chat.history = texts(200);
    open();
    message::TimelineView* list = page->layoutView().list();
    QScrollBar* bar = list->verticalScrollBar();
    for (int n = 0; n < 3; ++n) {
        const int before = int(state().messages.size());
        const QString first = state().messages.first().clientMsgID.value_or(QString());
        // Scrolled to the top edge, where the day's date row is on top; the
        // page is asked for there and drawn on the next turn of the loop.
        bar->setValue(0);
        const int y = list->rowRect(first).bottom();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state().loading && int(state().messages.size()) > before; }))
            << "page " << n;
        state().flush();
        QCoreApplication::processEvents();
        // The row that was under the date row stayed where it was (its top
        // may lose the gap above a run it now joins); the new rows are above
        // it, out of view, so the next scroll up loads again.
        EXPECT_EQ(list->rowRect(first).bottom(), y) << "page " << n;
        EXPECT_GT(bar->value(), 0) << "page " << n;
    }
}

TEST_F(ChatRowsSyncTest, RowsDrawnPieceByPieceEqualTheRowsOfTheWholeList)
{
    // Three days of runs of both sides with service lines and gaps that break
    // runs, paged in while messages arrive, are sent, progress and fail.
    QRandomGenerator random(20261217);
    qint64 time = QDateTime(QDate(2026, 12, 14), QTime(20, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < 400; ++i) {
        time += qint64(random.bounded(12)) * 60000 + (random.bounded(20) == 0 ? 6 * 3600000 : 0);
        openim::Message m = text(QStringLiteral("h%1").arg(i, 4, 10, QLatin1Char('0')),
                                 random.bounded(3) ? kBob : kMe, time, 2, i + 1);
        if (random.bounded(15) == 0)
            m.contentType = 1501;
        chat.history.append(m);
    }
    open();
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
    int made = 0;
    for (int step = 0; step < 80; ++step) {
        const QString id = QStringLiteral("live%1").arg(made++);
        const qint64 last = state().messages.last().sendTime.value_or(0);
        switch (random.bounded(6)) {
        case 0:
        case 1:
            loadOlder();
            break;
        case 2: // a message at the end, in the run or after a gap
            chat.newMessages.publish(
                text(id, random.bounded(2) ? kBob : kMe, last + qint64(random.bounded(2) ? 60000 : 3600000)));
            break;
        case 3: { // one that arrives late, among the loaded rows
            const qint64 first = state().messages.first().sendTime.value_or(0);
            chat.newMessages.publish(text(id, kBob, first + qint64(random.bounded(int((last - first) / 1000 + 1))) * 1000));
            break;
        }
        case 4: { // a send: sending with progress, then sent or failed
            openim::Message mine = text(id, kMe, last + 30000, 1);
            chat.newMessages.publish(mine);
            state().flush();
            chat.progress.publish({id, 60});
            state().flush();
            ASSERT_EQ(shapeOf(model()), builtWhole()) << "step " << step;
            mine.status = 2;
            if (random.bounded(2)) {
                mine.seq = 1000 + step;
                chat.sent.publish(mine);
            } else {
                chat.failed.publish({mine, QStringLiteral("refused")});
            }
            break;
        }
        case 5: // read marks of the peer
            chat.receipts.publish({[&] {
                openim::ReadReceiptInfo r;
                r.userID = kBob;
                r.msgIDList = QList<QString>{state().messages.last().clientMsgID.value_or(QString())};
                return r;
            }()});
            break;
        }
        state().flush();
        ASSERT_EQ(shapeOf(model()), builtWhole()) << "step " << step;
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(state().atEnd);
}

} // namespace
} // namespace kesh::ui::chat::testing
