/*
 * Starts a dbus-daemon process for a test and opens named connections to it. start() has to
 * succeed before connect(), because it reads the bus address from the daemon's output and
 * connect() uses that address. The destructor closes the connections by name and then stops the
 * daemon.
 */
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace kesh::host::test {

// A private session bus with its own daemon, for one test.
class PrivateBus {
public:
    // False with the reason when no bus could be started.
    bool start(QString* why)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) {
            *why = QStringLiteral("dbus-daemon is not installed");
            return false;
        }
        daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000)) {
            *why = daemon_.errorString();
            return false;
        }
        // A read may bring only part of a line, so the loop goes on until a whole one is there or
        // five seconds pass without output.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty())
            *why = QStringLiteral("the bus daemon gave no address");
        return !address_.isEmpty();
    }

    ~PrivateBus()
    {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(5000);
        }
    }

    QString address() const { return address_; }

    // A new connection of its own to the bus.
    QDBusConnection connect(const QString& name)
    {
        // Qt keeps connections in one table per process, keyed by name; the object's address keeps
        // two buses from sharing an entry.
        const QString unique = name + QLatin1Char('-') + QString::number(reinterpret_cast<quintptr>(this));
        names_.append(unique);
        return QDBusConnection::connectToBus(address_, unique);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace kesh::host::test
