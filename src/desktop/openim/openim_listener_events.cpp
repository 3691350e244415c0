// Listener events: the core's (event code, text) pairs become
// incoming method calls of the IM SDK client.
#include "src/desktop/openim/openim_channel_bridge.h"

#include "src/desktop/openim/openim_dispatch.h"

#include "openim/core/listener_events.h"
#include "src/util/json_strict.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

using kesh::rt::Value;
using kesh::rt::ValueMap;

namespace kesh::desktop {

namespace {

namespace E = openim::events;

// Pairs an event code with the event name that the client receives.
struct Code {
    int code;
    const char* type;
};

// Scans in order and returns the first match, or null for an unknown code, which the callers treat
// as an event to ignore. The returned name is a string literal in each table here, so it outlives
// the temporary table.
const char* typeOf(std::initializer_list<Code> table, qint64 code)
{
    for (const Code& c : table)
        if (c.code == code)
            return c.type;
    return nullptr;
}

// _json: the text as a JSON object, or an empty one; never fails.
QJsonObject jsonObject(const QString& text)
{
    // Text that does not parse gives a null document, for which isObject is false. A top-level
    // array is likewise treated as an empty object.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

// A member of the event's JSON read as an integer from its own text, exact
// beyond 2^53: absent, null or malformed JSON 0, a fraction truncated, another
// kind or a number beyond 64 bits a type error.
qint64 integerMember(const QString& text, const char* key)
{
    return json::exactWholeMember(text.toUtf8(), QLatin1String(key), json::Fraction::Truncate);
}

// The text form of a member: absent (or null) the empty text.
QString textMember(const QJsonObject& object, const QString& key)
{
    // A missing key yields Undefined rather than Null, so both are listed below.
    const QJsonValue value = object.value(key);
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null: return {};
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers are written without a fraction: 20.0 becomes "20", where conv::textForm
        // alone would give "20.0". The limit of 9.2e18 lies just under 2^63, about 9.223e18, so
        // the value fits the 64-bit integer.
        if (d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return QString::number(value.toInteger());
        // Reached by fractions and by very large numbers: 0.5 gives "0.5", and 1e19 gives
        // "10000000000000000000.0".
        return conv::textForm(Value(d));
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

// Only a JSON true counts. The number 1, the text "true", a missing member and malformed JSON all
// give false.
bool reinstalled(const QString& text)
{
    const QJsonValue value = jsonObject(text).value(QStringLiteral("reinstalled"));
    return value.isBool() && value.toBool();
}

// The text as a decimal integer, or 0 when it is not one.
qint64 decimalOrZero(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    // An empty text, other characters such as the point in "12.5", or a number beyond 64 bits
    // clear ok and give 0. Surrounding blanks were trimmed before, so " 12 " gives 12.
    const qint64 value = t.toLongLong(&ok, 10);
    if (!ok)
        return 0;
    // Narrows the accepted form to ASCII digits and signs, whatever else the conversion may let
    // through, such as digits of other scripts.
    for (const QChar c : t)
        if (!(c.isDigit() && c.unicode() < 128) && c != u'-' && c != u'+')
            return 0;
    return value;
}

} // namespace

// The common exit of the listener handlers: it builds the argument map and hands it to deliver_
// with the listener name as the method. The event name always goes under "type". The other three
// keys appear only when their value is not null, so the client can tell a missing value from false
// or 0, which are sent.
void OpenIMChannelBridge::event(const QString& listener, const QString& type, Value data, Value errCode, Value errMsg)
{
    ValueMap arguments{{QStringLiteral("type"), type}};
    if (!data.isNull())
        arguments.set(QStringLiteral("data"), std::move(data));
    if (!errCode.isNull())
        arguments.set(QStringLiteral("errCode"), std::move(errCode));
    if (!errMsg.isNull())
        arguments.set(QStringLiteral("errMsg"), std::move(errMsg));
    // The handlers do not wait for the delivery.
    [[maybe_unused]] QCoro::Task<> delivery = deliver_(listener, std::move(arguments));
}

// Most connection events carry no data, and their text is ignored. A code that is not listed
// delivers nothing.
void OpenIMChannelBridge::onConn(qint64 code, const QString& text)
{
    static const QString listener = QStringLiteral("connectListener");
    switch (code) {
    case E::Connecting: event(listener, QStringLiteral("onConnecting")); break;
    case E::ConnectSuccess: event(listener, QStringLiteral("onConnectSuccess")); break;
    case E::ConnectFailed: {
        // Read before anything is sent, so a type error in the number leaves the handler without a
        // half-filled event. The message is more lenient: textMember turns any kind of member into
        // text.
        const qint64 errCode = integerMember(text, "errCode");
        const QString errMsg = textMember(jsonObject(text), QStringLiteral("errMsg"));
        event(listener, QStringLiteral("onConnectFailed"), {}, errCode, errMsg);
        break;
    }
    case E::KickedOffline: event(listener, QStringLiteral("onKickedOffline")); break;
    case E::UserTokenExpired: event(listener, QStringLiteral("onUserTokenExpired")); break;
    // The text is passed on as it came, without being parsed.
    case E::UserTokenInvalid: event(listener, QStringLiteral("onUserTokenInvalid"), text); break;
    default: break;
    }
}

// Three events forward their text untouched as data. The others reduce it to one value, a boolean
// or an integer, so the client receives that type and not JSON.
void OpenIMChannelBridge::onConversation(qint64 code, const QString& text)
{
    static const QString listener = QStringLiteral("conversationListener");
    // The passed-through events first, then the others by value.
    if (const char* type = typeOf({{E::NewConversation, "onNewConversation"},
                                   {E::ConversationChanged, "onConversationChanged"},
                                   {E::InputStatusChanged, "onConversationUserInputStatusChanged"}},
                                  code)) {
        event(listener, QLatin1String(type), text);
        return;
    }
    switch (code) {
    // The flag goes out even when it is false, because event leaves out only null values.
    case E::SyncStart: event(listener, QStringLiteral("onSyncServerStart"), reinstalled(text)); break;
    case E::SyncFinish: event(listener, QStringLiteral("onSyncServerFinish"), reinstalled(text)); break;
    case E::SyncProgress:
        // The number is evaluated before event is entered, so a type error here means that no
        // progress event is delivered.
        event(listener, QStringLiteral("onSyncServerProgress"), integerMember(text, "progress"));
        break;
    case E::SyncFailed: event(listener, QStringLiteral("onSyncServerFailed"), reinstalled(text)); break;
    // Here the text is the bare number and not a JSON object: "7" gives 7, and text that is not a
    // number is reported as 0.
    case E::TotalUnreadChanged: event(listener, QStringLiteral("onTotalUnreadMessageCountChanged"), decimalOrZero(text)); break;
    default: break;
    }
}

// These events wrap their text in a map, together with the identifier of the client's message
// listener. The identifier is the one held when the event arrives, not the one from the time of
// registration.
void OpenIMChannelBridge::onAdvancedMsg(qint64 code, const QString& text)
{
    // The extra field is the key under which the text is stored, since it differs between events:
    // "message" for four of them, and one of its own for the receipt and revocation events.
    struct Entry {
        int code;
        const char* type;
        const char* key;
    };
    static constexpr Entry kEvents[] = {
        {E::RecvNewMessage, "onRecvNewMessage", "message"},
        {E::RecvC2CReadReceipt, "onRecvC2CReadReceipt", "msgReceiptList"},
        {E::NewRecvMessageRevoked, "onNewRecvMessageRevoked", "messageRevoked"},
        {E::RecvOfflineNewMessage, "onRecvOfflineNewMessage", "message"},
        {E::MsgDeleted, "onMsgDeleted", "message"},
        {E::RecvOnlineOnlyMessage, "onRecvOnlineOnlyMessage", "message"},
    };
    for (const Entry& e : kEvents) {
        if (e.code != code)
            continue;
        event(QStringLiteral("advancedMsgListener"), QLatin1String(e.type),
              ValueMap{{QStringLiteral("id"), advancedMsgListenerId_}, {QLatin1String(e.key), text}});
        // Codes are matched one to one, so the search stops here. An unknown code runs off the end
        // of the loop and is dropped.
        return;
    }
}

// All group events have the same shape, with the core's text as data, so supporting another one
// takes only a new table row. The null result for an unknown code skips the delivery.
void OpenIMChannelBridge::onGroup(qint64 code, const QString& text)
{
    if (const char* type = typeOf({{E::JoinedGroupAdded, "onJoinedGroupAdded"},
                                   {E::JoinedGroupDeleted, "onJoinedGroupDeleted"},
                                   {E::GroupMemberAdded, "onGroupMemberAdded"},
                                   {E::GroupMemberDeleted, "onGroupMemberDeleted"},
                                   {E::GroupApplicationAdded, "onGroupApplicationAdded"},
                                   {E::GroupApplicationDeleted, "onGroupApplicationDeleted"},
                                   {E::GroupInfoChanged, "onGroupInfoChanged"},
                                   {E::GroupDismissed, "onGroupDismissed"},
                                   {E::GroupMemberInfoChanged, "onGroupMemberInfoChanged"},
                                   {E::GroupApplicationAccepted, "onGroupApplicationAccepted"},
                                   {E::GroupApplicationRejected, "onGroupApplicationRejected"}},
                                  code))
        event(QStringLiteral("groupListener"), QLatin1String(type), text);
}

// Block list events come through the same listener as friend and application events, so the client
// sees them all under "friendListener".
void OpenIMChannelBridge::onFriend(qint64 code, const QString& text)
{
    if (const char* type = typeOf({{E::FriendApplicationAdded, "onFriendApplicationAdded"},
                                   {E::FriendApplicationDeleted, "onFriendApplicationDeleted"},
                                   {E::FriendApplicationAccepted, "onFriendApplicationAccepted"},
                                   {E::FriendApplicationRejected, "onFriendApplicationRejected"},
                                   {E::FriendAdded, "onFriendAdded"},
                                   {E::FriendDeleted, "onFriendDeleted"},
                                   {E::FriendInfoChanged, "onFriendInfoChanged"},
                                   {E::BlackAdded, "onBlackAdded"},
                                   {E::BlackDeleted, "onBlackDeleted"}},
                                  code))
        event(QStringLiteral("friendListener"), QLatin1String(type), text);
}

// Works as onGroup does, with the text forwarded unparsed under "userListener".
void OpenIMChannelBridge::onUser(qint64 code, const QString& text)
{
    if (const char* type =
            typeOf({{E::SelfInfoUpdated, "onSelfInfoUpdated"}, {E::UserStatusChanged, "onUserStatusChanged"}}, code))
        event(QStringLiteral("userListener"), QLatin1String(type), text);
}

// There is a single event here, so a direct comparison replaces the table.
void OpenIMChannelBridge::onCustomBusiness(qint64 code, const QString& text)
{
    if (code == E::RecvCustomBusiness)
        event(QStringLiteral("customBusinessListener"), QStringLiteral("onRecvCustomBusinessMessage"), text);
}

// Only the progress of an upload reaches the client; its completion is the call's own answer.
void OpenIMChannelBridge::onUpload(qint64 code, const QString& text)
{
    if (code != E::UploadProgress)
        return;
    // The identifier goes through textMember, so a numeric id such as 5 reaches the client as the
    // text "5", and a missing one as empty text.
    ValueMap data{{QStringLiteral("id"), textMember(jsonObject(text), QStringLiteral("id"))}};
    try {
        // The sizes are read from the original text instead of the parsed object to keep large
        // values exact. A size that is absent counts as 0 and does not drop the event.
        for (const char* key : {"fileSize", "streamSize", "storageSize"})
            data.set(QLatin1String(key), integerMember(text, key));
    } catch (const std::exception&) {
        // Returning here also discards the sizes already stored, so the client gets all three or
        // no event.
        return; // a malformed event is dropped
    }
    event(QStringLiteral("uploadFileListener"), QStringLiteral("uploadProgress"), std::move(data));
}

} // namespace kesh::desktop
