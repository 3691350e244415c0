/*
 * Turns messages into the rows of the timeline model and keeps that model in step with the list.
 * timelineRows() has buildTimeline() work out date items, service lines and groups, then fills
 * each row from the message at the same position. TimelineRowsSync rebuilds everything in
 * drawAll(), or has drawChanged() splice in short runs around the changed messages through
 * drawRun(). drawAll() must have run first, because it records the day that drawChanged() compares
 * with.
 */
#include "src/ui/chat/chat_timeline_rows.h"

#include <algorithm>

#include "src/im/msg/message_texts.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_rows.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/message/timeline_model.h"
#include "src/util/timeline.h"

namespace kesh::ui::chat {

using message::MessageRow;

namespace {

QString rowId(const openim::Message& m) { return m.clientMsgID.value_or(QString()); }

} // namespace

QList<MessageRow> timelineRows(const QList<openim::Message>& shown, const RowContext& context)
{
    // The pointers refer to the caller's list, which stays alive for the call; the rows take their
    // own copies of the messages.
    QList<const openim::Message*> pointers;
    pointers.reserve(shown.size());
    for (const openim::Message& m : shown)
        pointers.append(&m);
    return timelineRows(pointers, context);
}

QList<MessageRow> timelineRows(const QList<const openim::Message*>& shown, const RowContext& context,
                               const openim::Message* before, const openim::Message* after)
{
    QList<MsgLite> lites;
    lites.reserve(shown.size());
    for (const openim::Message* m : shown)
        lites.append(im::msg::liteOf(*m, false)); // the rows take the message by position
    const std::optional<MsgLite> liteBefore =
        before ? std::optional<MsgLite>(im::msg::liteOf(*before, false)) : std::nullopt;
    const std::optional<MsgLite> liteAfter =
        after ? std::optional<MsgLite>(im::msg::liteOf(*after, false)) : std::nullopt;
    // The two outer messages only tell whether a group or a day continues over the edge; they get
    // no rows of their own.
    const QList<TimelineItem> items = buildTimeline(lites, context.myID, context.now,
                                                    liteBefore ? &*liteBefore : nullptr,
                                                    liteAfter ? &*liteAfter : nullptr);
    QList<MessageRow> rows;
    rows.reserve(items.size());
    // Counts messages, not items: for date, A, B, date, C it is 0, 1 and 2 at the three messages.
    // This relies on one item other than a date for each message, in the same order.
    qsizetype next = 0;
    for (const TimelineItem& item : items) {
        MessageRow row;
        if (item.kind == ItemKind::date) {
            row.kind = MessageRow::Kind::Date;
            row.text = item.text;
            rows.append(std::move(row));
            continue;
        }
        const openim::Message& m = *shown[next];
        const MsgLite& lite = lites[next];
        ++next;
        row.message = m;
        // A service line needs only its message, so the group flags, delivery mark and progress
        // keep their defaults.
        if (item.kind == ItemKind::service) {
            row.kind = MessageRow::Kind::Service;
            rows.append(std::move(row));
            continue;
        }
        row.mine = item.mine;
        row.first = item.startsGroup;
        row.last = item.endsGroup;
        // In a group the name stands once, above the first message of another sender's run.
        row.showName = context.group && !item.mine && item.startsGroup;
        if (row.showName)
            row.nameColor = ChatTimeline::nameColor(m.senderNickname.value_or(QString()));
        if (context.group && context.reads) {
            // The counts are keyed by the sequence number written as text. An absent entry is
            // passed on as unknown, which is not the same as a count of 0.
            const auto count = context.reads->counts.constFind(QString::number(m.seq.value_or(0)));
            row.delivery = groupDelivery(lite, context.myID,
                                         count == context.reads->counts.cend() ? std::nullopt
                                                                                : std::optional<qint64>(*count),
                                         context.reads->total);
        } else {
            row.delivery = delivery(lite, context.myID);
        }
        if (context.progress) {
            // A percentage left over from an earlier state is ignored unless the message has
            // status 1.
            const auto percent = context.progress->constFind(rowId(m));
            if (percent != context.progress->cend() && lite.status == 1)
                row.progress = *percent;
        }
        rows.append(std::move(row));
    }
    // Done last, because the decorations work on the finished list of rows; for a spliced run that
    // is only the run.
    if (context.page)
        if (const ChatRows* decor = ChatRows::find(*context.page))
            decor->decorate(rows);
    return rows;
}

void TimelineRowsSync::drawAll(const ChatPageState& page, const RowContext& context, const QSet<QString>& changed)
{
    // Points into page.messages, which must not change until the rows are built.
    QList<const openim::Message*> shown;
    shown.reserve(page.messages.size());
    for (const openim::Message& m : page.messages)
        if (page.timeline().isShown(m))
            shown.append(&m);
    // The date items are named relative to this day, so drawChanged() refuses to splice once the
    // day is another one.
    builtOn_ = context.now.date();
    model_.applyRows(timelineRows(shown, context), changed);
}

bool TimelineRowsSync::drawChanged(const ChatPageState& page, const RowContext& context, const QSet<QString>& changed,
                                   qsizetype front)
{
    if (changed.isEmpty())
        return true;
    const QList<openim::Message>& list = page.messages;
    const qsizetype n = list.size();
    // With no messages or no rows there is nothing to splice next to, so the caller has to draw
    // everything.
    if (builtOn_ != context.now.date() || n == 0 || model_.rowCount() == 0)
        return false;

    // Where the changed messages are: the first front ones when they are all
    // of them, else found in the whole list.
    QList<qsizetype> at;
    // Spares a scan of the whole list after a page of history was put in front. The front messages
    // are then all taken, but a single changed id outside them leads to the full search below.
    if (front > 0 && front <= n && changed.size() <= front) {
        QSet<QString> ids;
        ids.reserve(front);
        for (qsizetype i = 0; i < front; ++i)
            ids.insert(rowId(list[i]));
        if (std::all_of(changed.cbegin(), changed.cend(), [&ids](const QString& id) { return ids.contains(id); }))
            for (qsizetype i = 0; i < front; ++i)
                at.append(i);
    }
    if (at.isEmpty()) {
        for (qsizetype i = 0; i < n; ++i)
            if (changed.contains(rowId(list[i])))
                at.append(i);
        // A changed row that left the list is not spliced out here.
        if (at.size() < changed.size())
            for (const QString& id : changed)
                if (model_.indexOf(id) >= 0 && page.timeline().indexOf(id) < 0)
                    return false;
        // The changed ids left at this point are in neither the list nor the model, so there is
        // nothing to draw.
        if (at.isEmpty())
            return true;
    }

    // Runs of changed messages with at least two unchanged shown ones between
    // them are drawn apart, the last first, so that each leaves the model's
    // rows above it where they are.
    const auto unchangedAt = [&](qsizetype i) {
        return page.timeline().isShown(list[i]) && !changed.contains(rowId(list[i]));
    };
    // Two are needed because drawRun() takes one unchanged message on each side. With changes at 3
    // and 6 and shown, unchanged rows between, the runs are 2 to 4 and 5 to 7; with changes at 3
    // and 5 both would claim 4, so they form one run.
    const auto apart = [&](qsizetype a, qsizetype b) {
        int unchanged = 0;
        for (qsizetype i = a + 1; i < b && unchanged < 2; ++i)
            unchanged += unchangedAt(i) ? 1 : 0;
        return unchanged >= 2;
    };
    // Works from the end of the list, growing each run towards the front while its changes are not
    // apart.
    for (qsizetype end = at.size(); end > 0;) {
        qsizetype begin = end - 1;
        while (begin > 0 && !apart(at[begin - 1], at[begin]))
            --begin;
        if (!drawRun(page, context, changed, at[begin], at[end - 1]))
            return false;
        end = begin;
    }
    return true;
}

bool TimelineRowsSync::drawRun(const ChatPageState& page, const RowContext& context, const QSet<QString>& changed,
                               qsizetype lo, qsizetype hi)
{
    const QList<openim::Message>& list = page.messages;
    const qsizetype n = list.size();
    // The run to build: from the nearest shown, unchanged message before the
    // changed ones to the nearest after them; the messages around the run.
    const auto shownAt = [&](qsizetype i) { return page.timeline().isShown(list[i]); };
    const auto unchangedAt = [&](qsizetype i) { return shownAt(i) && !changed.contains(rowId(list[i])); };
    // The unchanged neighbour is built again too, since its group flags or a date item beside it
    // may depend on the changed message. A result of -1, or n on the other side, means there is
    // none.
    qsizetype from = lo - 1;
    while (from >= 0 && !unchangedAt(from))
        --from;
    qsizetype to = hi + 1;
    while (to < n && !unchangedAt(to))
        ++to;
    // The next shown message outside the run only gives context, and its row stays untouched.
    qsizetype before = from - 1;
    while (before >= 0 && !shownAt(before))
        --before;
    qsizetype after = to + 1;
    while (to < n && after < n && !shownAt(after))
        ++after;

    // The model's rows that the run replaces: after the row of the message
    // before it, through the row of its last message.
    const int first = before >= 0 ? model_.indexOf(rowId(list[before])) + 1 : 0;
    // One past the last replaced row; without an unchanged message after the run, the span reaches
    // the end of the model.
    const int last = to < n ? model_.indexOf(rowId(list[to])) + 1 : model_.rowCount();
    if ((first <= 0 && before >= 0) || last <= 0 || last < first)
        return false;
    QList<const openim::Message*> run;
    // Clamped because from may be -1 and to may be n.
    for (qsizetype i = std::max<qsizetype>(from, 0); i <= std::min(to, n - 1); ++i) {
        if (changed.contains(rowId(list[i]))) {
            // A changed row drawn elsewhere before (it moved) is not spliced here.
            const int was = model_.indexOf(rowId(list[i]));
            // Its old row lies outside the replaced span and would stay there as a duplicate; a
            // row not in the model yet is fine.
            if (was >= 0 && (was < first || was >= last))
                return false;
        }
        if (shownAt(i))
            run.append(&list[i]);
    }
    return model_.applyRange(first, last,
                             timelineRows(run, context, before >= 0 ? &list[before] : nullptr,
                                          to < n && after < n ? &list[after] : nullptr),
                             changed);
}

} // namespace kesh::ui::chat
