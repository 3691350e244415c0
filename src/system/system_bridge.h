#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace kesh {

// The crash-report service answered with an error status.
class CrashReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application's lifecycle states.
enum class LifecycleState { resumed, inactive, hidden, paused, detached };

// Whether a lifecycle state counts as visible: true when none is known yet.
bool onScreen(std::optional<LifecycleState> state);

// Whether a file should not be opened directly: a runnable kind by name, or an
// existing file with the execute bit.
bool isRunnableFile(const QString& nameOrPath);

// Posts a crash report to the business server; fails on a transport failure
// or an error status.
QCoro::Task<> sendDesktopReport(QString text);

// The facade over services that differ by platform.
class SystemBridge {
public:
    static QCoro::Task<> reportError(QString text);
    static QCoro::Task<QStringList> supportedAbis();
    static QCoro::Task<> setBadge(qint64 count);
    static QCoro::Task<bool> canInstallApps();
    static QCoro::Task<bool> shareText(QString text);
    // "revealed" (a runnable file's folder was opened), "ok" or "no_app".
    static QCoro::Task<QString> openFile(QString path);
    static QCoro::Task<> openInstallSettings();

    // Tests: how addresses are opened when no portal takes them, and where crash reports go.
    static void setUrlOpenerForTesting(std::function<bool(const QUrl&)> opener);
    static void setCrashReportUrlForTesting(std::optional<QString> url);
    // Tests: the bus on which the desktop's portal is looked for (default: the session bus).
    static void setPortalBusForTesting(std::optional<QDBusConnection> bus);
};

// The word sent as the report's "kind".
inline constexpr const char* kCrashReportKind = "app";

} // namespace kesh
