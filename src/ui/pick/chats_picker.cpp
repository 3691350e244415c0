/*
 * Builds a modal list of checkable conversations and waits until the user confirms or dismisses
 * it. The item model holds the rows with their identifiers, while a separate shared list holds the
 * chosen identifiers and is what gets returned. Ticking a row updates that list and the count on
 * the OK button; searching only hides rows, so it never touches the choice. The OK and Cancel
 * buttons both end the wait through closeWith(), with different values.
 */
#include "src/ui/pick/chats_picker.h"

#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <memory>

#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/modal.h"

namespace kesh::ui::pick {

namespace {

// The conversation's letter avatar for a picker row (seed: user, else group, else the id).
QIcon avatarIcon(const openim::ConversationInfo& c, Brightness b)
{
    // An absent field and a present but empty one are treated alike, so each fallback tests for
    // emptiness instead of for a missing value.
    QString seed = c.userID.value_or(QString());
    if (seed.isEmpty())
        seed = c.groupID.value_or(QString());
    if (seed.isEmpty())
        seed = c.conversationID.value_or(QString());
    QPixmap pm(QSize(64, 64));
    // A new pixmap has undefined content, so it is cleared to keep whatever the avatar leaves
    // unpainted see-through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintAvatar(p, QRectF(0, 0, 64, 64), seed, c.showName.value_or(QString()), QImage(), b);
    // The painter must let go of the pixmap before the icon copies it.
    p.end();
    return QIcon(pm);
}

} // namespace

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
    for (const auto& c : pickableChats(conversations, QString())) {
        const QString id = c.conversationID.value_or(QString());
        auto* item = new QStandardItem(avatarIcon(c, brightnessOf(context)), c.showName.value_or(QString()));
        // The handler below finds the conversation through this role, because two rows may show
        // the same name.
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
    // The minimum height follows the window: 1000 pixels high gives 600 - 140 = 460. Without a
    // context it is 300.
    view->setMinimumHeight(win ? int(win->height() * 0.6) - 140 : 300);
    dlg->body()->addWidget(view, 1);
    // The selection keeps the order in which identifiers were added.
    auto on = std::make_shared<QStringList>(initial);
    auto* cancel = new QPushButton(t(QStringLiteral("common.cancel")), dlg->card());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("kind", kTextButton);
    auto* ok = new QPushButton(dlg->card());
    ok->setObjectName(QStringLiteral("okButton"));
    // The count is taken from the shared list, not from the ticked rows. With three initial
    // identifiers of which one has no row, two rows are ticked but the button says 3.
    auto label = [ok, on] {
        ok->setText(t(QStringLiteral("components.chatsPicker.ok"), {{QStringLiteral("n"), QString::number(on->size())}}));
    };
    label();
    dlg->body()->addLayout(dialogButtonRow(cancel, ok));
    // Removing the identifier first keeps it from appearing twice, as this signal also fires for
    // changes other than a tick. Ticking again moves it to the end: a, b, c becomes b, c, a after
    // a is unticked and ticked.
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
    // Cancel closes with an invalid QVariant, which fails this type test. OK with nothing ticked
    // passes it and gives an empty list, so callers can tell the two apart.
    if (!value || value->typeId() != QMetaType::QStringList)
        co_return std::nullopt;
    co_return value->toStringList();
}

} // namespace kesh::ui::pick
