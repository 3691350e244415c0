#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

#include "openim/client/message_records.h"

namespace kesh::bots {

// Content type of custom messages.
inline constexpr qint64 kCustomContentType = 110;

// The object of a custom data text: a non-empty text that starts with "{"
// after leading blanks and decodes as a JSON object; none otherwise.
std::optional<QJsonObject> readCustomData(const QString& data);

// The message's customElem "data" when it is a custom message, else empty.
QString customDataOf(const openim::Message& message);

} // namespace kesh::bots
