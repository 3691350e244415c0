/*
 * Checks that TimelineModel, fed with rows from timelineRows, ends up equal to the timeline built
 * from scratch and gets there by small row changes. One test applies random edits and compares
 * both sides as lists of text lines after each step; the other counts the model's signals for a
 * single insert and removal. In both, the caller keeps the sorted message list, passes the whole
 * of it to applyRows and names the ids whose content changed. A model reset counts as a failure,
 * since it would stand for a full rebuild.
 */
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "src/im/msg/message_texts.h"
#include "src/ui/chat/chat_timeline_rows.h"
#include "src/ui/message/timeline_model.h"
#include "src/util/timeline.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

using message::MessageRow;
using message::TimelineModel;

// One line per row: kind, key and flags, for comparing two timelines.
QStringList shapeOfModel(const TimelineModel& model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const MessageRow& r = *model.rowAt(i);
        switch (r.kind) {
        case MessageRow::Kind::Date: out << "D " + r.text; break;
        case MessageRow::Kind::Service: out << "S " + r.id(); break;
        case MessageRow::Kind::Message:
            // The flags are side, start of run and end of run: my message n3_0 that opens a longer
            // run gives "M n3_0 mf-" followed by its text. Including the text exposes a row that
            // kept an old copy.
            out << QStringLiteral("M %1 %2%3%4 %5")
                       .arg(r.id(), r.mine ? "m" : "-", r.first ? "f" : "-", r.last ? "l" : "-",
                            r.message.textElem ? r.message.textElem->content.value_or(QString()) : QString());
            break;
        }
    }
    return out;
}

// The same lines straight from the timeline builder over the whole list.
QStringList shapeOfBuild(const QList<openim::Message>& sorted, const QDateTime& now)
{
    QList<MsgLite> lites;
    for (const openim::Message& m : sorted)
        lites.append(im::msg::liteOf(m));
    QStringList out;
    // Position in the sorted list. Date items have no message behind them, so they continue before
    // this moves on; service and message items each use up one.
    qsizetype next = 0;
    for (const TimelineItem& item : buildTimeline(lites, kMe, now)) {
        if (item.kind == ItemKind::date) {
            out << "D " + item.text;
            continue;
        }
        const openim::Message& m = sorted[next++];
        if (item.kind == ItemKind::service) {
            out << "S " + m.clientMsgID.value_or(QString());
            continue;
        }
        out << QStringLiteral("M %1 %2%3%4 %5")
                   .arg(m.clientMsgID.value_or(QString()), item.mine ? "m" : "-", item.startsGroup ? "f" : "-",
                        item.endsGroup ? "l" : "-", m.textElem->content.value_or(QString()));
    }
    return out;
}

TEST(ChatModelTest, RandomUpsertsAndRemovalsKeepTheModelEqualToTheBuiltTimeline)
{
    // A fixed seed repeats the same sequence in each run, so a failing step number can be
    // reproduced.
    QRandomGenerator random(20261216);
    TimelineModel model;
    // Attached before the first rows arrive, so even the initial filling must work without a
    // reset.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const QDateTime now = QDateTime(QDate(2026, 12, 20), QTime(12, 0));
    QList<openim::Message> list;
    RowContext context;
    context.myID = kMe;
    context.now = now;
    for (int step = 0; step < 400; ++step) {
        // Holds the ids of new and edited messages. Removals are not entered; the model has to
        // notice them from the missing rows.
        QSet<QString> changed;
        const int ops = 1 + int(random.bounded(4));
        for (int op = 0; op < ops; ++op) {
            // Of ten values, 0 to 4 add, 5 to 7 edit and 8 or 9 remove. An empty list always adds,
            // as the other two need a row to pick.
            const int kind = int(random.bounded(10));
            if (kind < 5 || list.isEmpty()) {
                // A new message anywhere in four days, from either side.
                const QString id = QStringLiteral("n%1_%2").arg(step).arg(op);
                // Gives one of 822 slots seven minutes apart, from 0 to 5747. The coarse steps let
                // several messages share one time.
                const int minute = int(random.bounded(4 * 24 * 60 / 7)) * 7;
                openim::Message m = text(id, random.bounded(2) ? kMe : kBob, at(minute));
                if (random.bounded(8) == 0)
                    m.contentType = 1501; // a notification: a service line
                list.append(m);
                changed.insert(id);
            } else if (kind < 8) {
                // A new copy of a row: its text, and sometimes its time.
                const qsizetype at = random.bounded(int(list.size()));
                openim::Message& m = list[at];
                m.textElem.emplace().content = QStringLiteral("edit %1").arg(step);
                // About one edit in three also moves the message up to 599 seconds later, which
                // can carry it past its neighbours or into another run.
                if (random.bounded(3) == 0)
                    m.sendTime = m.sendTime.value_or(0) + qint64(random.bounded(600)) * 1000;
                changed.insert(m.clientMsgID.value_or(QString()));
            } else {
                list.removeAt(random.bounded(int(list.size())));
            }
        }
        // Stable, so messages with equal times keep their order from one step to the next instead
        // of swapping without a change.
        std::stable_sort(list.begin(), list.end(), [](const openim::Message& a, const openim::Message& b) {
            return a.sendTime.value_or(0) < b.sendTime.value_or(0);
        });
        model.applyRows(timelineRows(list, context), changed);
        // Stops at the first difference, because later steps build on the model's current state.
        ASSERT_EQ(shapeOfModel(model), shapeOfBuild(list, now)) << "step " << step;
        // The lookup by key must agree with the position of every row after inserts and removals
        // have shifted them.
        for (int i = 0; i < model.rowCount(); ++i)
            ASSERT_EQ(model.indexOf(model.keyAt(i)), i) << "step " << step;
    }
    EXPECT_EQ(resets.count(), 0);
}

TEST(ChatModelTest, ChangesAreSingleRowsAroundTheChangedMessage)
{
    TimelineModel model;
    RowContext context;
    context.myID = kMe;
    context.now = QDateTime(QDate(2026, 12, 16), QTime(18, 0));
    QList<openim::Message> list = {text("a", kBob, at(0)), text("b", kBob, at(1)), text("c", kBob, at(2))};
    model.applyRows(timelineRows(list, context), {});
    ASSERT_EQ(model.rowCount(), 4); // the date row and three messages

    // The spies are created after the first filling, so they see just the changes made below.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // A message of mine between b and c: one insert; b and c change their
    // run flags; a keeps its look and is not touched.
    list.insert(2, text("x", kMe, at(1) + 1000));
    model.applyRows(timelineRows(list, context), {QStringLiteral("x")});
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 3);
    EXPECT_EQ(inserted[0][2].toInt(), 3);
    // A set, so two signals for the same row count once.
    QSet<int> touched;
    for (const auto& args : changed)
        touched.insert(args[0].toModelIndex().row());
    // The rows are now date 0, a 1, b 2, x 3, c 4. b becomes the end of its run and c the start of
    // a new one.
    EXPECT_EQ(touched, QSet<int>({2, 4}));
    EXPECT_EQ(removed.count(), 0);

    // Removing it again: one removal, the neighbours joined again.
    list.removeAt(2);
    model.applyRows(timelineRows(list, context), {});
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 3);
    EXPECT_EQ(resets.count(), 0);
    // With x gone, b in row 2 and c in row 3 are again inside one run of bob's.
    EXPECT_TRUE(model.rowAt(2)->last == false && model.rowAt(3)->first == false);
}

} // namespace
} // namespace kesh::ui::chat::testing
