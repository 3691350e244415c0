#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <variant>
#include <vector>

#include "kesh/runtime/export.h"

namespace kesh::rt {

class Value;
using ValueList = std::vector<Value>;

// A map with text keys that keeps insertion order; setting an existing key
// replaces its value in place.
class KESH_RUNTIME_API ValueMap {
public:
    struct Entry;

    // Out of line: Entry is complete only after Value.
    ValueMap();
    ValueMap(std::initializer_list<Entry> entries);
    ValueMap(const ValueMap&);
    ValueMap(ValueMap&&) noexcept;
    ValueMap& operator=(const ValueMap&);
    ValueMap& operator=(ValueMap&&) noexcept;
    ~ValueMap();

    void set(const QString& key, Value value);
    bool contains(const QString& key) const;
    // The value stored under key, or a null value.
    const Value& value(const QString& key) const;
    const Value* find(const QString& key) const;
    bool remove(const QString& key);

    qsizetype size() const;
    bool isEmpty() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    friend KESH_RUNTIME_API bool operator==(const ValueMap& a, const ValueMap& b);

private:
    std::vector<Entry> entries_;
};

// A value of the standard message codec.
class KESH_RUNTIME_API Value {
public:
    enum class Type { Null, Bool, Int, Double, String, Bytes, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(qint64(i)) {}
    Value(long i) : v_(qint64(i)) {}
    Value(long long i) : v_(qint64(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(QString::fromUtf8(s)) {}
    Value(QString s) : v_(std::move(s)) {}
    Value(QByteArray b) : v_(std::move(b)) {}
    Value(ValueList l) : v_(std::move(l)) {}
    Value(ValueMap m) : v_(std::move(m)) {}

    Type type() const { return Type(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }

    // Typed access; a value of another type throws std::bad_variant_access.
    bool toBool() const { return std::get<bool>(v_); }
    qint64 toInt() const { return std::get<qint64>(v_); }
    double toDouble() const { return std::get<double>(v_); }
    const QString& toString() const { return std::get<QString>(v_); }
    const QByteArray& toBytes() const { return std::get<QByteArray>(v_); }
    const ValueList& toList() const { return std::get<ValueList>(v_); }
    const ValueMap& toMap() const { return std::get<ValueMap>(v_); }
    ValueList& list() { return std::get<ValueList>(v_); }
    ValueMap& map() { return std::get<ValueMap>(v_); }

    // Human-readable form for messages and logs (not JSON).
    QString debugText() const;

    friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

private:
    std::variant<std::monostate, bool, qint64, double, QString, QByteArray, ValueList, ValueMap> v_;
};

struct ValueMap::Entry {
    QString first;
    Value second;
    friend bool operator==(const Entry& a, const Entry& b) = default;
};

inline qsizetype ValueMap::size() const { return qsizetype(entries_.size()); }
inline bool ValueMap::isEmpty() const { return entries_.empty(); }
inline std::vector<ValueMap::Entry>::const_iterator ValueMap::begin() const { return entries_.begin(); }
inline std::vector<ValueMap::Entry>::const_iterator ValueMap::end() const { return entries_.end(); }

KESH_RUNTIME_API const char* typeName(Value::Type type);

// JSON text of a value with map keys in insertion order. Bytes are written as a
// list of numbers; a non-finite double throws std::invalid_argument.
KESH_RUNTIME_API QByteArray toJson(const Value& value);

} // namespace kesh::rt
