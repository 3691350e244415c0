/*
 * Lets the user tick the folders a conversation belongs to and writes the result back as one list.
 * chooseFolders() copies the stored folders, shows a checkbox for each, turns the ticks into a new
 * list with foldersWithChoice() and saves that. With no folders at all it offers to create one and
 * moves on to the folder editor instead. The ticks carry no ids: position alone ties a tick to its
 * folder, so boxes, ticks and folders must keep the same order.
 */
#include "src/ui/home/choose_folders.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/folders/folders.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/home/folder_edit_page.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::home {

using kesh::folders::ChatFolder;

// A folder is changed only where its tick disagrees with inFolder(). With folder A holding the
// chat and B not, ticks {true, true} return A as it was and B through withChat(id, true). A folder
// past the end of ticked counts as unchanged, so a short or empty tick list is allowed.
QList<ChatFolder> foldersWithChoice(const QList<ChatFolder>& folders, const QJsonObject& conversation,
                                    const QList<bool>& ticked)
{
    const QString id = conversation.value(QStringLiteral("conversationID")).toString();
    QList<ChatFolder> out;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const bool on = i < ticked.size() ? ticked[i] : kesh::folders::inFolder(folders[i], conversation);
        if (on != kesh::folders::inFolder(folders[i], conversation))
            out.append(folders[i].withChat(id, on));
        else
            out.append(folders[i]);
    }
    return out;
}

QCoro::Task<> chooseFolders(QWidget* context, openim::ConversationInfo conversation, FolderPagesSource source)
{
    QPointer<QWidget> ctx(context);
    kesh::folders::Folders* store = source.folders;
    const QString id = conversation.conversationID.value_or(QString());
    // A copy, because the store's list may change while the dialog is open and the ticks are
    // matched to it by index.
    const QList<ChatFolder> folders = store->list().value();
    if (folders.isEmpty()) {
        ConfirmOptions opts;
        opts.body = t(QStringLiteral("app.foldersPage.noFoldersBody"));
        opts.ok = t(QStringLiteral("folders.new"));
        const QString title = t(QStringLiteral("app.foldersPage.noFolders"));
        auto asking = confirm(context, title, opts);
        const bool yes = co_await std::move(asking);
        // The widget may be gone or out of view once the question is answered; nothing is pushed
        // in either case.
        if (!yes || !ctx || !Navigator::isStillShown(ctx))
            co_return;
        // This folder is not in the store yet. The conversation in its include list already meets
        // the editor's rule that a folder must include something.
        ChatFolder fresh;
        fresh.id = kesh::folders::newFolderID();
        fresh.include = {id};
        auto pushing = push(ctx, new FolderEditPage(source, fresh));
        co_await std::move(pushing);
        co_return;
    }

    const QJsonObject json = conversation.toJson();
    auto* dlg = new ModalDialog(context);
    dlg->setObjectName(QStringLiteral("chooseFoldersDialog"));
    dlg->setFixedWidth(360);
    dlg->body()->addWidget(dialogTitle(
        t(QStringLiteral("conversations.chatFolders"), {{QStringLiteral("name"), conversation.showName.value_or(QString())}}),
        dlg->card()));
    QList<QCheckBox*> boxes;
    for (const ChatFolder& f : folders) {
        auto* box = new QCheckBox(f.name, dlg->card());
        box->setObjectName(QStringLiteral("folderChoice"));
        box->setChecked(kesh::folders::inFolder(f, json));
        box->setStyleSheet(QStringLiteral("QCheckBox { padding: 8px 0; font-size: 15px; }"));
        dlg->body()->addWidget(box);
        boxes.append(box);
    }
    auto* cancel = new QPushButton(t(QStringLiteral("common.cancel")), dlg->card());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("kind", kTextButton);
    auto* ok = new QPushButton(t(QStringLiteral("common.confirm")), dlg->card());
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    dlg->body()->addLayout(dialogButtonRow(cancel, ok));
    QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->closeWith(QVariant()); });
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, boxes] {
        QVariantList ticks;
        for (QCheckBox* b : boxes)
            ticks.append(b->isChecked());
        dlg->closeWith(ticks);
    });
    const auto value = co_await dlg->run();
    // Cancel closes with an invalid QVariant, whose type is not a list, so it ends here just as a
    // dialog without a value does. Confirming with no box ticked still gives a list and goes on to
    // save.
    if (!value || value->typeId() != QMetaType::QVariantList)
        co_return;
    QList<bool> ticked;
    for (const QVariant& v : value->toList())
        ticked.append(v.toBool());
    // The folders as they stood when the dialog opened; unchanged ones go back as they were.
    const QList<ChatFolder> next = foldersWithChoice(folders, json, ticked);
    try {
        auto saving = store->save(next);
        co_await std::move(saving);
    } catch (const std::exception& e) {
        if (ctx && Navigator::isStillShown(ctx))
            toast(ctx, errText(e));
    }
}

} // namespace kesh::ui::home
