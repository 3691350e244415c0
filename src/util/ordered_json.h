#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

// JSON written with members in the order they were inserted. QJsonObject sorts
// its keys; where the order of the keys written matters, build with these.
namespace kesh {

class OrderedJsonObject;
class OrderedJsonArray;

// One JSON value: a plain QJsonValue (its objects written in sorted order), or
// an ordered object or array.
class OrderedJsonValue {
public:
    OrderedJsonValue(QJsonValue v = QJsonValue());
    OrderedJsonValue(const QString& text) : OrderedJsonValue(QJsonValue(text)) {}
    OrderedJsonValue(const char* text) : OrderedJsonValue(QJsonValue(QString::fromUtf8(text))) {}
    OrderedJsonValue(bool b) : OrderedJsonValue(QJsonValue(b)) {}
    OrderedJsonValue(int n) : OrderedJsonValue(QJsonValue(n)) {}
    OrderedJsonValue(qint64 n) : OrderedJsonValue(QJsonValue(n)) {}
    OrderedJsonValue(double d) : OrderedJsonValue(QJsonValue(d)) {}
    OrderedJsonValue(const QJsonObject& o) : OrderedJsonValue(QJsonValue(o)) {}
    OrderedJsonValue(const QJsonArray& a) : OrderedJsonValue(QJsonValue(a)) {}
    OrderedJsonValue(OrderedJsonObject o);
    OrderedJsonValue(OrderedJsonArray a);

    void writeTo(QByteArray& out) const;
    QJsonValue toJsonValue() const;

private:
    std::variant<QJsonValue, std::shared_ptr<const OrderedJsonObject>, std::shared_ptr<const OrderedJsonArray>> v_;
};

class OrderedJsonObject {
public:
    OrderedJsonObject() = default;
    OrderedJsonObject(std::initializer_list<std::pair<QString, OrderedJsonValue>> members);

    // Appends the member, or replaces its value in place when the key is present.
    OrderedJsonObject& insert(const QString& key, OrderedJsonValue value);
    bool contains(const QString& key) const;
    qsizetype size() const { return static_cast<qsizetype>(members_.size()); }

    // Compact JSON text.
    QByteArray toJson() const;
    QString toJsonString() const { return QString::fromUtf8(toJson()); }
    QJsonObject toObject() const;
    void writeTo(QByteArray& out) const;

private:
    std::vector<std::pair<QString, OrderedJsonValue>> members_;
};

class OrderedJsonArray {
public:
    OrderedJsonArray() = default;
    OrderedJsonArray(std::initializer_list<OrderedJsonValue> items) : items_(items) {}

    OrderedJsonArray& append(OrderedJsonValue value)
    {
        items_.push_back(std::move(value));
        return *this;
    }
    qsizetype size() const { return static_cast<qsizetype>(items_.size()); }

    QByteArray toJson() const;
    QJsonArray toArray() const;
    void writeTo(QByteArray& out) const;

private:
    std::vector<OrderedJsonValue> items_;
};

// Compact JSON of a plain value, as QJsonDocument writes it (objects sorted).
void writeJsonValue(const QJsonValue& v, QByteArray& out);

} // namespace kesh
