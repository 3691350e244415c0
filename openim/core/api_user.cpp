// Users: profiles, self info and online status.
#include "openim/core/relay.h"

using namespace openim;

namespace {

QCoro::Task<QByteArray> selfInfo(Sdk* sdk)
{
    sdk->requireLogin();
    QJsonObject none;
    QCoro::Task<QJsonValue> task = sdk->api().call("user/get_self", std::move(none));
    const QJsonObject self = (co_await std::move(task)).toObject();
    sdk->setSelfInfo(self);
    co_return toJson(self);
}

QCoro::Task<QByteArray> status(Sdk* sdk, QStringList ids)
{
    sdk->requireLogin();
    QJsonObject req{{"userIDs", QJsonArray::fromStringList(ids)}};
    QCoro::Task<QJsonValue> task = sdk->api().call("user/get_status", std::move(req));
    co_return toJson((co_await std::move(task)).toObject().value("statusList"));
}

QStringList& subscribed()
{
    static QStringList ids; // worker thread only
    return ids;
}

} // namespace

extern "C" {

void get_users_info(BaseCb cb, const char* operationID, const char* userIDList)
{
    const QByteArray ids = bytes(userIDList);
    relayCall(cb, operationID, "user/get_users_info",
              [ids] { return QJsonObject{{"userIDs", QJsonArray::fromStringList(parseIds(ids))}}; },
              member("usersInfo"));
}

void set_self_info(BaseCb cb, const char* operationID, const char* req)
{
    const QByteArray text = bytes(req);
    relayCall(cb, operationID, "user/update_user_info", [text] { return parseObject(text); });
}

void get_self_user_info(BaseCb cb, const char* operationID)
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk] { return selfInfo(sdk); });
}

void subscribe_users_status(BaseCb cb, const char* operationID, const char* userIDs)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray text = bytes(userIDs);
    sdk->async(cb, operationID, [sdk, text] {
        QStringList ids = parseIds(text);
        for (const QString& id : ids)
            if (!subscribed().contains(id))
                subscribed() << id;
        return status(sdk, ids);
    });
}

void unsubscribe_users_status(BaseCb cb, const char* operationID, const char* userIDs)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray text = bytes(userIDs);
    sdk->async(cb, operationID, [sdk, text]() -> QCoro::Task<QByteArray> {
        for (const QString& id : parseIds(text))
            subscribed().removeAll(id);
        return status(sdk, {});
    });
}

void get_subscribe_users_status(BaseCb cb, const char* operationID)
{
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk] { return status(sdk, subscribed()); });
}

void get_user_status(BaseCb cb, const char* operationID, const char* userIDs)
{
    Sdk* sdk = &Sdk::instance();
    const QByteArray text = bytes(userIDs);
    sdk->async(cb, operationID, [sdk, text] { return status(sdk, parseIds(text)); });
}

} // extern "C"
