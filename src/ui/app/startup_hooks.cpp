/*
 * Connects the desktop services' UiHooks and the presence line to the widget toolkit. Both install
 * functions only store callables, so no dialog, toast or presence request happens before a hook is
 * used.
 */
#include "src/ui/app/startup_hooks.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "src/desktop/ui_hooks.h"
#include "src/ui/app/renka_app.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/presence_text.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace {

QCoro::Task<bool> confirmOn(QObject* view, ConfirmRequest request)
{
    // A view that is null or no widget gives the dialog no place to open, which counts as a no.
    QWidget* context = qobject_cast<QWidget*>(view);
    if (!context)
        co_return false;
    ConfirmOptions options;
    if (!request.body.isEmpty())
        options.body = request.body;
    if (!request.confirm.isEmpty())
        options.ok = request.confirm;
    co_return co_await confirm(context, std::move(request.title), std::move(options));
}

// Takes source by value, so the coroutine's own copy stays alive while the request is suspended.
QCoro::Task<PresenceInfo> fetchPresence(PresenceSource source, QString userID)
{
    const kesh::Presence p = co_await source(std::move(userID));
    co_return PresenceInfo{p.online, p.hidden, p.lastSeen};
}

} // namespace

void installUiHooks()
{
    UiHooks& hooks = UiHooks::I();
    hooks.toast = [](const QString& text) {
        // Without an active window the toast goes to the root view; without that too, the text is
        // dropped.
        QWidget* context = QApplication::activeWindow();
        if (!context)
            context = RenkaApp::instance();
        if (context)
            toast(context, text);
    };
    hooks.confirm = &confirmOn;
}

void installPresenceHooks(PresenceSource source)
{
    PresenceText::setFetcher([source = std::move(source)](QString userID) { return fetchPresence(source, std::move(userID)); });
    PresenceText::setLabeler([](const PresenceInfo& info, qint64 nowMs) {
        return presenceLabel(kesh::Presence{info.online, info.hidden, info.lastSeen}, nowMs);
    });
}

} // namespace kesh::ui
