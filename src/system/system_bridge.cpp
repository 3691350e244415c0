/*
 * Implements the platform services for the desktop: opening files, sending crash reports and a few
 * fixed answers. Opening a file first asks whether it is runnable; if so its folder is opened
 * instead of the file. Either way the path goes to the desktop portal over D-Bus and, if that does
 * not take it, to the opener program. The testing setters replace the opener, the portal's bus and
 * the report address in one shared state that is read at each use.
 */
#include "src/system/system_bridge.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>

#include <qcoro/qcorodbuspendingcall.h>

#include <fcntl.h>
#include <unistd.h>

#include "kesh/runtime/value.h"
#include "src/api/http_client.h"
#include "src/api/server_address.h"
#include "src/desktop/desktop_bridge.h"

namespace kesh {

namespace {

// An empty field means the normal behaviour: QDesktopServices as opener, the business server for
// reports, the session bus for the portal.
struct BridgeState {
    std::function<bool(const QUrl&)> opener;
    std::optional<QString> crashUrl;
    std::optional<QDBusConnection> portalBus;
};

BridgeState& state()
{
    static BridgeState s;
    return s;
}

// The desktop's portal, when one runs (or can be started) on the session bus:
// it hands a local file or folder to the user's application, or lets the user
// pick one, also where no opener program is installed. None without a portal;
// otherwise whether it took the request.
QCoro::Task<std::optional<bool>> openThroughPortal(QString path, bool folder)
{
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    QDBusConnection bus = state().portalBus.value_or(QDBusConnection::sessionBus());
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    // A portal that is not running yet is accepted if the bus can start it, as the method call
    // then does so.
    if (!names || (!names->isServiceRegistered(service).value()
                   && !names->activatableServiceNames().value().contains(service)))
        co_return std::nullopt;
    // The portal is given an open descriptor, not a path, so a missing or unreadable file fails
    // here. O_DIRECTORY also refuses anything but a folder, and O_CLOEXEC keeps the descriptor out
    // of programs started meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.OpenURI"),
                                                       folder ? QStringLiteral("OpenDirectory") : QStringLiteral("OpenFile"));
    // The message keeps its own duplicate of the descriptor.
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << QVariantMap();
    ::close(fd);
    // Waits at most 15 seconds; a timeout arrives as an error message and so gives false. A normal
    // reply only means that the portal accepted the request, not that the user chose an
    // application.
    const QDBusMessage reply = co_await bus.asyncCall(call, 15000);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

// A local file or folder: through the portal when there is one, else the
// desktop's opener program.
QCoro::Task<bool> openLocal(QString path, bool folder)
{
    const std::optional<bool> portal = co_await openThroughPortal(path, folder);
    // Compares with true because a set optional may hold false. No portal, a failed open and a
    // refused request all go on to the opener below.
    if (portal == true)
        co_return true;
    const QUrl url = QUrl::fromLocalFile(path);
    co_return state().opener ? state().opener(url) : QDesktopServices::openUrl(url);
}

const QSet<QString>& runnableExtensions()
{
    // Entries must be lower case and without the dot, because isRunnableFile looks up the
    // lower-cased text after the last dot. Adding one makes openFile show the folder for that
    // kind.
    static const QSet<QString> set{
        // Windows, macOS and script kinds.
        QStringLiteral("exe"), QStringLiteral("msi"), QStringLiteral("msp"), QStringLiteral("bat"),
        QStringLiteral("cmd"), QStringLiteral("com"), QStringLiteral("scr"), QStringLiteral("pif"),
        QStringLiteral("cpl"), QStringLiteral("dll"), QStringLiteral("sys"), QStringLiteral("hta"),
        QStringLiteral("lnk"), QStringLiteral("url"), QStringLiteral("reg"), QStringLiteral("inf"),
        QStringLiteral("msc"), QStringLiteral("vb"), QStringLiteral("vbs"), QStringLiteral("vbe"),
        QStringLiteral("js"), QStringLiteral("jse"), QStringLiteral("ws"), QStringLiteral("wsf"),
        QStringLiteral("wsh"), QStringLiteral("ps1"), QStringLiteral("psm1"), QStringLiteral("iso"),
        QStringLiteral("img"), QStringLiteral("vhd"), QStringLiteral("app"), QStringLiteral("pkg"),
        QStringLiteral("mpkg"), QStringLiteral("dmg"), QStringLiteral("command"), QStringLiteral("tool"),
        QStringLiteral("terminal"), QStringLiteral("scpt"), QStringLiteral("scptd"), QStringLiteral("applescript"),
        QStringLiteral("osascript"), QStringLiteral("workflow"), QStringLiteral("action"), QStringLiteral("sh"),
        QStringLiteral("zsh"), QStringLiteral("bash"), QStringLiteral("py"), QStringLiteral("rb"),
        QStringLiteral("pl"), QStringLiteral("jar"),
        // Linux kinds: launchers, AppImages, self-extracting installers and other shells.
        QStringLiteral("desktop"), QStringLiteral("appimage"), QStringLiteral("run"), QStringLiteral("ksh"),
        QStringLiteral("csh"), QStringLiteral("fish")};
    return set;
}

} // namespace

bool onScreen(std::optional<LifecycleState> s)
{
    // Inactive still counts as visible; hidden, paused and detached do not.
    return !s || *s == LifecycleState::resumed || *s == LifecycleState::inactive;
}

bool isRunnableFile(const QString& nameOrPath)
{
    // The execute bit can be checked only for a file that exists. The name test below also works
    // for a bare file name with nothing on disk.
    const QFileInfo info(nameOrPath);
    if (info.isFile() && info.isExecutable())
        return true;
    // Cuts at the last separator of either style, so a dot in a folder name is not taken for an
    // extension: "/tmp/my.app/readme" leaves "readme", which has none. With no separator both
    // searches give -1 and the whole name stays.
    QString name = nameOrPath.mid(std::max(nameOrPath.lastIndexOf(QLatin1Char('/')),
                                           nameOrPath.lastIndexOf(QLatin1Char('\\'))) + 1);
    // Trailing dots and spaces would hide the extension: "setup.exe. " is cut to "setup.exe" and
    // found as "exe".
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
        name.chop(1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return runnableExtensions().contains(name.mid(dot + 1).toLower());
}

QCoro::Task<> sendDesktopReport(QString text)
{
    constexpr qsizetype kMaxLog = 60000;
    // Keeps the end of a long log: of 75,000 characters the first 15,000 are dropped.
    if (text.size() > kMaxLog)
        text = text.right(kMaxLog);
#ifdef Q_OS_MACOS
    const QString device = QStringLiteral("macos");
#else
    const QString device = QStringLiteral("linux");
#endif
    rt::ValueMap report;
    report.set(QStringLiteral("kind"), QString::fromLatin1(kCrashReportKind));
    report.set(QStringLiteral("version"), QCoreApplication::applicationVersion());
    report.set(QStringLiteral("device"), device);
    // Whatever the key says, the value is the version of the system the program runs on.
    report.set(QStringLiteral("android"), QSysInfo::productVersion());
    report.set(QStringLiteral("log"), text);

    api::HttpRequest request;
    request.method = "POST";
    request.url = QUrl(state().crashUrl.value_or(api::bizBase() + QStringLiteral("/diag/crash")));
    request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    request.body = rt::toJson(rt::Value(std::move(report)));
    QCoro::Task<api::HttpResponse> sending = api::sharedHttpClient().send(std::move(request));
    const api::HttpResponse response = co_await std::move(sending);
    // Anything outside 200 to 299 is refused, redirects included. A transport failure leaves send
    // as its own exception, so callers must expect more than CrashReportError.
    if (response.status < 200 || response.status >= 300)
        throw CrashReportError("crash report refused with status " + std::to_string(response.status));
}

QCoro::Task<> SystemBridge::reportError(QString text)
{
    QCoro::Task<> sending = sendDesktopReport(std::move(text));
    co_await std::move(sending);
}

QCoro::Task<QStringList> SystemBridge::supportedAbis() { co_return QStringList(); }

QCoro::Task<> SystemBridge::setBadge(qint64 count)
{
    QCoro::Task<> setting = DesktopBridge::setBadge(count);
    co_await std::move(setting);
}

QCoro::Task<bool> SystemBridge::canInstallApps() { co_return true; }

QCoro::Task<bool> SystemBridge::shareText(QString text)
{
    Q_UNUSED(text);
    // False tells the caller that nothing was shared.
    co_return false;
}

QCoro::Task<QString> SystemBridge::openFile(QString path)
{
    const QFileInfo info(path);
    if (isRunnableFile(path)) {
        // absolutePath is the folder that holds the file: for "/home/u/setup.sh" the request is
        // for "/home/u".
        const bool revealed = co_await openLocal(info.absolutePath(), true);
        co_return revealed ? QStringLiteral("revealed") : QStringLiteral("no_app");
    }
    const bool opened = co_await openLocal(info.absoluteFilePath(), false);
    co_return opened ? QStringLiteral("ok") : QStringLiteral("no_app");
}

// The bare co_return makes this a coroutine, so callers can await it like the others though it
// does nothing.
QCoro::Task<> SystemBridge::openInstallSettings() { co_return; }

void SystemBridge::setUrlOpenerForTesting(std::function<bool(const QUrl&)> opener)
{
    // An empty function brings the normal opener back, since openLocal tests it before the call.
    state().opener = std::move(opener);
}

void SystemBridge::setPortalBusForTesting(std::optional<QDBusConnection> bus) { state().portalBus = std::move(bus); }

void SystemBridge::setCrashReportUrlForTesting(std::optional<QString> url) { state().crashUrl = std::move(url); }

} // namespace kesh
