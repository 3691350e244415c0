/*
 * Holds the defaults of MessageKind, so that a kind has to define only its name, what it takes and
 * its layout, and chooses the kind for a row. kindOf asks the table in order and stops at the
 * first that takes the row, so the order settles which of two matching kinds draws it.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include "src/im/msg/message_kinds.h"
#include "src/im/msg/message_texts.h"

namespace kesh::ui::message {

void MessageKind::paint(QPainter&, const Piece&, const KindPaint&) const {}

void MessageKind::tap(const KindTap&) const {}

bool MessageKind::answersTap(const Hit&) const { return true; }

QString MessageKind::toolTip(const Hit&) const { return {}; }

bool MessageKind::secondaryClick(const Hit&, QWidget*) const { return false; }

bool MessageKind::selectable(const MessageRow&) const { return true; }

qreal MessageKind::widthUnder(const MessageRow&, const LayoutEnv&) const { return 0; }

qreal MessageKind::layoutUnder(RowLayout&, const KindInput&, const QRectF&) const { return 0; }

QString MessageKind::summary(const MessageRow& row, const QString& selfID) const
{
    return im::msg::summaryOf(row.message, kinds::selfOrNone(selfID));
}

QString MessageKind::accessibleText(const MessageRow& row, const QString& selfID) const
{
    im::msg::SummaryOptions options;
    options.hideBurn = false;
    return im::msg::summaryOf(row.message, kinds::selfOrNone(selfID), options);
}

const MessageKind& kindOf(const MessageRow& row)
{
    const QList<const MessageKind*>& kinds = messageKinds();
    for (const MessageKind* kind : kinds)
        if (kind->takes(row))
            return *kind;
    // Reached only when no kind took the row; needs a table that is not empty.
    return *kinds.last();
}

bool isLine(const MessageRow& row)
{
    // The content type is read only for message rows; a missing one counts as 0.
    return row.kind != MessageRow::Kind::Message || im::msg::isNotificationKind(row.message.contentType.value_or(0));
}

} // namespace kesh::ui::message
