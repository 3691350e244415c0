#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace kesh::im {

// The kind of a "renka.moments" business notice (decoded or JSON text, also
// wrapped as a "detail" text); none for anything else.
std::optional<QString> parseMomentsNotice(const QJsonValue& raw);

} // namespace kesh::im
