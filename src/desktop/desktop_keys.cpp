/*
 * Keeps the shortcut bindings and the screenshot hot key in process-wide observables, in step with
 * the preferences and with the key registered at the host. start loads both values, registers the
 * hot key and then installs the routine that runs shot on a press. The setters update the
 * observable first and the preferences after it; a new screenshot key gets that far only once the
 * host has accepted it.
 */
#include "src/desktop/desktop_keys.h"

#include "src/desktop/desktop_bridge.h"
#include "src/desktop/screenshot.h"
#include "src/desktop/ui_hooks.h"
#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"

namespace kesh {

namespace {

const QString kShortcutsKey = QStringLiteral("desktop.shortcuts");
const QString kScreenshotKey = QStringLiteral("desktop.screenshotKey");
const QString kDefaultScreenshot = QStringLiteral("Ctrl+Alt+A");

bool& started()
{
    static bool value = false;
    return value;
}

// A failed read is logged and counts as nothing stored, so start carries on: the hot key keeps its
// current value and bindingsFrom receives an empty text.
std::optional<QString> storedText(const QString& key)
{
    try {
        return Preferences::I().getString(key);
    } catch (const PreferencesError& e) {
        qWarning("desktop keys: %s", e.what());
        return std::nullopt;
    }
}

} // namespace

Observable<Bindings>& DesktopKeys::bindings()
{
    // Allocated once and not deleted, so the reference stays valid even while static destructors
    // run.
    static auto* value = new Observable<Bindings>(defaultBindings());
    return *value;
}

Observable<QString>& DesktopKeys::screenshot()
{
    static auto* value = new Observable<QString>(kDefaultScreenshot);
    return *value;
}

Observable<bool>& DesktopKeys::screenshotOk()
{
    static auto* value = new Observable<bool>(false);
    return *value;
}

QCoro::Task<> DesktopKeys::start(ViewSource view)
{
    if (started())
        co_return;
    // Set before the first suspension, so a second call made while the host is still registering
    // the key returns at once.
    started() = true;
    bindings().set(bindingsFrom(storedText(kShortcutsKey).value_or(QString())));
    if (const std::optional<QString> stored = storedText(kScreenshotKey))
        screenshot().set(*stored);
    QCoro::Task<bool> registering = DesktopBridge::setHotKey(screenshot().value());
    const bool ok = co_await std::move(registering);
    screenshotOk().set(ok);
    // The returned task is dropped; a QCoro task starts at once and runs on without its owner.
    // shot takes the view source by value, so its frame holds its own copy.
    DesktopBridge::setOnHotKey([view] { shot(view); });
    DesktopBridge::listen();
}

QCoro::Task<> DesktopKeys::shot(ViewSource view)
{
    QCoro::Task<std::optional<QByteArray>> capturing = captureScreen(false);
    const std::optional<QByteArray> png = co_await std::move(capturing);
    QCoro::Task<> activating = DesktopBridge::activate();
    co_await std::move(activating);
    // Asked for only after both awaits, because the page may go while the capture runs. The
    // QPointer also turns null if the view is destroyed later.
    QPointer<QObject> shown = view ? view() : nullptr;
    if (png) {
        // A registered target takes the image and ends the routine; the toast is for the case
        // without one.
        if (const ScreenshotTarget target = ScreenshotTargets::last()) {
            target(*png);
            co_return;
        }
        if (viewShown(shown.data()) && UiHooks::I().toast)
            UiHooks::I().toast(t("app.desktop.desktopKeys.shotCopied"));
        co_return;
    }
    if (viewShown(shown.data())) {
        QCoro::Task<> explaining = explainScreenAccess(shown);
        co_await std::move(explaining);
    }
}

QCoro::Task<> DesktopKeys::setBinding(ShortcutAction action, QString combo)
{
    // Works on a copy and publishes it whole, so observers don't see a half-changed list. An
    // action that is not listed adds no entry.
    Bindings next = bindings().value();
    for (auto& [a, c] : next) {
        if (a == action)
            c = combo;
    }
    bindings().set(next);
    Preferences::I().setString(kShortcutsKey, bindingsJson(next));
    co_return;
}

QCoro::Task<> DesktopKeys::resetBindings()
{
    bindings().set(defaultBindings());
    Preferences::I().remove(kShortcutsKey);
    co_return;
}

QCoro::Task<bool> DesktopKeys::setScreenshot(QString combo)
{
    QCoro::Task<bool> registering = DesktopBridge::setHotKey(combo);
    const bool accepted = co_await std::move(registering);
    if (accepted) {
        screenshot().set(combo);
        screenshotOk().set(true);
        Preferences::I().setString(kScreenshotKey, combo);
        co_return true;
    }
    // The host dropped the previous hot key before trying this one.
    QCoro::Task<bool> restoring = DesktopBridge::setHotKey(screenshot().value());
    // screenshot() still holds the old combination here, as it changes only on acceptance. If
    // Ctrl+Alt+A was set and the new one is refused, Ctrl+Alt+A is registered again and the caller
    // gets false.
    co_await std::move(restoring);
    co_return false;
}

QCoro::Task<> DesktopKeys::pauseScreenshot(bool paused)
{
    // Pausing leaves screenshot() and the preferences alone, so a later call with false registers
    // the same combination again.
    QCoro::Task<bool> registering = DesktopBridge::setHotKey(paused ? QString() : screenshot().value());
    co_await std::move(registering);
}

// Stored preferences and the key registered at the host stay as they are.
void DesktopKeys::resetForTesting()
{
    started() = false;
    bindings().set(defaultBindings());
    screenshot().set(kDefaultScreenshot);
    screenshotOk().set(false);
}

} // namespace kesh
