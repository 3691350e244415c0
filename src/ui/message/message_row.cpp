/*
 * Gives a timeline row its identifier and decides whether two sets of row decorations are equal.
 */
#include "src/ui/message/message_row.h"

namespace kesh::ui::message {

QString MessageRow::id() const { return message.clientMsgID.value_or(QString()); }

bool RowDecor::operator==(const RowDecor& o) const
{
    // The version stands in for the tail's contents, so separately allocated tails can be equal;
    // the bool test keeps a missing tail distinct from one at version 0.
    const quint64 tail = postTail ? postTail->version : 0, otherTail = o.postTail ? o.postTail->version : 0;
    return highlighted == o.highlighted && avatarSlot == o.avatarSlot && avatar == o.avatar && avatarID == o.avatarID &&
           avatarName == o.avatarName && avatarFace == o.avatarFace && asChannel == o.asChannel && name == o.name &&
           forward == o.forward && failure == o.failure && bubbleMax == o.bubbleMax &&
           action == o.action && tapLine == o.tapLine && widgetHeight == o.widgetHeight && bool(postTail) == bool(o.postTail) && tail == otherTail;
}

} // namespace kesh::ui::message
