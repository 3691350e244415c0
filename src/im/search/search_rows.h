#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "openim/client/message_records.h"
#include "src/api/messages/message_records.h"

namespace kesh::im::search {

// One page of search hits as messages, in the server's order; next is the
// cursor of the following page (0 when there is none).
struct SearchPage {
    QList<openim::Message> messages;
    qint64 next = 0;

    // conv: the conversation the rows belong to; none reads them as group messages.
    static SearchPage fromJson(const QJsonValue& reply, const std::optional<QString>& conv = std::nullopt);
    static SearchPage fromRows(const api::MsgPage& page, const std::optional<QString>& conv = std::nullopt);
};

// The message a search row stands for, or none when the row is of a kind that
// search does not show or its content is not an element object.
std::optional<openim::Message> messageFromRow(const QJsonObject& row, const std::optional<QString>& conv);

} // namespace kesh::im::search
