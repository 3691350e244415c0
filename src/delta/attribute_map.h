#pragma once

#include <QJsonObject>

// Formatting attributes of an operation; a null value removes the attribute.
namespace kesh::delta::attributes {

// b over a; nulls of b stay only when keepNull (composing onto a retain).
QJsonObject compose(const QJsonObject& a, const QJsonObject& b, bool keepNull);
// What turns a into b (removed keys as null).
QJsonObject diff(const QJsonObject& a, const QJsonObject& b);
// What undoes attr applied over base.
QJsonObject invert(const QJsonObject& attr, const QJsonObject& base);
// b after a; with priority, a's keys win.
QJsonObject transform(const QJsonObject& a, const QJsonObject& b, bool priority);

} // namespace kesh::delta::attributes
