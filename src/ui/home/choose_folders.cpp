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

namespace {

QLabel* dialogTitle(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("dialogTitle"));
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    return l;
}

QHBoxLayout* actions(QPushButton* cancel, QPushButton* ok)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 0);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(ok);
    return row;
}

// The conversation's letter avatar for a picker row (seed: user, else group, else the id).
QIcon avatarIcon(const openim::ConversationInfo& c, Brightness b)
{
    QString seed = c.userID.value_or(QString());
    if (seed.isEmpty())
        seed = c.groupID.value_or(QString());
    if (seed.isEmpty())
        seed = c.conversationID.value_or(QString());
    QPixmap pm(QSize(64, 64));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintAvatar(p, QRectF(0, 0, 64, 64), seed, c.showName.value_or(QString()), QImage(), b);
    p.end();
    return QIcon(pm);
}

} // namespace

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
    const QList<ChatFolder> folders = store->list().value();
    if (folders.isEmpty()) {
        ConfirmOptions opts;
        opts.body = t(QStringLiteral("app.foldersPage.noFoldersBody"));
        opts.ok = t(QStringLiteral("folders.new"));
        const QString title = t(QStringLiteral("app.foldersPage.noFolders"));
        auto asking = confirm(context, title, opts);
        const bool yes = co_await std::move(asking);
        if (!yes || !ctx || !Navigator::isStillShown(ctx))
            co_return;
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
    dlg->body()->addLayout(actions(cancel, ok));
    QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->closeWith(QVariant()); });
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, boxes] {
        QVariantList ticks;
        for (QCheckBox* b : boxes)
            ticks.append(b->isChecked());
        dlg->closeWith(ticks);
    });
    const auto value = co_await dlg->run();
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

QCoro::Task<std::optional<QStringList>> pickChats(QWidget* context, QString title, QStringList initial,
                                                  QList<openim::ConversationInfo> conversations)
{
    auto* dlg = new ModalDialog(context);
    dlg->setObjectName(QStringLiteral("chatPicker"));
    dlg->setFixedWidth(420);
    QWidget* win = context ? context->window() : nullptr;
    dlg->body()->addWidget(dialogTitle(title, dlg->card()));
    auto* search = new QLineEdit(dlg->card());
    search->setObjectName(QStringLiteral("pickerSearch"));
    search->setPlaceholderText(t(QStringLiteral("common.search")));
    search->setClearButtonEnabled(true);
    dlg->body()->addWidget(search);
    auto* model = new QStandardItemModel(dlg);
    for (const auto& c : conversations) {
        const qint64 type = c.conversationType.value_or(0);
        if (type != 1 && type != 3)
            continue;
        const QString id = c.conversationID.value_or(QString());
        auto* item = new QStandardItem(avatarIcon(c, brightnessOf(context)), c.showName.value_or(QString()));
        item->setData(id, Qt::UserRole);
        item->setCheckable(true);
        item->setEditable(false);
        item->setCheckState(initial.contains(id) ? Qt::Checked : Qt::Unchecked);
        model->appendRow(item);
    }
    auto* view = new QListView(dlg->card());
    view->setObjectName(QStringLiteral("pickerList"));
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setIconSize(QSize(32, 32));
    view->setSpacing(2);
    view->setFrameShape(QFrame::NoFrame);
    view->viewport()->setAutoFillBackground(false);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setTextElideMode(Qt::ElideRight);
    view->setMinimumHeight(win ? int(win->height() * 0.6) - 140 : 300);
    dlg->body()->addWidget(view, 1);
    // The selection keeps the order in which identifiers were added.
    auto on = std::make_shared<QStringList>(initial);
    auto* cancel = new QPushButton(t(QStringLiteral("common.cancel")), dlg->card());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("kind", kTextButton);
    auto* ok = new QPushButton(dlg->card());
    ok->setObjectName(QStringLiteral("okButton"));
    auto label = [ok, on] {
        ok->setText(t(QStringLiteral("components.chatsPicker.ok"), {{QStringLiteral("n"), QString::number(on->size())}}));
    };
    label();
    dlg->body()->addLayout(actions(cancel, ok));
    QObject::connect(model, &QStandardItemModel::itemChanged, dlg, [on, label](QStandardItem* item) {
        const QString id = item->data(Qt::UserRole).toString();
        on->removeAll(id);
        if (item->checkState() == Qt::Checked)
            on->append(id);
        label();
    });
    QObject::connect(search, &QLineEdit::textChanged, dlg, [model, view](const QString& text) {
        const QString q = text.trimmed().toLower();
        for (int r = 0; r < model->rowCount(); ++r)
            view->setRowHidden(r, !q.isEmpty() && !model->item(r)->text().toLower().contains(q));
    });
    QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->closeWith(QVariant()); });
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, on] { dlg->closeWith(*on); });
    const auto value = co_await dlg->run();
    if (!value || value->typeId() != QMetaType::QStringList)
        co_return std::nullopt;
    co_return value->toStringList();
}

} // namespace kesh::ui::home
