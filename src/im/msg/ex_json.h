#pragma once

#include <QJsonObject>
#include <QString>

// The message extension JSON ("ex"): one JSON object as text, shared by
// several features, each owning its own fields.
namespace kesh::im::msg {

// The object of an ex text; a missing or blank text, text that is not JSON and
// JSON that is not an object all read as the empty object.
QJsonObject readEx(const QString& ex);
// Compact JSON text of the object.
QString writeEx(const QJsonObject& ex);
// ex with one field set (or removed when value is undefined), other fields kept.
QString withExField(const QString& ex, const QString& key, const QJsonValue& value);

} // namespace kesh::im::msg
