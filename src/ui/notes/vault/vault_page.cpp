/*
 * Joins the vault view to the running application: it supplies the store, the try counter, the
 * media viewer and the file dialogs, and puts the view under a page header. installVaultPage()
 * registers a factory, which collects these pieces with vaultDeps() and passes them to a new
 * VaultPage. The two dialog helpers are coroutines that open a dialog without blocking, wait on a
 * one-shot answer and go on once it is chosen or closed.
 */
#include "src/i18n/i18n.h"
#include "src/im/vault/vault_store.h"
#include "src/im/vault/vault_tries.h"
#include "src/im/wiring/im_stores.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/vault/vault_view.h"
#include "src/ui/viewer/media_pages.h"
#include "src/ui/widgets/page_header.h"
#include "src/util/one_shot.h"

#include <QFileDialog>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>

namespace kesh::ui::notes {

namespace {
// The platform's picker for pictures and videos; local files only.
QCoro::Task<QStringList> pickVaultFiles(QWidget* context)
{
    // The dialog deletes itself on close, so it is not touched after the await; the answer travels
    // through chosen, which the handlers hold by value.
    auto* dialog = new QFileDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("Media (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.heif *.mp4 *.mov *.m4v "
                                         "*.webm *.3gp *.mkv *.avi)"));
    OneShot<QList<QUrl>> chosen;
    QObject::connect(dialog, &QFileDialog::urlsSelected, dialog, [chosen](const QList<QUrl>& urls) mutable { chosen.complete(urls); });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen]() mutable { chosen.complete({}); });
    // Covers a dialog destroyed without finishing, for instance together with its parent widget;
    // the waiting coroutine would otherwise stay suspended.
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete({}); });
    dialog->open();
    QCoro::Task<QList<QUrl>> waiting = chosen.wait();
    const QList<QUrl> urls = co_await std::move(waiting);
    QStringList out;
    // A cancelled dialog gives no urls and so an empty list, which VaultView::add() takes as
    // nothing to do.
    for (const QUrl& u : urls)
        if (u.isLocalFile())
            out << u.toLocalFile();
    co_return out;
}
// The platform's save dialog; the copy is written whole or not at all.
QCoro::Task<bool> saveVaultCopy(QWidget* context, QByteArray bytes, QString suggestedName)
{
    auto* dialog = new QFileDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(suggestedName);
    OneShot<QString> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) mutable { chosen.complete(path); });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen]() mutable { chosen.complete({}); });
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete({}); });
    dialog->open();
    QCoro::Task<QString> waiting = chosen.wait();
    const QString path = co_await std::move(waiting);
    // Cancelling is an ordinary false while a failed write throws, so a caller can tell the two
    // apart.
    if (path.isEmpty())
        co_return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error("the copy could not be written");
    co_return true;
}
} // namespace

VaultDeps vaultDeps()
{
    VaultDeps d;
    // A function rather than a pointer, so the store is looked up when a view is built; VaultView
    // calls it once and keeps the result.
    d.store = []() -> vault::VaultStore* { return &im::ImStores::I().vault(); };
    // Has to be set, since VaultView::unlock() dereferences it. The counter lives outside the
    // page, so wrong tries carry over to the next page.
    d.tries = &vault::VaultTries::I();
    d.view = [](QWidget* context, QString path, bool video) -> QCoro::Task<> {
        if (video)
            return viewer::openVideo(context, path);
        return viewer::openImage(context, std::nullopt, path);
    };
    d.pickFiles = [](QWidget* context) { return pickVaultFiles(context); };
    d.saveFile = [](QWidget* context, QByteArray bytes, QString name) { return saveVaultCopy(context, std::move(bytes), std::move(name)); };
    return d;
}

VaultPage::VaultPage(VaultDeps deps, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("page-vault"));
    setProperty("pageName", QStringLiteral("vault"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("notes.tabVault")), this));
    view_ = new VaultView(std::move(deps), this);
    col->addWidget(view_, 1);
}

void installVaultPage()
{
    // The page is created without a parent, so whoever calls the factory must take ownership.
    nav::pages().vault.install([]() -> QWidget* { return new VaultPage(vaultDeps()); });
}

} // namespace kesh::ui::notes

