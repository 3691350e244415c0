/*
 * Posts, replaces and closes desktop notifications over D-Bus and reports clicks on them. The
 * state shared by the methods is the hash of entries by request id, each holding the id the
 * service gave, the cid to report and what should happen once a pending post is answered. A
 * request id has at most one post in flight: add either sends at once or parks the newest
 * notification in the entry, and the reply runs delivered or failed, which sends the parked one or
 * closes what was withdrawn meanwhile. The service's own signals come in through the two slots,
 * which map its ids back to request ids.
 */
#include "freedesktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

#include <qcoro/qcorodbuspendingcall.h>

#include <utility>

namespace kesh::host {

// Quiet unless enabled (QT_LOGGING_RULES): the host logs by default only its migration.
Q_LOGGING_CATEGORY(lcNotify, "kesh.host.notifications", QtWarningMsg)

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action key that the notification specification reserves for a click on the notification
// itself.
const QString kDefaultAction = QStringLiteral("default");

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}
} // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QString appName, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), appName_(std::move(appName))
{
}

// Runs its body once, however often send calls it. The slots are named by text and matched at run
// time, so changing their parameter types compiles but breaks the connection.
void FreedesktopNotifications::subscribe()
{
    // Before the first post, not at start-up: each subscription waits for the bus.
    if (std::exchange(subscribed_, true))
        return;
    // Signals are taken only from the owner of the service name.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onClosed(uint, uint)));
}

QCoro::Task<bool> FreedesktopNotifications::requestAuthorization()
{
    // The object may be destroyed while the coroutine waits for the reply, so after the co_await
    // members are reached only once this pointer has been checked.
    QPointer<FreedesktopNotifications> self(this);
    if (!bus_.isConnected())
        co_return false;
    const QDBusPendingCall call = bus_.asyncCall(methodCall(QStringLiteral("GetCapabilities")));
    const QDBusMessage answer = co_await call;
    if (!self)
        co_return false;
    QDBusPendingReply<QStringList> reply(answer);
    if (reply.isError() || !reply.isValid()) {
        qCInfo(lcNotify) << "no notification service:" << answer.errorMessage();
        co_return false;
    }
    // From here on send escapes bodies only if the service interprets markup; otherwise the user
    // would see "&amp;lt;" in place of "<".
    self->bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    co_return true;
}

void FreedesktopNotifications::add(const Notification& notification)
{
    // Creates the entry for a new request id. Its next and closeWhenDelivered exclude each other:
    // a new post cancels a pending close here, and removeDelivered drops a parked post. Only the
    // latest parked notification survives, so three quick posts lead to two sends, the first and
    // the third.
    Entry& entry = entries_[notification.requestId];
    if (entry.inFlight) {
        // Sent once the service has answered the previous post, to replace it.
        entry.next = notification;
        entry.closeWhenDelivered = false;
        return;
    }
    send(notification);
}

void FreedesktopNotifications::send(const Notification& notification)
{
    subscribe();
    Entry& entry = entries_[notification.requestId];
    entry.inFlight = true;
    entry.cid = notification.cid;

    QDBusMessage message = methodCall(QStringLiteral("Notify"));
    // The service has no threads of notifications; replacing by id keeps one per conversation.
    const QVariantMap hints;
    // Bodies are plain text: markup the service would read is escaped.
    const QString body = bodyMarkup_ ? notification.body.toHtmlEscaped() : notification.body;
    // The server id goes out as the id to replace: 0 asks for a new notification, any other value
    // updates the one on display. The final -1 leaves the expiry time to the service.
    message << appName_ << entry.serverId << QString() << notification.title << body
            << QStringList{kDefaultAction, QString()} << hints << qint32(-1);

    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    const QString requestId = notification.requestId;
    // With this object as context, the callback is dropped if the object is destroyed first. The
    // request id is captured by value because the notification reference ends with the call.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, requestId](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        // The service never hands out 0 as an id, and 0 marks an entry without one here, so such a
        // reply counts as a failure.
        if (reply.isError() || !reply.isValid() || reply.value() == 0) {
            qCInfo(lcNotify) << "posting failed:" << reply.error().message();
            failed(requestId);
        } else {
            delivered(requestId, reply.value());
        }
    });
}

