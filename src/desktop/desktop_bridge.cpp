/*
 * Connects the application to its desktop host over one named method channel. Outgoing calls wrap
 * their arguments in a Value, await the reply and, where a result is wanted, turn it into a plain
 * type, with null read as false or empty. Incoming calls go to handleHostCall, which runs the
 * routines stored in one shared set of slots. Nothing here catches errors, so a failed call
 * surfaces where the returned task is awaited.
 */
#include "src/desktop/desktop_bridge.h"

#include "kesh/runtime/method_channel.h"

namespace kesh {

using rt::MethodCall;
using rt::MethodChannel;
using rt::Value;
using rt::ValueList;
using rt::ValueMap;

namespace {

struct HostSlots {
    std::function<void()> onHotKey;
    std::function<void(const QString&)> onOpenChat;
};

// One set for the process, made on first use; the setters write it and handleHostCall reads it.
// There is no lock, so both must run on the same thread.
HostSlots& hostSlots()
{
    static HostSlots s;
    return s;
}

// The channel over the application binding's default messenger.
MethodChannel channel() { return MethodChannel(QString::fromLatin1(DesktopBridge::kChannel)); }

// Parameters are taken by value because they must outlive the caller's arguments once the
// coroutine suspends.
QCoro::Task<Value> call(QString method, Value argument)
{
    const MethodChannel ch = channel();
    QCoro::Task<Value> reply = ch.invokeMethod(std::move(method), std::move(argument));
    co_return co_await std::move(reply);
}

// A host that answers with nothing counts as a no.
bool boolOrFalse(const Value& v) { return v.isNull() ? false : v.toBool(); }

QCoro::Task<bool> boolCall(QString method, Value argument = {})
{
    QCoro::Task<Value> pending = call(std::move(method), std::move(argument));
    const Value reply = co_await std::move(pending);
    co_return boolOrFalse(reply);
}

QCoro::Task<> voidCall(QString method, Value argument = {})
{
    QCoro::Task<Value> pending = call(std::move(method), std::move(argument));
    co_await std::move(pending);
}

// An unknown method, or one whose routine is unset, is ignored and still answered with a null
// value.
QCoro::Task<Value> handleHostCall(MethodCall call)
{
    if (call.method == QLatin1String("hotKey")) {
        if (hostSlots().onHotKey)
            hostSlots().onHotKey();
    } else if (call.method == QLatin1String("openChat")) {
        if (hostSlots().onOpenChat) {
            // A null argument reaches the routine as an empty string. The type is checked only
            // when a routine is set.
            if (!call.arguments.isNull() && !call.arguments.isString())
                throw rt::PlatformException(QStringLiteral("type"), QStringLiteral("openChat expects a string"));
            const QString id = call.arguments.isNull() ? QString() : call.arguments.toString();
            hostSlots().onOpenChat(id);
        }
    }
    co_return Value();
}

} // namespace

QCoro::Task<bool> DesktopBridge::requestNotify() { return boolCall(QStringLiteral("requestNotify")); }

QCoro::Task<> DesktopBridge::notify(QString id, QString title, QString body)
{
    ValueMap args;
    args.set(QStringLiteral("id"), id);
    args.set(QStringLiteral("title"), title);
    args.set(QStringLiteral("body"), body);
    QCoro::Task<> pending = voidCall(QStringLiteral("notify"), std::move(args));
    co_await std::move(pending);
}

QCoro::Task<> DesktopBridge::clearNotifications(std::optional<QString> id)
{
    // No id is sent as null, which keeps it apart from an empty id.
    Value arg = id ? Value(*id) : Value();
    QCoro::Task<> pending = voidCall(QStringLiteral("clearNotifications"), std::move(arg));
    co_await std::move(pending);
}

QCoro::Task<> DesktopBridge::chime() { return voidCall(QStringLiteral("chime")); }
QCoro::Task<> DesktopBridge::attention(bool call) { return voidCall(QStringLiteral("attention"), call); }
QCoro::Task<> DesktopBridge::setBadge(qint64 n) { return voidCall(QStringLiteral("setBadge"), Value(qlonglong(n))); }
QCoro::Task<bool> DesktopBridge::setHotKey(QString combo) { return boolCall(QStringLiteral("setHotKey"), combo); }

QCoro::Task<QByteArray> DesktopBridge::clipboardImage()
{
    QCoro::Task<Value> pending = call(QStringLiteral("clipboardImage"), Value());
    const Value reply = co_await std::move(pending);
    co_return reply.isNull() ? QByteArray() : reply.toBytes();
}

QCoro::Task<QStringList> DesktopBridge::clipboardFiles()
{
    QCoro::Task<Value> pending = call(QStringLiteral("clipboardFiles"), Value());
    const Value reply = co_await std::move(pending);
    QStringList paths;
    if (reply.isNull())
        co_return paths;
    for (const Value& v : reply.toList())
        paths.append(v.toString());
    co_return paths;
}

QCoro::Task<bool> DesktopBridge::setClipboardImage(QByteArray png)
{
    // boolCall takes its arguments by value, so its task can be returned directly without this
    // function being a coroutine.
    return boolCall(QStringLiteral("setClipboardImage"), Value(std::move(png)));
}

QCoro::Task<bool> DesktopBridge::setClipboardFiles(QStringList paths)
{
    ValueList list;
    for (const QString& p : paths)
        list.push_back(p);
    return boolCall(QStringLiteral("setClipboardFiles"), Value(std::move(list)));
}

QCoro::Task<bool> DesktopBridge::screenAccess() { return boolCall(QStringLiteral("screenAccess")); }
QCoro::Task<> DesktopBridge::openScreenSettings() { return voidCall(QStringLiteral("openScreenSettings")); }
QCoro::Task<> DesktopBridge::activate() { return voidCall(QStringLiteral("activate")); }
QCoro::Task<bool> DesktopBridge::hideWindow() { return boolCall(QStringLiteral("hideWindow")); }

// Replaces the earlier routine; an empty function switches the call off.
void DesktopBridge::setOnHotKey(std::function<void()> routine) { hostSlots().onHotKey = std::move(routine); }

void DesktopBridge::setOnOpenChat(std::function<void(const QString&)> routine)
{
    hostSlots().onOpenChat = std::move(routine);
}

// The handler looks the slots up on each call, so routines may be set or changed before or after
// this.
void DesktopBridge::listen() { channel().setMethodCallHandler(handleHostCall); }

} // namespace kesh
