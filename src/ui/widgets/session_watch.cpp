/*
 * Turns D-Bus signals about sleep, screen lock and screen saver into pauses of the application's
 * lifecycle. install sets up one watcher and subscribes it on both buses; each slot records its
 * state in sleeping_ or locked_ and calls update, which alone touches the lifecycle.
 */
#include "src/ui/widgets/session_watch.h"

#include "src/ui/widgets/lifecycle.h"

#include <QDBusConnection>
#include <QGuiApplication>

namespace kesh::ui {

QString loginSessionPath(const QString& sessionID)
{
    if (sessionID.isEmpty())
        return {};
    // logind's object path escaping: letters and digits stay (not a digit
    // first), everything else becomes "_" and two hex digits.
    QString out = QStringLiteral("/org/freedesktop/login1/session/");
    // Escaping works on UTF-8 bytes, so one non-ASCII character becomes several escapes.
    const QByteArray id = sessionID.toUtf8();
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        // Session "12" ends in "_312": the leading 1 is escaped as its code 31, the 2 stays.
        if (letter || (digit && i > 0))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("_%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

SessionWatch::SessionWatch(QObject* parent) : QObject(parent) {}

void SessionWatch::install()
{
    static SessionWatch* watch = nullptr;
    if (watch)
        return;
    // Owned by the application object, which must exist before install is called.
    watch = new SessionWatch(qApp);
    watch->listenOn(QDBusConnection::sessionBus().name(), false);
    watch->listenOn(QDBusConnection::systemBus().name(), true);
}

bool SessionWatch::listenOn(const QString& connectionName, bool systemBus)
{
    QDBusConnection bus(connectionName);
    // Without this bus its signals are just not watched; install ignores the result.
    if (!bus.isConnected())
        return false;
    if (systemBus) {
        // The SLOT strings are matched at run time, so renaming a slot must be repeated here.
        bus.connect({}, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                    QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        // Only this desktop's own session, when it names one.
        const QString session = loginSessionPath(qEnvironmentVariable("XDG_SESSION_ID"));
        if (!session.isEmpty()) {
            bus.connect({}, session, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), this,
                        SLOT(sessionLocked()));
            bus.connect({}, session, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Unlock"), this,
                        SLOT(sessionUnlocked()));
        }
    } else {
        // Empty service and path accept the signal from any sender that uses the interface.
        for (const QString& iface : {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")})
            bus.connect({}, {}, iface, QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActive(bool)));
    }
    return true;
}

void SessionWatch::prepareForSleep(bool sleeping)
{
    sleeping_ = sleeping;
    update();
}

void SessionWatch::screenSaverActive(bool active)
{
    // Shares locked_ with the session slots, so the latest signal of either source decides.
    locked_ = active;
    update();
}

void SessionWatch::sessionLocked()
{
    locked_ = true;
    update();
}

void SessionWatch::sessionUnlocked()
{
    locked_ = false;
    update();
}

void SessionWatch::update()
{
    AppLifecycle& life = AppLifecycle::I();
    // Either flag is enough: waking with the screen still locked clears sleeping_ but stays paused
    // until the unlock.
    if (sleeping_ || locked_) {
        pausedByUs_ = true;
        life.set(Lifecycle::Paused);
        return;
    }
    // An unlock or wake signal with no pause made here leaves the lifecycle alone.
    if (!pausedByUs_)
        return;
    pausedByUs_ = false;
    // If something else has moved the lifecycle on meanwhile, that state stands. Otherwise the
    // window system's view picks the state, as the application may return without focus.
    if (life.value() == Lifecycle::Paused)
        life.set(QGuiApplication::applicationState() == Qt::ApplicationActive ? Lifecycle::Resumed : Lifecycle::Inactive);
}

} // namespace kesh::ui
