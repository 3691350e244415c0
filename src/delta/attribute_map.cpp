/*
 * Combines attribute objects key by key for Delta's operations, without looking inside nested
 * values. Null stands for removing a key, so the functions differ mainly in when a null is kept,
 * dropped or produced. The inputs are left unchanged.
 */
#include "src/delta/attribute_map.h"

namespace kesh::delta::attributes {

QJsonObject compose(const QJsonObject& a, const QJsonObject& b, bool keepNull)
{
    QJsonObject out;
    for (auto it = b.begin(); it != b.end(); ++it) {
        // Over a retain the null must survive, since it still has to clear the attribute in the
        // text beneath. Over an insert there is nothing beneath, so the key just disappears.
        if (keepNull || !it.value().isNull())
            out.insert(it.key(), it.value());
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
        // A key that b sets to null counts as present, so the old value does not come back.
        if (!b.contains(it.key()))
            out.insert(it.key(), it.value());
    }
    return out;
}

QJsonObject diff(const QJsonObject& a, const QJsonObject& b)
{
    QJsonObject out;
    for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.constFind(it.key());
        // Going from {bold: true} to {italic: true} gives {bold: null, italic: true}.
        if (other == b.constEnd())
            out.insert(it.key(), QJsonValue::Null);
        else if (QJsonValue(other.value()) != QJsonValue(it.value()))
            out.insert(it.key(), other.value());
    }
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (!a.contains(it.key()))
            out.insert(it.key(), it.value());
    }
    return out;
}

QJsonObject invert(const QJsonObject& attr, const QJsonObject& base)
{
    QJsonObject out;
    for (auto it = base.begin(); it != base.end(); ++it) {
        const auto a = attr.constFind(it.key());
        // A key that attr set to the value it already had needs no undoing.
        if (a != attr.constEnd() && QJsonValue(a.value()) != QJsonValue(it.value()))
            out.insert(it.key(), it.value());
    }
    for (auto it = attr.begin(); it != attr.end(); ++it) {
        if (!base.contains(it.key()))
            out.insert(it.key(), QJsonValue::Null);
    }
    return out;
}

QJsonObject transform(const QJsonObject& a, const QJsonObject& b, bool priority)
{
    if (!priority)
        return b;
    QJsonObject out;
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (!a.contains(it.key()))
            out.insert(it.key(), it.value());
    }
    return out;
}

} // namespace kesh::delta::attributes
