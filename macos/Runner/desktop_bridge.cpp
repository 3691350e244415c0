#include "desktop_bridge.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QTimer>
#include <QUuid>

#include "app_windows.h"
#include "bundle_info.h"
#include "pasteboard.h"

namespace kesh::host {

using rt::MethodCall;
using rt::Value;
using rt::ValueList;
using rt::ValueMap;

namespace {

QPointer<DesktopBridge>& sharedBridge()
{
    static QPointer<DesktopBridge> bridge;
    return bridge;
}

QString stringOr(const Value& value, const QString& fallback)
{
    return value.isString() ? value.toString() : fallback;
}

// A list whose elements are all strings; anything else gives an empty list.
QStringList stringList(const Value& value)
{
    QStringList strings;
    if (!value.isList())
        return strings;
    for (const Value& element : value.toList()) {
        if (!element.isString())
            return {};
        strings.append(element.toString());
    }
    return strings;
}

QCoro::Task<> callApp(rt::MethodChannel channel, QString method, Value argument)
{
    try {
        co_await channel.invokeMethod(std::move(method), std::move(argument));
    } catch (...) {
        // The reply is not read: nothing on the application's side is waited for.
    }
}

QCoro::Task<> authorizeThenPost(QPointer<DesktopBridge> bridge, NotificationCenter* center,
                                std::function<void()> post)
{
    co_await center->requestAuthorization();
    if (bridge)
        post();
}

} // namespace

DesktopBridge::DesktopBridge(rt::BinaryMessenger* messenger, Services services, QObject* parent)
    : QObject(parent), channel_(QString::fromLatin1(kDesktopChannel), messenger), services_(services)
{
    if (services_.notifications) {
        services_.notifications->setActivationHandler([self = QPointer<DesktopBridge>(this)](const QString& cid) {
            if (self)
                self->openChat(cid);
        });
    }
    channel_.setMethodCallHandler([self = QPointer<DesktopBridge>(this)](MethodCall call) {
        return dispatch(self, std::move(call));
    });
}

DesktopBridge::~DesktopBridge()
{
    if (services_.notifications)
        services_.notifications->setActivationHandler({});
    if (hotKeyRegistered_ && services_.hotKey)
        services_.hotKey->unregisterHotKey();
}

DesktopBridge* DesktopBridge::shared() { return sharedBridge(); }

void DesktopBridge::setShared(DesktopBridge* bridge) { sharedBridge() = bridge; }

QCoro::Task<Value> DesktopBridge::dispatch(QPointer<DesktopBridge> bridge, MethodCall call)
{
    if (!bridge)
        co_return Value();
    if (call.method == QLatin1String("requestNotify")) {
        NotificationCenter* center = bridge->services_.notifications;
        if (!center)
            co_return false;
        const bool granted = co_await center->requestAuthorization();
        co_return granted;
    }
    co_return bridge->answer(call);
}

Value DesktopBridge::answer(const MethodCall& call)
{
    const QString& method = call.method;
    const Value& argument = call.arguments;

    if (method == QLatin1String("notify")) {
        static const ValueMap kEmpty;
        const ValueMap& map = argument.isMap() ? argument.toMap() : kEmpty;
        notify(stringOr(map.value(QStringLiteral("id")), QString()),
               stringOr(map.value(QStringLiteral("title")), displayName()),
               stringOr(map.value(QStringLiteral("body")), QString()));
        return Value();
    }
    if (method == QLatin1String("clearNotifications")) {
        clearNotifications(argument.isString() ? std::optional<QString>(argument.toString()) : std::nullopt);
        return Value();
    }
    if (method == QLatin1String("chime")) {
        if (services_.chime)
            services_.chime->play();
        return Value();
    }
    if (method == QLatin1String("attention")) {
        if (services_.dock)
            services_.dock->requestAttention(argument.isBool() && argument.toBool());
        return Value();
    }
    if (method == QLatin1String("setBadge")) {
        if (services_.dock)
            services_.dock->setBadgeLabel(badgeLabel(argument.isInt() ? argument.toInt() : 0));
        return Value();
    }
    if (method == QLatin1String("setHotKey"))
        return setHotKey(stringOr(argument, QString()));
    if (method == QLatin1String("clipboardImage")) {
        QByteArray png = clipboardPNG(QGuiApplication::clipboard());
        return png.isEmpty() ? Value() : Value(std::move(png));
    }
    if (method == QLatin1String("clipboardFiles")) {
        ValueList paths;
        for (const QString& path : kesh::host::clipboardFiles(QGuiApplication::clipboard()))
            paths.emplace_back(path);
        return paths;
    }
    if (method == QLatin1String("setClipboardImage"))
        return argument.isBytes() && setClipboardPNG(QGuiApplication::clipboard(), argument.toBytes());
    if (method == QLatin1String("setClipboardFiles"))
        return kesh::host::setClipboardFiles(QGuiApplication::clipboard(), stringList(argument));
    if (method == QLatin1String("screenAccess"))
        return screenAccess();
    if (method == QLatin1String("openScreenSettings")) {
        // X11 grants capture without asking and has no privacy page to open.
        return Value();
    }
    if (method == QLatin1String("activate")) {
        activateApplication();
        return Value();
    }
    if (method == QLatin1String("hideWindow")) {
        hideApplication();
        return true;
    }
    throw rt::MissingPluginException(QStringLiteral("No host method %1 on %2").arg(method, channel_.name()));
}

bool DesktopBridge::setHotKey(const QString& combo)
{
    if (hotKeyRegistered_) {
        services_.hotKey->unregisterHotKey();
        hotKeyRegistered_ = false;
    }
    if (combo.isEmpty())
        return true;
    const std::optional<HotKey> key = parseHotKey(combo);
    if (!key || !services_.hotKey)
        return false;
    if (!handlerInstalled_) {
        // Presses are reported from a fresh turn of the event loop, to whichever bridge is live then.
        services_.hotKey->setPressedHandler([] {
            QTimer::singleShot(0, qApp, [] {
                if (DesktopBridge* bridge = DesktopBridge::shared())
                    bridge->sendToApp(QStringLiteral("hotKey"), Value());
            });
        });
        handlerInstalled_ = true;
    }
    hotKeyRegistered_ = services_.hotKey->registerHotKey(*key);
    return hotKeyRegistered_;
}

void DesktopBridge::notify(const QString& id, const QString& title, const QString& body)
{
    const Notification notification{id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id, title,
                                    body, id, id};
    if (!services_.notifications)
        return;
    if (!notifyAsked_) {
        notifyAsked_ = true;
        waitingForAuthorization_.emplace();
        authorizeThenPost(this, services_.notifications, [this] { postAfterAuthorization(); });
    }
    post(notification);
}

void DesktopBridge::post(const Notification& notification)
{
    if (waitingForAuthorization_)
        waitingForAuthorization_->append(notification);
    else
        services_.notifications->add(notification);
}

void DesktopBridge::postAfterAuthorization()
{
    const QList<Notification> waiting = std::move(*waitingForAuthorization_);
    waitingForAuthorization_.reset();
    for (const Notification& notification : waiting)
        services_.notifications->add(notification);
}

void DesktopBridge::clearNotifications(const std::optional<QString>& id)
{
    if (!services_.notifications)
        return;
    if (id)
        services_.notifications->removeDelivered(*id);
    else
        services_.notifications->removeAllDelivered();
}

QString DesktopBridge::badgeLabel(qint64 count)
{
    if (count < 1)
        return {};
    if (count >= 100)
        return QStringLiteral("99+");
    return QString::number(count);
}

bool DesktopBridge::screenAccess() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void DesktopBridge::openChat(const QString& cid)
{
    activateApplication();
    sendToApp(QStringLiteral("openChat"), cid);
}

void DesktopBridge::sendToApp(const QString& method, Value argument) const
{
    callApp(channel_, method, std::move(argument));
}

} // namespace kesh::host

#include "moc_desktop_bridge.cpp"
