/*
 * Serialises a JSON tree whose objects keep their members in insertion order. The writeTo methods
 * of values, objects and arrays call one another down the tree and append to a single byte array,
 * which toJson creates. Plain Qt values end that recursion in writeJsonValue. toObject and toArray
 * walk the same tree to build Qt containers, and there the insertion order of the keys is lost.
 */
#include "src/util/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kesh {

void writeJsonValue(const QJsonValue& v, QByteArray& out)
{
    switch (v.type()) {
    case QJsonValue::Object:
        out += QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        return;
    case QJsonValue::Array:
        out += QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
        return;
    // JSON has no undefined, so null is written; writing nothing would leave a key with no value
    // after its colon.
    case QJsonValue::Undefined:
        out += "null";
        return;
    default: {
        // Scalars are written through a one-element array to keep Qt's number and escape forms.
        const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        // Cuts off the two brackets: the number 5 is wrapped as [5], three bytes, and the one byte
        // from index 1 is kept.
        out += QByteArrayView(wrapped).sliced(1, wrapped.size() - 2);
    }
    }
}

OrderedJsonValue::OrderedJsonValue(QJsonValue v) : v_(std::move(v)) {}
// The subtree is held as shared and const, so copying a value shares it instead of copying it, and
// nothing can change it through one of the copies.
OrderedJsonValue::OrderedJsonValue(OrderedJsonObject o) : v_(std::make_shared<const OrderedJsonObject>(std::move(o))) {}
OrderedJsonValue::OrderedJsonValue(OrderedJsonArray a) : v_(std::make_shared<const OrderedJsonArray>(std::move(a))) {}

void OrderedJsonValue::writeTo(QByteArray& out) const
{
    if (const auto* plain = std::get_if<QJsonValue>(&v_))
        writeJsonValue(*plain, out);
    else if (const auto* obj = std::get_if<std::shared_ptr<const OrderedJsonObject>>(&v_))
        (*obj)->writeTo(out);
    else
        std::get<std::shared_ptr<const OrderedJsonArray>>(v_)->writeTo(out);
}

QJsonValue OrderedJsonValue::toJsonValue() const
{
    if (const auto* plain = std::get_if<QJsonValue>(&v_))
        return *plain;
    if (const auto* obj = std::get_if<std::shared_ptr<const OrderedJsonObject>>(&v_))
        return (*obj)->toObject();
    return std::get<std::shared_ptr<const OrderedJsonArray>>(v_)->toArray();
}

OrderedJsonObject::OrderedJsonObject(std::initializer_list<std::pair<QString, OrderedJsonValue>> members)
{
    // Going through insert keeps keys unique here too: a:1, b:2, a:3 ends as a:3, b:2.
    for (const auto& [key, value] : members)
        insert(key, value);
}

OrderedJsonObject& OrderedJsonObject::insert(const QString& key, OrderedJsonValue value)
{
    // A linear search, so building an object costs time quadratic in its size. It is what keeps a
    // key from being written twice, since writeTo does no check.
    for (auto& member : members_) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    members_.emplace_back(key, std::move(value));
    return *this;
}

bool OrderedJsonObject::contains(const QString& key) const
{
    for (const auto& member : members_)
        if (member.first == key)
            return true;
    return false;
}

void OrderedJsonObject::writeTo(QByteArray& out) const
{
    out += '{';
    bool first = true;
    for (const auto& [key, value] : members_) {
        if (!first)
            out += ',';
        first = false;
        // The key takes the scalar path so that quotes and control characters in it are escaped.
        writeJsonValue(QJsonValue(key), out);
        out += ':';
        value.writeTo(out);
    }
    out += '}';
}

QByteArray OrderedJsonObject::toJson() const
{
    QByteArray out;
    writeTo(out);
    return out;
}

QJsonObject OrderedJsonObject::toObject() const
{
    QJsonObject o;
    for (const auto& [key, value] : members_)
        o.insert(key, value.toJsonValue());
    return o;
}

void OrderedJsonArray::writeTo(QByteArray& out) const
{
    out += '[';
    bool first = true;
    for (const auto& item : items_) {
        if (!first)
            out += ',';
        first = false;
        item.writeTo(out);
    }
    out += ']';
}

QByteArray OrderedJsonArray::toJson() const
{
    QByteArray out;
    writeTo(out);
    return out;
}

QJsonArray OrderedJsonArray::toArray() const
{
    QJsonArray a;
    for (const auto& item : items_)
        a.append(item.toJsonValue());
    return a;
}

} // namespace kesh
