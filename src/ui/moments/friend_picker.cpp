/*
 * Lets the user tick friends in a searchable dialog and hands the ticked IDs back to a waiting
 * coroutine. The dialog owns the list of ticked IDs, while the model only borrows a pointer to it
 * and the delegate reads each tick through the model. A click therefore goes round: the model
 * signals the wanted state, the dialog changes its list, and the model then reports the row as
 * changed. Since the ticks are kept apart from the rows, searching replaces the rows and leaves
 * the ticks as they are.
 */
#include "src/ui/moments/friend_picker.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/theme/tg.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"

namespace kesh::ui::moments {

namespace {

constexpr int kPickerRow = 52;
constexpr int kPickerAvatar = 36;

// Draws a friend row from left to right as tick box, avatar and name. It keeps no state and
// changes none; clicks are handled by the dialog.
class TickDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), kPickerRow};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const Tg& pal = tg(option.widget);
        const QRect r = option.rect;
        p->save();
        p->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, pal.sunken);
        // The tick box.
        const QRectF box(r.left() + 12, r.center().y() - 10 + 0.5, 20, 20);
        const bool on = index.data(FriendTickModel::TickedRole).toBool();
        p->setPen(on ? Qt::NoPen : QPen(pal.textMuted, 1.5));
        p->setBrush(on ? pal.accent : Qt::transparent);
        p->drawRoundedRect(box, 4, 4);
        if (on) {
            QPainterPath tick;
            tick.moveTo(box.left() + 5, box.center().y());
            tick.lineTo(box.left() + 9, box.bottom() - 5);
            tick.lineTo(box.right() - 4, box.top() + 6);
            p->setPen(QPen(pal.onAccent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p->setBrush(Qt::NoBrush);
            p->drawPath(tick);
        }
        const QString id = index.data(FriendTickModel::IdRole).toString();
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString face = index.data(FriendTickModel::FaceRole).toString();
        const QRectF avatar(box.right() + 12, r.center().y() - kPickerAvatar / 2.0 + 0.5, kPickerAvatar, kPickerAvatar);
        // The picture is asked for in device pixels: 36 px at a ratio of 2 needs 72.
        const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        const QPixmap pic = face.isEmpty() ? QPixmap() : AvatarPictures::I().picture(face, qRound(kPickerAvatar * dpr));
        paintAvatar(*p, avatar, id, name, pic.isNull() ? QImage() : pic.toImage(), brightnessOf(option.widget));
        QFont f = option.font;
        f.setPixelSize(15);
        p->setFont(f);
        p->setPen(pal.textPrimary);
        // With the row at 0 the box ends at 32, the avatar spans 44 to 80 and the name starts at
        // 92. The width leaves 12 px free on the right, and longer names are cut with an ellipsis.
        const QRectF text(avatar.right() + 12, r.top(), r.right() - 12 - avatar.right() - 12, r.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(f).elidedText(name, Qt::ElideRight, text.width()));
        p->restore();
    }
};

} // namespace

int FriendTickModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

// The name comes from the store and not from the friend record, the same source refilter()
// searches, so a row matches by the name it shows. Without a list of ticks each row reads as
// unticked.
QVariant FriendTickModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const openim::FriendInfo& f = rows_[index.row()];
    const QString id = f.userID.value_or(QString());
    switch (role) {
    case Qt::DisplayRole: return momentsStore().nameOf(id);
    case IdRole: return id;
    case FaceRole: return f.faceURL.value_or(QString());
    case TickedRole: return on_ && on_->contains(id);
    default: return {};
    }
}

// Only the pointer to the ticks is kept, so the list must live as long as the rows may be read.
// Later changes to it are not noticed here and need a dataChanged, as toggle() sends.
void FriendTickModel::setRows(QList<openim::FriendInfo> rows, const QStringList* on)
{
    beginResetModel();
    rows_ = std::move(rows);
    on_ = on;
    endResetModel();
}

void FriendTickModel::toggle(int row)
{
    if (row < 0 || row >= rows_.size() || !on_)
        return;
    const QString id = rows_[row].userID.value_or(QString());
    // The model does not change the ticks itself. The receiver must do so during this signal,
    // because the dataChanged below makes views read the tick again.
    emit toggled(id, !on_->contains(id));
    emit dataChanged(index(row), index(row), {TickedRole});
}

