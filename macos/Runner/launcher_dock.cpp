/*
 * Shows the unread count and asks for attention on Linux desktops. The badge is a broadcast D-Bus
 * signal with no reply, so nothing tells whether a dock has read it.
 */
#include "launcher_dock.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDBusMessage>
#include <QVariantMap>
#include <QWidget>

namespace kesh::host {

LauncherDock::LauncherDock(QDBusConnection bus, QString appUri, std::function<QWidget*()> window)
    : bus_(std::move(bus)), appUri_(std::move(appUri)), window_(std::move(window))
{
}

void LauncherDock::setBadgeLabel(const QString& label)
{
    // Docks show a number: "99+" goes as 100, the first count it stands for.
    const qint64 count = label.isEmpty() ? 0 : label == QLatin1String("99+") ? 100 : label.toLongLong();
    // The hash gives each application its own path and, being hexadecimal, keeps to the characters
    // an object path allows.
    const QString path = QStringLiteral("/com/canonical/unity/launcherentry/")
                       + QString::fromLatin1(QCryptographicHash::hash(appUri_.toUtf8(), QCryptographicHash::Md5).toHex());
    QDBusMessage signal =
        QDBusMessage::createSignal(path, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // An empty label, or one that is not a number, becomes 0 and hides the badge.
    const QVariantMap properties{{QStringLiteral("count"), count}, {QStringLiteral("count-visible"), count > 0}};
    signal << appUri_ << properties;
    bus_.send(signal);
}

void LauncherDock::requestAttention(bool critical)
{
    // The window is asked for at each request, as there may be none. A duration of 0 keeps the
    // alert until the window becomes active.
    if (QWidget* window = window_ ? window_() : nullptr)
        QApplication::alert(window, critical ? 0 : kInformationalAlertMs);
}

} // namespace kesh::host
