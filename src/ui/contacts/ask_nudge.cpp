/*
 * Runs a nudge as three awaited steps: the status query, the confirmation and the sending, with
 * the first and last supplied by NudgeCalls. A refusal or a declined dialog ends it before
 * anything is sent.
 */
#include "src/ui/contacts/ask_nudge.h"

#include <QPointer>
#include <QWidget>

#include "src/i18n/i18n.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::contacts {

QCoro::Task<> askNudge(QWidget* context, QString userID, QString name, NudgeCalls calls)
{
    QPointer<QWidget> view(context);
    try {
        auto asking = calls.status(userID);
        const api::NudgeStatus status = co_await std::move(asking);
        // The widget can be destroyed during an await, so view is tested again after each one.
        if (!view)
            co_return;
        if (!status.ok) {
            toast(view, status.refusal());
            co_return;
        }
        ConfirmOptions options;
        options.body = t(QStringLiteral("userProfile.nudgeConfirm"), {{QStringLiteral("name"), name}});
        options.ok = t(QStringLiteral("common.send"));
        auto confirming = confirm(view, t(QStringLiteral("userProfile.nudgeTitle")), options);
        const bool yes = co_await std::move(confirming);
        if (!yes || !view)
            co_return;
        auto sending = calls.send(userID);
        co_await std::move(sending);
        if (view)
            toast(view, t(QStringLiteral("userProfile.nudgeSent")));
    } catch (const std::exception& e) {
        // Catches a std::exception from the query, the dialog or the sending alike.
        if (view)
            toast(view, errText(e));
    }
}

} // namespace kesh::ui::contacts
