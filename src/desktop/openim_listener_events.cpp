// Listener events: the core's (event code, text) pairs become
// incoming method calls of the IM SDK client.
#include "src/desktop/openim_channel_bridge.h"

#include "src/desktop/openim_dispatch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>
#include <stdexcept>

using kesh::rt::Value;
using kesh::rt::ValueMap;

namespace kesh::desktop {

namespace {

// One row of a lookup table. type points at a string literal, so the pointer typeOf returns
// outlives the temporary table it was found in.
struct Code {
    int code;
    const char* type;
};

// Scans the rows in order and returns the first match, or nullptr when the code is not listed. The
// callers test the pointer inside an if, so an unlisted code simply sends nothing. The int codes
// are widened for the comparison, so a large qint64 code cannot wrap round to a listed one.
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
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Malformed text yields a null document, so it ends up here like a JSON array does: as an
    // empty object whose members all read as absent.
    return document.isObject() ? document.object() : QJsonObject();
}

// A member read as an integer: absent (or null) 0, a number truncated, anything
// else a type error.
qint64 integerMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return 0;
    // A digit string such as "5" is refused too. Callers read the member before event() runs, so a
    // throw here means that no event is sent.
    if (!value.isDouble())
        throw std::invalid_argument(
            QStringLiteral("type error: the member \"%1\" of the event is not a number").arg(key).toStdString());
    const double d = std::trunc(value.toDouble());
    if (!std::isfinite(d))
        throw std::invalid_argument(
            QStringLiteral("type error: the member \"%1\" of the event is not finite").arg(key).toStdString());
    // Converting through the double would turn 9007199254740993 into 9007199254740992; toInteger
    // keeps the parsed integer.
    if (value.toDouble() == d && std::fabs(d) < 9.2e18)
        return value.toInteger(); // exact, also above 2^53
    // Casting a double outside the qint64 range is undefined behaviour, so such values are clamped
    // first: 1e19 gives the largest qint64 and -1e19 the smallest.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    // Fractions arrive here already cut towards zero, 2.7 as 2 and -2.7 as -2, together with whole
    // numbers between 9.2e18 and the limits above.
    return static_cast<qint64>(d);
}

// The text form of a member: absent (or null) the empty text.
QString textMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // Unlike integerMember, this rejects no JSON type: each one has a text form.
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null: return {};
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers are printed as integers, so 3.0 becomes "3" with no fraction or exponent;
        // the remaining doubles go through conv::textForm.
        if (d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return QString::number(value.toInteger());
        return conv::textForm(Value(d));
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

// Only a JSON true counts. A missing member, the number 1, the string "true" and malformed text
// all give false.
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
    // ok is false for empty text, for stray characters as in "4.5" and for a number beyond 64
    // bits; all of these end as 0, while " 42 " gives 42.
    const qint64 value = t.toLongLong(&ok, 10);
    if (!ok)
        return 0;
    // A second pass lets through only ASCII digits and signs, whatever else the conversion may
    // have accepted.
    for (const QChar c : t)
        if (!(c.isDigit() && c.unicode() < 128) && c != u'-' && c != u'+')
            return 0;
    return value;
}

} // namespace

// Builds the argument map and starts the delivery. A null data, errCode or errMsg is left out
// altogether, so the receiver finds the key absent rather than null. The delivery task is dropped
// at the end of the function; a QCoro coroutine starts at once and runs on without its handle, so
// its outcome is not seen here.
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

void OpenIMChannelBridge::onConn(qint64 code, const QString& text)
{
    static const QString listener = QStringLiteral("connectListener");
    switch (code) {
    case 0: event(listener, QStringLiteral("onConnecting")); break;
    case 1: event(listener, QStringLiteral("onConnectSuccess")); break;
    // Both members are read before event() is called. The text {"errCode":10,"errMsg":"timeout"}
    // sends errCode 10 and errMsg "timeout"; the empty braces in the data position keep "data" out
    // of the map.
    case 2: {
        const QJsonObject object = jsonObject(text);
        const qint64 errCode = integerMember(object, QStringLiteral("errCode"));
        const QString errMsg = textMember(object, QStringLiteral("errMsg"));
        event(listener, QStringLiteral("onConnectFailed"), {}, errCode, errMsg);
        break;
    }
    case 3: event(listener, QStringLiteral("onKickedOffline")); break;
    case 4: event(listener, QStringLiteral("onUserTokenExpired")); break;
    case 57: event(listener, QStringLiteral("onUserTokenInvalid"), text); break;
    default: break;
    }
}

