/*
 * Reads operations from untyped JSON into a Delta. Each accepted object becomes an Op and goes
 * through push, so the result is normalised even when the input is not. A bad element is dropped
 * without failing the rest.
 */
#include "src/delta/delta_wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace kesh::delta {
namespace {

std::optional<qint64> countOf(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is checked before the cast, because converting a double that does not fit qint64
    // is undefined.
    if (!std::isfinite(d) || d < 1 || d > double(kMaxWireCount))
        return std::nullopt;
    return qint64(d);
}

Delta fromOps(const QJsonArray& ops)
{
    Delta out;
    for (const QJsonValue& e : ops) {
        if (!e.isObject())
            continue;
        if (const std::optional<Op> op = opFromJson(e.toObject()))
            out.push(*op);
    }
    return out;
}

} // namespace

std::optional<Op> opFromJson(const QJsonObject& o)
{
    const QJsonValue attrsValue = o.value(QLatin1String("attributes"));
    const QJsonObject attrs = attrsValue.isObject() ? attrsValue.toObject() : QJsonObject();
    const QJsonValue ins = o.value(QLatin1String("insert"));
    if (ins.isString()) {
        if (ins.toString().isEmpty())
            return std::nullopt;
        return Op::insertText(ins.toString(), attrs);
    }
    if (ins.isObject())
        return Op::insertEmbed(ins.toObject(), attrs);
    // An insert of another type, null included, rejects the object: {"insert": 5, "retain": 3}
    // gives none, not a retain.
    if (!ins.isUndefined())
        return std::nullopt;
    if (o.contains(QLatin1String("retain"))) {
        if (const auto n = countOf(o.value(QLatin1String("retain"))))
            return Op::retainOp(*n, attrs);
        return std::nullopt;
    }
    // A missing key reads as undefined, which countOf refuses.
    if (const auto n = countOf(o.value(QLatin1String("delete"))))
        return Op::deleteOp(*n);
    return std::nullopt;
}

Delta deltaFromWire(const QJsonValue& v)
{
    if (v.isString()) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8(), &err);
        if (err.error != QJsonParseError::NoError)
            return {};
        if (doc.isArray())
            return fromOps(doc.array());
        // Recurses one level at most, since the parsed value is now an object and not a text.
        if (doc.isObject())
            return deltaFromWire(doc.object());
        return {};
    }
    if (v.isArray())
        return fromOps(v.toArray());
    if (v.isObject()) {
        const QJsonValue ops = v.toObject().value(QLatin1String("ops"));
        return ops.isArray() ? fromOps(ops.toArray()) : Delta();
    }
    return {};
}

} // namespace kesh::delta
