/*
 * Runs an external capture program, reads back the PNG it wrote and offers it to the clipboard.
 * captureScreen refuses overlapping runs, hides the window if asked, awaits capture() and brings
 * the window back before it returns or rethrows. The targets, the busy flag and the tool override
 * live in one ShotState without a lock, so the functions must be used from one thread.
 * captureScreen only returns the bytes and calls no target itself; that is left to its caller.
 */
#include "src/desktop/screenshot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <map>

#include "src/desktop/desktop_bridge.h"
#include "src/desktop/ui_hooks.h"
#include "src/i18n/i18n.h"
#include "src/platform/process.h"
#include "src/util/caught.h"

namespace kesh {

namespace {

struct ShotState {
    std::map<int, ScreenshotTarget> targets; // ordered by id, so by time of adding
    // Ids start at 1, which leaves 0 free for lastId to mean no target.
    int nextID = 1;
    bool capturing = false;
    // The outer level tells whether an override is in force, the inner one is the value
    // findCaptureTool then returns.
    std::optional<std::optional<CaptureTool>> toolOverride;
};

ShotState& state()
{
    static ShotState s;
    return s;
}

// A fresh picture path in a folder private to the user.
QString picturePath()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // Set on each call, so a folder that already existed with wider permissions is narrowed as
    // well.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    return folder + QLatin1Char('/') + QString::number(micros) + QStringLiteral(".png");
}

QCoro::Task<std::optional<QByteArray>> capture()
{
    const std::optional<CaptureTool> tool = findCaptureTool();
    if (!tool)
        throw std::runtime_error("no screen capture tool is installed");
    const QString path = picturePath();
    QStringList arguments;
    // Only an argument that is exactly "{path}" is replaced; the others are passed on as they are.
    for (const QString& a : tool->arguments)
        arguments << (a == QLatin1String("{path}") ? path : a);
    QCoro::Task<ProcessResult> running = runProcess(tool->program, arguments);
    const ProcessResult result = co_await std::move(running);
    // Only a failed start is an error. The exit code is not looked at: a cancelled selection shows
    // itself by a missing or empty file.
    if (!result.started)
        throw std::runtime_error("cannot start " + tool->program.toStdString() + ": " + result.standardError.toStdString());

    QFile file(path);
    if (!file.exists())
        co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the screenshot: " + file.errorString().toStdString());
    const QByteArray png = file.readAll();
    file.close();
    // The picture is deleted once read, before the emptiness test, so a cancelled run leaves no
    // empty file behind.
    file.remove();
    if (png.isEmpty())
        co_return std::nullopt;
    // The clipboard is a side effect: if it throws, the caller still gets the picture.
    try {
        QCoro::Task<bool> copying = DesktopBridge::setClipboardImage(png);
        co_await std::move(copying);
    } catch (const std::exception& e) {
        qInfo("screenshot: the pasteboard refused the picture: %s", e.what());
    }
    co_return png;
}

} // namespace

int ScreenshotTargets::add(ScreenshotTarget target)
{
    // Ids only grow and are not reused, so the highest key in the map is the latest addition.
    const int id = state().nextID++;
    state().targets.emplace(id, std::move(target));
    return id;
}

// An unknown id is ignored. Removing the newest target makes the one before it current again:
// after adding 1 and 2 and removing 2, last() returns target 1.
void ScreenshotTargets::remove(int id) { state().targets.erase(id); }
bool ScreenshotTargets::isEmpty() { return state().targets.empty(); }

ScreenshotTarget ScreenshotTargets::last()
{
    // With no targets the returned function is empty, and calling it would throw
    // std::bad_function_call; test it first.
    return state().targets.empty() ? ScreenshotTarget() : state().targets.rbegin()->second;
}

int ScreenshotTargets::lastId()
{
    return state().targets.empty() ? 0 : state().targets.rbegin()->first;
}

std::optional<CaptureTool> findCaptureTool()
{
    if (state().toolOverride)
        return *state().toolOverride;
#ifdef Q_OS_MACOS
    return CaptureTool{QStringLiteral("/usr/sbin/screencapture"),
                       {QStringLiteral("-i"), QStringLiteral("-x"), QStringLiteral("{path}")}};
#else
    // Interactive area or window selection, writing the picture to {path}.
    const CaptureTool candidates[] = {
        {QStringLiteral("gnome-screenshot"), {QStringLiteral("-a"), QStringLiteral("-f"), QStringLiteral("{path}")}},
        {QStringLiteral("spectacle"),
         {QStringLiteral("-r"), QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("-o"), QStringLiteral("{path}")}},
        {QStringLiteral("xfce4-screenshooter"), {QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("{path}")}},
        {QStringLiteral("scrot"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("{path}")}},
        {QStringLiteral("import"), {QStringLiteral("{path}")}},
    };
    for (const CaptureTool& tool : candidates) {
        // The first installed candidate wins, so the array order is the preference. The full path
        // found here replaces the bare program name.
        const QString program = QStandardPaths::findExecutable(tool.program);
        if (!program.isEmpty())
            return CaptureTool{program, tool.arguments};
    }
    return std::nullopt;
#endif
}

void setCaptureToolForTesting(std::optional<CaptureTool> tool)
{
    if (tool)
        state().toolOverride = std::optional<CaptureTool>(std::move(tool));
    else
        state().toolOverride.reset();
}

QCoro::Task<std::optional<QByteArray>> captureScreen(bool hideWindow)
{
    ShotState& s = state();
    // A second call gets the same empty result as a cancelled capture.
    if (s.capturing)
        co_return std::nullopt;
    // Set before the first co_await, because another call can come in while this one is suspended.
    s.capturing = true;

    bool hidden = false;
    if (hideWindow) {
        try {
            QCoro::Task<bool> hiding = DesktopBridge::hideWindow();
            hidden = co_await std::move(hiding);
        } catch (const std::exception&) {
            // Failing to hide does not stop the capture; it only skips the delay and the later
            // activation.
            hidden = false;
        }
        if (hidden) {
            // Let the window leave the screen before the capture starts.
            QCoro::Task<> settling = QCoro::sleepFor(std::chrono::milliseconds(280));
            co_await std::move(settling);
        }
    }

    std::optional<QByteArray> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<QByteArray>> capturing = capture();
        result = co_await std::move(capturing);
    } catch (...) {
        // The exception is kept because co_await is not allowed in a catch block, and the window
        // and the busy flag must be restored before it is rethrown.
        failure = std::current_exception();
    }
    if (hidden) {
        try {
            QCoro::Task<> activating = DesktopBridge::activate();
            co_await std::move(activating);
        } catch (const std::exception&) {
            logCaught(lcUiCaught(), "bringing the window back");
        }
    }
    s.capturing = false;
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<> explainScreenAccess(QPointer<QObject> view)
{
    QCoro::Task<bool> asking = DesktopBridge::screenAccess();
    const bool allowed = co_await std::move(asking);
    // The view may have been destroyed during the wait; the QPointer then reads as null, so it is
    // checked only now.
    if (allowed || !viewShown(view.data()))
        co_return;
    const auto& confirm = UiHooks::I().confirm;
    if (!confirm)
        co_return;
    ConfirmRequest request{t("app.desktop.screenshot.permTitle"), t("app.desktop.screenshot.permBody"),
                           t("common.cancel"), t("app.desktop.screenshot.openSettings")};
    QCoro::Task<bool> answering = confirm(view.data(), std::move(request));
    const bool open = co_await std::move(answering);
    if (open) {
        QCoro::Task<> opening = DesktopBridge::openScreenSettings();
        co_await std::move(opening);
    }
}

} // namespace kesh
