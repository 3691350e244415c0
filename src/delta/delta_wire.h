#pragma once

#include "src/delta/delta.h"

#include <QJsonValue>

#include <optional>

namespace kesh::delta {

// Largest retain or delete count read from outside data.
inline constexpr qint64 kMaxWireCount = qint64(1) << 31;

// One operation object: an "insert" of a text or an embed object, a "retain"
// or a "delete" of a whole count from 1 to kMaxWireCount, with an optional
// "attributes" object. Anything else gives none.
std::optional<Op> opFromJson(const QJsonObject& o);

// A Delta from a Delta object (its "ops"), a bare list of operation objects,
// or a JSON text of either; elements that are not operations are skipped. Any
// other value, or a text that is not JSON, gives an empty Delta.
Delta deltaFromWire(const QJsonValue& v);

} // namespace kesh::delta
