#pragma once

#include <QObject>
#include <QString>

namespace kesh::ui {

// logind's object path of a session ("/org/freedesktop/login1/session/" and
// the escaped identifier); empty for none.
QString loginSessionPath(const QString& sessionID);

// Pauses the application's lifecycle (AppLifecycle) while the desktop session
// is locked or the machine sleeps, from the D-Bus signals of the screen saver
// ("ActiveChanged"), of logind's session ("Lock", "Unlock") and of logind's
// manager ("PrepareForSleep"), where the desktop has them. Once both are over
// the state follows the application's focus again.
class SessionWatch : public QObject {
    Q_OBJECT
public:
    explicit SessionWatch(QObject* parent = nullptr);

    // Listens on the session and system buses of the desktop; once, at start-up.
    static void install();
    // Listens on an open connection of that name (QDBusConnection::connectToBus),
    // for the signals of the given bus kind; false when it is not connected.
    bool listenOn(const QString& connectionName, bool systemBus);

public Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void screenSaverActive(bool active);
    void sessionLocked();
    void sessionUnlocked();

private:
    void update();
    bool sleeping_ = false;
    bool locked_ = false;
    bool pausedByUs_ = false;
};

} // namespace kesh::ui
