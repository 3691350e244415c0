/*
 * Holds the ordered key-value map, the type names, and the JSON and debug texts of Value. ValueMap
 * keeps its entries in a sequence and searches it from the front, so keys stay in the order they
 * were first set and a lookup takes longer as the map grows. toJson lets writeJson walk a value
 * recursively into one byte buffer, and debugText reuses it for the kinds it does not word itself.
 */
#include "kesh/runtime/value.h"

#include <QLocale>

#include <cmath>
#include <stdexcept>

namespace kesh::rt {

namespace {
// value() returns a reference, so a missing key needs an object that outlives the call.
const Value kNullValue;
}

ValueMap::ValueMap() = default;
ValueMap::ValueMap(const ValueMap&) = default;
ValueMap::ValueMap(ValueMap&&) noexcept = default;
ValueMap& ValueMap::operator=(const ValueMap&) = default;
ValueMap& ValueMap::operator=(ValueMap&&) noexcept = default;
ValueMap::~ValueMap() = default;

ValueMap::ValueMap(std::initializer_list<Entry> entries)
{
    for (const auto& e : entries)
        set(e.first, e.second);
}

// An existing key keeps its place: setting a, b and then a again leaves the order a, b. The early
// return also keeps keys unique, so remove can stop at its first match.
void ValueMap::set(const QString& key, Value value)
{
    for (auto& e : entries_) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.push_back(Entry{key, std::move(value)});
}

// The pointer leads into entries_, so it must not be used once its entry is removed.
const Value* ValueMap::find(const QString& key) const
{
    for (const auto& e : entries_)
        if (e.first == key)
            return &e.second;
    return nullptr;
}

bool ValueMap::contains(const QString& key) const { return find(key) != nullptr; }

const Value& ValueMap::value(const QString& key) const
{
    const Value* v = find(key);
    return v ? *v : kNullValue;
}

bool ValueMap::remove(const QString& key)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

// Order counts: a map filled as a, b differs from one filled as b, a, even with equal values.
bool operator==(const ValueMap& a, const ValueMap& b) { return a.entries_ == b.entries_; }

const char* typeName(Value::Type type)
{
    switch (type) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return "bool";
    case Value::Type::Int: return "int";
    case Value::Type::Double: return "double";
    case Value::Type::String: return "string";
    case Value::Type::Bytes: return "bytes";
    case Value::Type::List: return "list";
    case Value::Type::Map: return "map";
    }
    return "?";
}

namespace {

void writeJsonString(QByteArray& out, const QString& s)
{
    out += '"';
    const QByteArray utf8 = s.toUtf8();
    for (const char c : utf8) {
        // char may be signed, which would make UTF-8 bytes from 0x80 up negative and send them
        // into the control branch below. As unsigned they are copied unchanged.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void writeJson(QByteArray& out, const Value& v)
{
    switch (v.type()) {
    case Value::Type::Null: out += "null"; break;
    case Value::Type::Bool: out += v.toBool() ? "true" : "false"; break;
    case Value::Type::Int: out += QByteArray::number(v.toInt()); break;
    case Value::Type::Double: {
        const double d = v.toDouble();
        // JSON has no infinity or NaN. The throw leaves out half written, but toJson's buffer is
        // local, so its callers get no partial text.
        if (!std::isfinite(d))
            throw std::invalid_argument("JSON cannot hold a non-finite number");
        out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case Value::Type::String: writeJsonString(out, v.toString()); break;
    case Value::Type::Bytes: {
        out += '[';
        bool first = true;
        for (const char c : v.toBytes()) {
            if (!first)
                out += ',';
            first = false;
            // The cast keeps bytes in 0 to 255, so 0xff is written as 255 and not as -1.
            out += QByteArray::number(static_cast<unsigned char>(c));
        }
        out += ']';
        break;
    }
    case Value::Type::List: {
        out += '[';
        bool first = true;
        for (const Value& item : v.toList()) {
            if (!first)
                out += ',';
            first = false;
            writeJson(out, item);
        }
        out += ']';
        break;
    }
    case Value::Type::Map: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : v.toMap()) {
            if (!first)
                out += ',';
            first = false;
            writeJsonString(out, key);
            out += ':';
            writeJson(out, item);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

QByteArray toJson(const Value& value)
{
    QByteArray out;
    writeJson(out, value);
    return out;
}

QString Value::debugText() const
{
    switch (type()) {
    case Type::Null: return QStringLiteral("null");
    case Type::String: return toString();
    case Type::Bytes: return QStringLiteral("<%1 bytes>").arg(toBytes().size());
    case Type::Double:
        // Infinity and NaN are worded here because toJson would throw on them; finite doubles fall
        // through.
        if (!std::isfinite(toDouble()))
            return QString::number(toDouble());
        [[fallthrough]];
    default: return QString::fromUtf8(toJson(*this));
    }
}

} // namespace kesh::rt