void OpenIMChannelBridge::onConversation(qint64 code, const QString& text)
{
    static const QString listener = QStringLiteral("conversationListener");
    // The passed-through events first, then the others by value.
    if (const char* type = typeOf({{29, "onNewConversation"},
                                   {30, "onConversationChanged"},
                                   {55, "onConversationUserInputStatusChanged"}},
                                  code)) {
        // The text goes on exactly as received, without being parsed or checked as JSON.
        event(listener, QLatin1String(type), text);
        return;
    }
    switch (code) {
    // The sync events carry a plain bool as data instead of the core's JSON text.
    case 25: event(listener, QStringLiteral("onSyncServerStart"), reinstalled(text)); break;
    case 26: event(listener, QStringLiteral("onSyncServerFinish"), reinstalled(text)); break;
    case 27:
        event(listener, QStringLiteral("onSyncServerProgress"),
              integerMember(jsonObject(text), QStringLiteral("progress")));
        break;
    case 28: event(listener, QStringLiteral("onSyncServerFailed"), reinstalled(text)); break;
    // Here the whole text is the number, not a JSON object: "12" sends 12, and text that is no
    // number sends 0.
    case 31: event(listener, QStringLiteral("onTotalUnreadMessageCountChanged"), decimalOrZero(text)); break;
    default: break;
    }
}

// These events wrap the text in a map with the listener id, under a key that depends on the event.
// Code 33 sends data with "id" and "msgReceiptList", the latter still holding the unparsed text.
// Codes missing from the table, 34 for instance, are dropped.
void OpenIMChannelBridge::onAdvancedMsg(qint64 code, const QString& text)
{
    struct Entry {
        int code;
        const char* type;
        const char* key;
    };
    static constexpr Entry kEvents[] = {
        {32, "onRecvNewMessage", "message"},
        {33, "onRecvC2CReadReceipt", "msgReceiptList"},
        {35, "onNewRecvMessageRevoked", "messageRevoked"},
        {39, "onRecvOfflineNewMessage", "message"},
        {40, "onMsgDeleted", "message"},
        {56, "onRecvOnlineOnlyMessage", "message"},
    };
    for (const Entry& e : kEvents) {
        if (e.code != code)
            continue;
        event(QStringLiteral("advancedMsgListener"), QLatin1String(e.type),
              ValueMap{{QStringLiteral("id"), advancedMsgListenerId_}, {QLatin1String(e.key), text}});
        return;
    }
}

// Handles codes 5 to 15 and passes the text through unchanged; for other codes typeOf gives
// nullptr and nothing is sent.
void OpenIMChannelBridge::onGroup(qint64 code, const QString& text)
{
    if (const char* type = typeOf({{5, "onJoinedGroupAdded"},
                                   {6, "onJoinedGroupDeleted"},
                                   {7, "onGroupMemberAdded"},
                                   {8, "onGroupMemberDeleted"},
                                   {9, "onGroupApplicationAdded"},
                                   {10, "onGroupApplicationDeleted"},
                                   {11, "onGroupInfoChanged"},
                                   {12, "onGroupDismissed"},
                                   {13, "onGroupMemberInfoChanged"},
                                   {14, "onGroupApplicationAccepted"},
                                   {15, "onGroupApplicationRejected"}},
                                  code))
        event(QStringLiteral("groupListener"), QLatin1String(type), text);
}

// Works like onGroup, for codes 16 to 24. An added code needs a row of its own, as there is no
// fallback event.
void OpenIMChannelBridge::onFriend(qint64 code, const QString& text)
{
    if (const char* type = typeOf({{16, "onFriendApplicationAdded"},
                                   {17, "onFriendApplicationDeleted"},
                                   {18, "onFriendApplicationAccepted"},
                                   {19, "onFriendApplicationRejected"},
                                   {20, "onFriendAdded"},
                                   {21, "onFriendDeleted"},
                                   {22, "onFriendInfoChanged"},
                                   {23, "onBlackAdded"},
                                   {24, "onBlackDeleted"}},
                                  code))
        event(QStringLiteral("friendListener"), QLatin1String(type), text);
}

// Only codes 43 and 44 are forwarded, with the text unparsed.
void OpenIMChannelBridge::onUser(qint64 code, const QString& text)
{
    if (const char* type = typeOf({{43, "onSelfInfoUpdated"}, {44, "onUserStatusChanged"}}, code))
        event(QStringLiteral("userListener"), QLatin1String(type), text);
}

// A single code needs no table; the others are ignored.
void OpenIMChannelBridge::onCustomBusiness(qint64 code, const QString& text)
{
    if (code == 45)
        event(QStringLiteral("customBusinessListener"), QStringLiteral("onRecvCustomBusinessMessage"), text);
}

} // namespace kesh::desktop
