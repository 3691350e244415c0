#include "src/ui/chat/chat_timeline_rows.h"

#include "src/im/msg/message_texts.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/util/timeline.h"

namespace kesh::ui::chat {

using message::MessageRow;

QList<MessageRow> timelineRows(const QList<openim::Message>& shown, const RowContext& context)
{
    QList<MsgLite> lites;
    lites.reserve(shown.size());
    for (const openim::Message& m : shown) {
        MsgLite lite = im::msg::liteOf(m);
        lite.message = QVariant(); // the rows take the message by position
        lites.append(std::move(lite));
    }
    const QList<TimelineItem> items = buildTimeline(lites, context.myID, context.now);
    QList<MessageRow> rows;
    rows.reserve(items.size());
    qsizetype next = 0;
    for (const TimelineItem& item : items) {
        MessageRow row;
        if (item.kind == ItemKind::date) {
            row.kind = MessageRow::Kind::Date;
            row.text = item.text;
            rows.append(std::move(row));
            continue;
        }
        const openim::Message& m = shown[next];
        const MsgLite& lite = lites[next];
        ++next;
        row.message = m;
        if (item.kind == ItemKind::service) {
            row.kind = MessageRow::Kind::Service;
            rows.append(std::move(row));
            continue;
        }
        const QString id = m.clientMsgID.value_or(QString());
        row.mine = item.mine;
        row.first = item.startsGroup;
        row.last = item.endsGroup;
        row.showName = context.group && !item.mine && item.startsGroup;
        if (row.showName)
            row.nameColor = ChatTimeline::nameColor(m.senderNickname.value_or(QString()));
        if (context.group && context.reads) {
            const auto count = context.reads->counts.constFind(QString::number(m.seq.value_or(0)));
            row.delivery = groupDelivery(lite, context.myID,
                                         count == context.reads->counts.cend() ? std::nullopt
                                                                                : std::optional<qint64>(*count),
                                         context.reads->total);
        } else {
            row.delivery = delivery(lite, context.myID);
        }
        if (context.progress) {
            const auto percent = context.progress->constFind(id);
            if (percent != context.progress->cend() && lite.status == 1)
                row.progress = *percent;
        }
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace kesh::ui::chat