void FreedesktopNotifications::delivered(const QString& requestId, uint serverId)
{
    // A service id still mapped to another request belongs to a notification the service has replaced.
    const QString previous = requestIdOf(serverId);
    if (!previous.isEmpty() && previous != requestId)
        entries_.remove(previous);
    // Looked up only after the removal above, since changing the hash can invalidate references
    // into it.
    Entry& entry = entries_[requestId];
    entry.serverId = serverId;
    entry.inFlight = false;
    if (entry.next) {
        // Moved out before sending, so that next is empty when the following reply arrives and the
        // same notification is not sent again.
        const Notification next = *std::exchange(entry.next, std::nullopt);
        send(next);
    } else if (entry.closeWhenDelivered) {
        // The entry goes first; the NotificationClosed signal that follows then finds nothing to
        // map.
        entries_.remove(requestId);
        close(serverId);
    }
}

void FreedesktopNotifications::failed(const QString& requestId)
{
    Entry& entry = entries_[requestId];
    entry.inFlight = false;
    if (entry.next) {
        const Notification next = *std::exchange(entry.next, std::nullopt);
        // An entry that already has a server id stays after a failed replacement, because the
        // earlier notification may still be on display. One that never got an id is dropped.
        send(next);
    } else if (entry.serverId == 0 || entry.closeWhenDelivered) {
        const uint serverId = entry.serverId;
        entries_.remove(requestId);
        if (serverId != 0)
            close(serverId);
    }
}

void FreedesktopNotifications::removeDelivered(const QString& requestId)
{
    const auto it = entries_.find(requestId);
    if (it == entries_.end())
        return;
    // The id that the pending reply will bring is not known yet, so closing is left to delivered
    // or failed.
    if (it->inFlight) {
        it->next.reset();
        it->closeWhenDelivered = true;
        return;
    }
    const uint serverId = it->serverId;
    entries_.erase(it);
    close(serverId);
}

void FreedesktopNotifications::removeAllDelivered()
{
    // Works on a copy of the keys, as removeDelivered erases from the hash.
    const QStringList ids = entries_.keys();
    for (const QString& id : ids)
        removeDelivered(id);
}

QStringList FreedesktopNotifications::deliveredIds() const
{
    QStringList ids;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        // A notification whose replacement is in flight still counts, by its earlier id. The hash
        // has no stable order, hence the sort below.
        if (it->serverId != 0 && !it->closeWhenDelivered)
            ids.append(it.key());
    }
    ids.sort();
    return ids;
}

void FreedesktopNotifications::close(uint serverId)
{
    QDBusMessage message = methodCall(QStringLiteral("CloseNotification"));
    message << serverId;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError())
            qCInfo(lcNotify) << "closing failed:" << w->error().message();
    });
}

QString FreedesktopNotifications::requestIdOf(uint serverId) const
{
    // Entries waiting for their first id all hold 0, so a search for 0 would match an unrelated
    // one.
    if (serverId == 0)
        return {};
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        if (it->serverId == serverId)
            return it.key();
    }
    return {};
}

void FreedesktopNotifications::onActionInvoked(uint serverId, const QString& actionKey)
{
    // The signal reaches every client of the service: only our own notifications count.
    const QString requestId = requestIdOf(serverId);
    if (requestId.isEmpty() || actionKey != kDefaultAction)
        return;
    activated(entries_.value(requestId).cid);
}

void FreedesktopNotifications::onClosed(uint serverId, uint)
{
    const QString requestId = requestIdOf(serverId);
    if (requestId.isEmpty())
        return;
    // With a replacement in flight the entry must survive the closing of its predecessor: the
    // reply still needs it for the cid, a parked post or a pending close.
    if (!entries_[requestId].inFlight)
        entries_.remove(requestId);
}

} // namespace kesh::host

#include "moc_freedesktop_notifications.cpp"
