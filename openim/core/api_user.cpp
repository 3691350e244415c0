// Users: profiles, self info and online status (status changes arrive as event 44).
#include "openim/core/relay.h"

using namespace openim;

namespace {

// Goes through selfInfo rather than relayCall because the reply is also stored with setSelfInfo
// before the caller gets it. requireLogin runs first, so nothing is sent if it throws.
QCoro::Task<QByteArray> selfInfo(Sdk* sdk)
{
    sdk->requireLogin();
    QJsonObject none;
    QCoro::Task<QJsonValue> task = sdk->api().call("user/get_self", std::move(none));
    const QJsonObject self = (co_await std::move(task)).toObject();
    sdk->setSelfInfo(self);
    co_return toJson(self);
}

} // namespace

extern "C" {

void get_users_info(BaseCb cb, const char* operationID, const char* userIDList)
{
    // The request lambda captures this QByteArray by value instead of the raw pointer, and the
    // JSON is parsed only when the lambda runs.
    const QByteArray ids = bytes(userIDList);
    relayCall(cb, operationID, "user/get_users_info",
              [ids] { return QJsonObject{{"userIDs", QJsonArray::fromStringList(parseIds(ids))}}; },
              member("usersInfo"));
}

void set_self_info(BaseCb cb, const char* operationID, const char* req)
{
    const QByteArray text = bytes(req);
    // The parsed object is the whole request body, with no key wrapped around it, so its field
    // names go to the server as the application wrote them.
    relayCall(cb, operationID, "user/update_user_info", [text] { return parseObject(text); });
}

void get_self_user_info(BaseCb cb, const char* operationID)
{
    Sdk* sdk = &Sdk::instance();
    // The lambda is not a coroutine itself. It passes the pointer as an argument, so the coroutine
    // frame keeps its own copy and does not depend on the lambda staying alive.
    sdk->async(cb, operationID, [sdk] { return selfInfo(sdk); });
}

void subscribe_users_status(BaseCb cb, const char* operationID, const char* userIDs)
{
    const QByteArray ids = bytes(userIDs);
    relayCall(cb, operationID, "user/subscribe_status",
              [ids] { return QJsonObject{{"userIDs", QJsonArray::fromStringList(parseIds(ids))}}; },
              member("statusList"));
}

void unsubscribe_users_status(BaseCb cb, const char* operationID, const char* userIDs)
{
    const QByteArray ids = bytes(userIDs);
    // Names no reply member, unlike the subscribe call, which hands back statusList.
    relayCall(cb, operationID, "user/unsubscribe_status",
              [ids] { return QJsonObject{{"userIDs", QJsonArray::fromStringList(parseIds(ids))}}; });
}

void get_subscribe_users_status(BaseCb cb, const char* operationID)
{
    relayCall(cb, operationID, "user/subscribed_status", [] { return QJsonObject(); }, member("statusList"));
}

void get_user_status(BaseCb cb, const char* operationID, const char* userIDs)
{
    const QByteArray ids = bytes(userIDs);
    relayCall(cb, operationID, "user/get_status",
              [ids] { return QJsonObject{{"userIDs", QJsonArray::fromStringList(parseIds(ids))}}; },
              member("statusList"));
}

} // extern "C"
