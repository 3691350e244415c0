#pragma once

#include "openim/core/api_client.h"
#include "openim/core/sdk.h"

#include <QJsonArray>

#include <functional>

namespace openim {

// Forwards one request to the server and answers with pick(data) as JSON text.
using Pick = std::function<QJsonValue(const QJsonValue& data)>;

inline QCoro::Task<QByteArray> relay(Sdk* sdk, QString path, QJsonObject req, Pick pick)
{
    sdk->requireLogin();
    QCoro::Task<QJsonValue> task = sdk->api().call(std::move(path), std::move(req));
    const QJsonValue data = co_await std::move(task);
    co_return pick ? toJson(pick(data)) : QByteArray();
}

// Picks one member of the reply object.
inline Pick member(const char* key)
{
    return [key](const QJsonValue& data) { return data.toObject().value(QLatin1String(key)); };
}

// Builds the request on the worker thread (a bad JSON argument fails the
// operation), forwards it and answers with pick(data).
inline QCoro::Task<QByteArray> relayBuilt(Sdk* sdk, QString path, std::function<QJsonObject()> build, Pick pick)
{
    sdk->requireLogin();
    QJsonObject req = build();
    QCoro::Task<QJsonValue> task = sdk->api().call(std::move(path), std::move(req));
    const QJsonValue data = co_await std::move(task);
    co_return pick ? toJson(pick(data)) : QByteArray();
}

inline void relayCall(BaseCb cb, const char* op, QString path, std::function<QJsonObject()> build, Pick pick = {})
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, op, [sdk, path, build, pick] { return relayBuilt(sdk, path, build, pick); });
}

} // namespace openim
