#pragma once

#include "openim/core/api_client.h"
#include "openim/core/local_store.h"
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

// A list the server answers for a request without arguments, kept in the local
// store: kind in the store, path on the server, member of the reply, id key.
struct CachedList {
    const char* kind;
    const char* path;
    const char* member;
    const char* idKey;
};
inline constexpr CachedList friendsList{"friend", "friend/list", "friends", "userID"};
inline constexpr CachedList blackList{"black", "friend/black_list", "blacks", "userID"};
inline constexpr CachedList joinedGroups{"group", "group/joined", "groups", "groupID"};

// Fetches the list and refreshes the cache; while the server cannot be reached
// (ErrNetwork) answers {member: cached list} instead.
inline QCoro::Task<QJsonValue> fetchCached(Sdk* sdk, CachedList list)
{
    QJsonValue data;
    try {
        QJsonObject none;
        QCoro::Task<QJsonValue> task = sdk->api().call(QString::fromLatin1(list.path), std::move(none));
        data = co_await std::move(task);
    } catch (const SdkError& e) {
        if (e.code != ErrNetwork || !sdk->store().isOpen())
            throw;
        data = QJsonObject{{QLatin1String(list.member), sdk->store().cached(QLatin1String(list.kind))}};
        co_return data;
    }
    if (sdk->store().isOpen())
        sdk->store().replaceCached(QLatin1String(list.kind), data.toObject().value(QLatin1String(list.member)).toArray(),
                                   QLatin1String(list.idKey));
    co_return data;
}

inline QCoro::Task<QByteArray> cachedAnswer(Sdk* sdk, CachedList list, Pick pick)
{
    sdk->requireLogin();
    QCoro::Task<QJsonValue> task = fetchCached(sdk, list);
    const QJsonValue data = co_await std::move(task);
    co_return toJson(pick(data));
}

// Answers with pick() of a cached list.
inline void relayCached(BaseCb cb, const char* op, CachedList list, Pick pick)
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, op, [sdk, list, pick] { return cachedAnswer(sdk, list, pick); });
}

inline void relayCall(BaseCb cb, const char* op, QString path, std::function<QJsonObject()> build, Pick pick = {})
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, op, [sdk, path, build, pick] { return relayBuilt(sdk, path, build, pick); });
}

} // namespace openim