FriendPickerDialog::FriendPickerDialog(QWidget* parent, const QString& title, QStringList selected)
    : ModalDialog(parent), on_(std::move(selected))
{
    setObjectName(QStringLiteral("friends-picker"));
    body()->addWidget(dialogTitle(title, card()));
    search_ = new QLineEdit(card());
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(t(QStringLiteral("common.search")));
    search_->addAction(pick::pickerSearchIcon(tg(parent).textMuted), QLineEdit::LeadingPosition);
    body()->addWidget(search_);
    list_ = new QListView(card());
    list_->setObjectName(QStringLiteral("friends"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(true);
    list_->setItemDelegate(new TickDelegate(list_));
    model_ = new FriendTickModel(list_);
    list_->setModel(model_);
    body()->addWidget(list_, 1);
    empty_ = new QLabel(t(QStringLiteral("components.friendsPicker.empty")), card());
    empty_->setObjectName(QStringLiteral("empty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(parent).textMuted.name()));
    body()->addWidget(empty_, 1);
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), card());
    ok_ = dialogTextButton(QString(), QStringLiteral("okButton"), card());
    body()->addLayout(dialogButtonRow(cancel, ok_));
    // Six tenths of the parent's window, but at least 260: a window of 800 gives 480, one of 400
    // would give 240 and gets 260. Without a parent it is 480.
    const int height = parent && parent->window() ? parent->window()->height() * 6 / 10 : 480;
    card()->setFixedSize(420, std::max(260, height));
    connect(model_, &FriendTickModel::toggled, this, [this](const QString& id, bool on) {
        if (on)
            on_.append(id);
        else
            on_.removeAll(id);
        recount();
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { model_->toggle(i.row()); });
    connect(search_, &QLineEdit::textChanged, this, [this] { refilter(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Closing with the list makes even an empty choice an answer, unlike cancel, which gives none.
    connect(ok_, &QPushButton::clicked, this, [this] { closeWith(on_); });
    // No signal has fired yet, so the first rows and the button's count are set by hand.
    refilter();
    recount();
}

QStringList FriendPickerDialog::shownIDs() const
{
    QStringList out;
    for (int i = 0; i < model_->rowCount(); ++i)
        out << model_->index(i).data(FriendTickModel::IdRole).toString();
    return out;
}

// Asks for the hidden flag and not for visibility, so the answer also holds before the dialog is
// on screen.
bool FriendPickerDialog::showsEmptyText() const
{
    return !empty_->isHidden();
}

void FriendPickerDialog::toggleRow(int row)
{
    model_->toggle(row);
}

// Shows the friends whose name contains the trimmed query, ignoring case: " An" finds "Joanna",
// and a blank query finds everyone. Either the list or the empty text is visible, never both, so
// they share the same place in the layout.
void FriendPickerDialog::refilter()
{
    const QString query = search_->text().trimmed().toLower();
    kesh::im::Moments& store = momentsStore();
    QList<openim::FriendInfo> shown;
    for (const openim::FriendInfo& f : store.friends()) {
        if (query.isEmpty() || store.nameOf(f.userID.value_or(QString())).toLower().contains(query))
            shown.append(f);
    }
    model_->setRows(shown, &on_);
    list_->setHidden(shown.isEmpty());
    empty_->setHidden(!shown.isEmpty());
}

// Counts all ticked IDs, including those the search hides and preselected ones that have no row.
void FriendPickerDialog::recount()
{
    ok_->setText(t(QStringLiteral("components.friendsPicker.confirmN"), {{QStringLiteral("n"), QString::number(on_.size())}}));
}

// The title and the selection are taken by value because they must survive the waits in the
// coroutine. The context is followed by a QPointer, as it can be destroyed while the friends load.
QCoro::Task<std::optional<QStringList>> pickFriends(QWidget* context, QString title, QStringList selected)
{
    QPointer<QWidget> view(context);
    kesh::im::Moments& store = momentsStore();
    // Friends are loaded only when the store has none; otherwise the dialog opens without this
    // wait.
    if (store.friends().isEmpty()) {
        auto loading = store.loadFriends();
        co_await std::move(loading);
    }
    // A context that was closed or hidden during the load gets no dialog, and the caller sees the
    // same result as for cancel.
    if (!view || !view->isVisible())
        co_return std::nullopt;
    auto* dlg = new FriendPickerDialog(view->window(), title, std::move(selected));
    auto running = dlg->run();
    const std::optional<QVariant> picked = co_await std::move(running);
    if (!picked)
        co_return std::nullopt;
    co_return picked->toStringList();
}

} // namespace kesh::ui::moments
