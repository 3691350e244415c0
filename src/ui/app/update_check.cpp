/*
 * Runs the automatic update check as one coroutine: it limits how often it asks, limits how often
 * one version is offered, then shows the dialog. Preferences hold the times of earlier runs, and a
 * shared flag blocks a second run while the dialog is open.
 */
#include "src/ui/app/update_check.h"

#include "src/platform/preferences.h"

namespace kesh::ui {

UpdateCheck::UpdateCheck(Preferences& prefs, Clock clock) : prefs_(prefs), clock_(std::move(clock)) {}

QCoro::Task<> UpdateCheck::maybeCheck()
{
    return run(&prefs_, clock_, check_, show_, context_, promptOpen_);
}

// Static and fed with copies, so a suspended run never touches the UpdateCheck object, which may
// be gone by then.
QCoro::Task<> UpdateCheck::run(Preferences* prefs, Clock clock, Check check, ShowDialog show, Context context,
                               std::shared_ptr<bool> promptOpen)
{
    const qint64 now = clock();
    if (*promptOpen)
        co_return;
    if (now - prefs->getInt(QStringLiteral("lastUpdateCheck")).value_or(0) < kCheckEveryMs)
        co_return;
    try {
        // Stored before asking, so a failing check also waits: a stamp of 1,000,000 blocks runs
        // until 2,800,000.
        prefs->setInt(QStringLiteral("lastUpdateCheck"), now);
    } catch (...) {
        co_return;
    }
    if (!check)
        co_return;
    bool opened = false;
    try {
        const QString skipped = prefs->getString(QStringLiteral("skippedVersion")).value_or(QString());
        auto checking = check(skipped);
        const std::optional<UpdateOffer> offer = co_await std::move(checking);
        if (!offer)
            co_return;
        const QString key = QStringLiteral("prompted-") + offer->version;
        if (!offer->mandatory && now - prefs->getInt(key).value_or(0) < kPromptEveryMs)
            co_return;
        prefs->setInt(key, now);
        QWidget* ctx = context ? context() : nullptr;
        if (!ctx || !show)
            co_return;
        *promptOpen = true;
        opened = true;
        UpdateOffer shown = *offer;
        auto dialog = show(ctx, std::move(shown));
        co_await std::move(dialog);
    } catch (...) {
        // The automatic check never bothers the user with its failures.
    }
    // Only the run that raised the flag lowers it, even when the dialog threw.
    if (opened)
        *promptOpen = false;
}

} // namespace kesh::ui
