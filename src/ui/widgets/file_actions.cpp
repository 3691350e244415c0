/*
 * Copies a file to a place the user picks, and opens a file with the desktop, offering that copy
 * when no application can open it. Both jobs are coroutines during which the widget may be
 * destroyed, so they hold it in a QPointer and look at it again after each wait. saveMediaFile
 * throws on read and write failures; openOrOfferSave catches those and turns them into a toast.
 */
#include "src/ui/widgets/file_actions.h"

#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/system/system_bridge.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace {

SaveTargetPicker& picker()
{
    // Empty until setSaveTargetPicker fills it; while empty, saveMediaFile uses dialogTarget.
    static SaveTargetPicker p;
    return p;
}

QCoro::Task<std::optional<QString>> dialogTarget(QWidget* parent, QString suggestedName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString path = QFileDialog::getSaveFileName(parent, t(QStringLiteral("common.save")),
                                                      folder + QLatin1Char('/') + suggestedName);
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

bool stillShown(const QPointer<QWidget>& w) { return w && w->isVisible(); }

} // namespace

void setSaveTargetPicker(SaveTargetPicker p) { picker() = std::move(p); }

QCoro::Task<bool> saveMediaFile(QWidget* context, QString file, QString suggestedName)
{
    QPointer<QWidget> ctx(context);
    QFile source(file);
    // Opened before the user is asked, so an unreadable file fails without a dialog.
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.toStdString() + ": " + source.errorString().toStdString());
    auto asking = picker() ? picker()(context, suggestedName) : dialogTarget(context, suggestedName);
    const std::optional<QString> target = co_await std::move(asking);
    if (!target)
        co_return false;
    // Written beside the target and renamed over it once complete.
    QSaveFile out(*target);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + target->toStdString() + ": " + out.errorString().toStdString());
    QByteArray chunk;
    // Copies in blocks of 1 MiB, so a large file is not held in memory whole. An empty block means
    // the end of the file or a read error; the check after the loop tells them apart.
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            throw std::runtime_error("cannot write " + target->toStdString());
        }
    }
    // Without this check a read that broke off halfway would be committed as a shortened copy.
    if (source.error() != QFileDevice::NoError) {
        out.cancelWriting();
        throw std::runtime_error("cannot read " + file.toStdString() + ": " + source.errorString().toStdString());
    }
    if (!out.commit())
        throw std::runtime_error("cannot write " + target->toStdString() + ": " + out.errorString().toStdString());
    if (stillShown(ctx))
        toast(ctx, t(QStringLiteral("common.saved")));
    co_return true;
}

QCoro::Task<> openOrOfferSave(QWidget* context, QString file, QString name)
{
    QPointer<QWidget> ctx(context);
    auto opening = SystemBridge::openFile(file);
    const QString result = co_await std::move(opening);
    if (result == QLatin1String("ok") || !stillShown(ctx))
        co_return;
    // "revealed" has its own text; every other result except "ok" and "no_app" counts as a failed
    // opening.
    if (result != QLatin1String("no_app")) {
        toast(ctx, t(result == QLatin1String("revealed") ? QStringLiteral("app.chat.bubble.fileRevealed")
                                                         : QStringLiteral("app.chat.bubble.openFailed")));
        co_return;
    }
    ConfirmOptions keep;
    keep.ok = t(QStringLiteral("common.save"));
    auto asking = confirm(ctx, t(QStringLiteral("app.chat.bubble.noApp")), keep);
    // The widget is tested after the wait, since it may go while the dialog is open. It only has
    // to exist here, not be visible: the user has already agreed to save.
    if (!co_await std::move(asking) || !ctx)
        co_return;
    bool failed = false;
    try {
        auto saving = saveMediaFile(ctx, file, name);
        // The returned bool is dropped: a cancelled picker is no failure and shows nothing.
        co_await std::move(saving);
    } catch (const std::exception& e) {
        qWarning("saving %s failed: %s", qPrintable(name), e.what());
        failed = true;
    }
    if (failed && stillShown(ctx))
        toast(ctx, t(QStringLiteral("common.saveFailed")));
}

} // namespace kesh::ui
