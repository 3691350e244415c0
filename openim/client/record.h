#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "kesh/runtime/value.h"

// Records of the OpenIM client API: plain structs whose fields are all
// optional (a field is missing until the JSON holds it), read from JSON that may
// lack any field or hold one of another type (such a member is kept aside and
// written back unchanged), and written as JSON with the fields in declaration
// order followed by the members no field holds.
namespace openim {

using kesh::rt::Value;
using kesh::rt::ValueList;
using kesh::rt::ValueMap;

// A nullable record field with value semantics; unlike std::optional it may
// name a record that is not complete yet (messages quote messages).
template <typename T> class Opt {
public:
    Opt() = default;
    Opt(std::nullopt_t) {}
    Opt(const T& value) : p_(std::make_unique<T>(value)) {}
    Opt(T&& value) : p_(std::make_unique<T>(std::move(value))) {}
    Opt(const Opt& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    Opt(Opt&&) noexcept = default;
    Opt& operator=(const Opt& other)
    {
        if (this != &other)
            p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
        return *this;
    }
    Opt& operator=(Opt&&) noexcept = default;
    Opt& operator=(std::nullopt_t)
    {
        p_.reset();
        return *this;
    }
    ~Opt() = default;

    bool has_value() const { return bool(p_); }
    explicit operator bool() const { return bool(p_); }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T& emplace() { return *(p_ = std::make_unique<T>()); }
    void reset() { p_.reset(); }
    // The record, or an empty one when missing.
    T value_or_empty() const { return p_ ? *p_ : T(); }

    friend bool operator==(const Opt& a, const Opt& b)
    {
        if (!a.p_ || !b.p_)
            return !a.p_ == !b.p_;
        return *a.p_ == *b.p_;
    }

private:
    std::unique_ptr<T> p_;
};

// Field types.
using Text = std::optional<QString>;
using Int = std::optional<qint64>;
using Bool = std::optional<bool>;
using Real = std::optional<double>;
template <typename T> using List = std::optional<QList<T>>;
template <typename R> using Rec = Opt<R>;

// JSON and the runtime's values.
Value fromJsonValue(const QJsonValue& json);
QJsonValue toJsonValue(const Value& value);
// The text's JSON value, or null when it is not JSON.
Value parseJson(QByteArrayView text);
inline Value parseJson(const QString& text) { return parseJson(QByteArrayView(text.toUtf8())); }
inline Value parseJson(const QByteArray& text) { return parseJson(QByteArrayView(text)); }
inline Value parseJson(const char* text) { return parseJson(QByteArrayView(text)); }

template <typename R>
concept RecordType = requires(const Value& v, const R& r) {
    { R::fromValue(v) } -> std::same_as<R>;
    { r.toValue() } -> std::same_as<ValueMap>;
};

// Reading and writing one field or list element. read gives false when the
// value has another type (the field then stays missing).
template <typename T> struct FieldIO;

template <> struct FieldIO<QString> {
    static bool read(const Value& v, QString& out);
    static Value write(const QString& v) { return v; }
};
template <> struct FieldIO<qint64> {
    static bool read(const Value& v, qint64& out);
    static Value write(qint64 v) { return v; }
};
template <> struct FieldIO<bool> {
    static bool read(const Value& v, bool& out);
    static Value write(bool v) { return v; }
};
template <> struct FieldIO<double> {
    static bool read(const Value& v, double& out);
    static Value write(double v) { return v; }
};
template <RecordType R> struct FieldIO<R> {
    static bool read(const Value& v, R& out)
    {
        if (v.isMap()) {
            out = R::fromValue(v);
            return true;
        }
        if (v.isString()) { // a record sent as its JSON text
            const Value decoded = parseJson(v.toString());
            if (decoded.isMap()) {
                out = R::fromValue(decoded);
                return true;
            }
        }
        return false;
    }
    static Value write(const R& v) { return v.toValue(); }
};
template <typename T> struct FieldIO<std::optional<T>> {
    static bool read(const Value& v, std::optional<T>& out)
    {
        T value{};
        if (!FieldIO<T>::read(v, value))
            return false;
        out = std::move(value);
        return true;
    }
    static bool present(const std::optional<T>& v) { return v.has_value(); }
    static Value write(const std::optional<T>& v) { return FieldIO<T>::write(*v); }
};
template <typename R> struct FieldIO<Opt<R>> {
    static bool read(const Value& v, Opt<R>& out)
    {
        R value;
        if (!FieldIO<R>::read(v, value))
            return false;
        out = std::move(value);
        return true;
    }
    static bool present(const Opt<R>& v) { return v.has_value(); }
    static Value write(const Opt<R>& v) { return FieldIO<R>::write(*v); }
};
template <typename T> struct FieldIO<QList<T>> {
    // A list (or its JSON text); elements of another type are left out.
    static bool read(const Value& v, QList<T>& out)
    {
        const Value decoded = v.isString() ? parseJson(v.toString()) : Value();
        const Value& list = v.isString() ? decoded : v;
        if (!list.isList())
            return false;
        out.clear();
        for (const Value& item : list.toList()) {
            T element{};
            if (FieldIO<T>::read(item, element))
                out.push_back(std::move(element));
        }
        return true;
    }
    static Value write(const QList<T>& v)
    {
        ValueList list;
        list.reserve(std::size_t(v.size()));
        for (const T& item : v)
            list.push_back(FieldIO<T>::write(item));
        return list;
    }
};

// Parses a result of the core: a record from a map or a JSON text; a list of
// records from a list or a JSON text (other items are left out).
template <RecordType R> R recordFrom(const Value& value)
{
    R record;
    FieldIO<R>::read(value, record);
    return record;
}
template <typename T> QList<T> listFrom(const Value& value)
{
    QList<T> list;
    FieldIO<QList<T>>::read(value, list);
    return list;
}
template <typename T> ValueList toValueList(const QList<T>& list) { return FieldIO<QList<T>>::write(list).toList(); }

namespace detail {
template <typename R> using Reader = bool (*)(R&, const Value&);
} // namespace detail

} // namespace openim

// Declares a record from its field list: FIELDS(F) expands F(type, name) per field.
#define OPENIM_RECORD_FIELD_DECL(type, name) type name;
#define OPENIM_DECLARE_RECORD(Name, FIELDS)                                                                    \
    struct Name {                                                                                              \
        FIELDS(OPENIM_RECORD_FIELD_DECL)                                                                       \
        /* Members of the JSON object that no field holds (or that had another type). */                      \
        ::openim::ValueMap extra;                                                                              \
                                                                                                               \
        static Name fromValue(const ::openim::Value& value);                                                   \
        static Name fromJson(const QJsonObject& object) { return fromValue(::openim::fromJsonValue(object)); } \
        static Name fromJsonText(QByteArrayView text) { return fromValue(::openim::parseJson(text)); }         \
        static Name fromJsonText(const QString& text) { return fromValue(::openim::parseJson(text)); }         \
        static Name fromJsonText(const QByteArray& text) { return fromValue(::openim::parseJson(text)); }      \
        static Name fromJsonText(const char* text) { return fromValue(::openim::parseJson(text)); }            \
        ::openim::ValueMap toValue() const;                                                                    \
        QJsonObject toJson() const { return ::openim::toJsonValue(toValue()).toObject(); }                     \
        QByteArray toJsonText() const { return ::kesh::rt::toJson(toValue()); }                                \
        friend bool operator==(const Name&, const Name&) = default;                                            \
    };

// Defines the reading and writing of a declared record (in one .cpp file).
#define OPENIM_RECORD_FIELD_READER(type, name)                                                                 \
    readers.insert(QStringLiteral(#name), [](Self& r, const ::openim::Value& v) {                              \
        return ::openim::FieldIO<type>::read(v, r.name);                                                       \
    });
#define OPENIM_RECORD_FIELD_WRITE(type, name)                                                                  \
    if (::openim::FieldIO<type>::present(name))                                                                \
        out.set(QStringLiteral(#name), ::openim::FieldIO<type>::write(name));                                  \
    else if (const ::openim::Value* raw = extra.find(QStringLiteral(#name)))                                   \
        out.set(QStringLiteral(#name), *raw);
#define OPENIM_DEFINE_RECORD(Name, FIELDS)                                                                     \
    Name Name::fromValue(const ::openim::Value& value)                                                         \
    {                                                                                                          \
        using Self = Name;                                                                                     \
        static const QHash<QString, ::openim::detail::Reader<Name>> readers = [] {                              \
            QHash<QString, ::openim::detail::Reader<Name>> readers;                                            \
            FIELDS(OPENIM_RECORD_FIELD_READER)                                                                 \
            return readers;                                                                                    \
        }();                                                                                                   \
        Name r;                                                                                                \
        if (!value.isMap())                                                                                    \
            return r;                                                                                          \
        for (const auto& [key, item] : value.toMap()) {                                                        \
            const auto reader = readers.value(key);                                                            \
            if (!reader || !reader(r, item))                                                                   \
                r.extra.set(key, item);                                                                        \
        }                                                                                                      \
        return r;                                                                                              \
    }                                                                                                          \
    ::openim::ValueMap Name::toValue() const                                                                   \
    {                                                                                                          \
        ::openim::ValueMap out;                                                                                \
        FIELDS(OPENIM_RECORD_FIELD_WRITE)                                                                      \
        for (const auto& [key, item] : extra)                                                                  \
            if (!out.contains(key))                                                                            \
                out.set(key, item);                                                                            \
        return out;                                                                                            \
    }
