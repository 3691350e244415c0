#pragma once

#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "tests/support/loopback_http.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <optional>

namespace kesh::test {

// Results of endpoint methods in one comparable text form.
inline QString dump(const QJsonValue& v)
{
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}
inline QString dump(const QJsonObject& v) { return dump(QJsonValue(v)); }
inline QString dump(const QJsonArray& v) { return dump(QJsonValue(v)); }
inline QString dump(const QString& v) { return dump(QJsonValue(v)); }
inline QString dump(bool v) { return v ? "true" : "false"; }
inline QString dump(qint64 v) { return QString::number(v); }
inline QString dump(int v) { return QString::number(v); }
inline QString dump(const std::optional<QDateTime>& t) { return t ? dump(t->toUTC().toString(Qt::ISODateWithMs)) : "none"; }
inline QString dump(const QVariantMap& v) { return dump(QJsonObject::fromVariantMap(v)); }
template <typename V>
QString dump(const QHash<QString, V>& h)
{
    QStringList keys = h.keys();
    std::sort(keys.begin(), keys.end());
    QStringList parts;
    for (const QString& k : keys)
        parts << k + "=" + dump(h.value(k));
    return "{" + parts.join(",") + "}";
}
template <typename T>
QString dump(const QList<T>& list)
{
    QStringList parts;
    for (const T& e : list)
        parts << dump(e);
    return "[" + parts.join(",") + "]";
}
template <typename T>
QString dump(const std::optional<T>& v)
{
    return v ? dump(*v) : QStringLiteral("none");
}
inline QString dump(std::monostate) { return "done"; }

// One endpoint call with the request it must send and the reply it gets.
struct EndpointCase {
    QString name;
    std::function<QCoro::Task<QString>(kesh::api::BizApi&)> call;
    QByteArray requestLine;        // "GET /biz/..."
    std::optional<QJsonValue> body; // none: no body at all
    CannedReply reply;
    QString expected; // dump of the result, or "BizException <status>" / "ReplyShapeError"
    QList<std::pair<QByteArray, std::optional<QByteArray>>> headers = {}; // none: must be absent
};

template <typename T>
QCoro::Task<QString> described(QCoro::Task<T> task)
{
    const T value = co_await std::move(task);
    co_return dump(value);
}

inline QCoro::Task<QString> describedVoid(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return QStringLiteral("done");
}

// Runs each case against the fixture; failures name the case.
void runEndpointCases(const QList<EndpointCase>& cases);

// A 200 answer with a JSON body.
inline CannedReply ok(const QByteArray& json) { return {200, "application/json", json}; }

} // namespace kesh::test
