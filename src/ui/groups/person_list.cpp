/*
 * Shows people or groups as painted rows in a scrolling list, and builds a search field to go with
 * it. PersonListModel holds the rows, PersonDelegate draws them from the model's roles, and
 * PersonListView joins the two and turns clicks and scrolling into signals. A click reports only a
 * row number, so an owner that needs more than the row keeps its own records in the model's order.
 */
#include "src/ui/groups/person_list.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include "src/theme/tg.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/avatar.h"

namespace kesh::ui::groups {
namespace {

// Compared with scroll bar values, which count pixels only because the view scrolls per pixel.
constexpr int kNearEnd = 400;

} // namespace

int PersonListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PersonListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const PersonRow& r = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return r.name;
    case IdRole: return r.id;
    case FaceRole: return r.face;
    case SuffixRole: return r.suffix;
    case SubtitleRole: return r.subtitle;
    case ValueRole: return r.value;
    case CheckRole: return r.check;
    default: return {};
    }
}

void PersonListModel::setRows(QList<PersonRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void PersonListModel::append(const QList<PersonRow>& rows)
{
    if (rows.isEmpty())
        return;
    // The range is inclusive: adding 20 rows to 50 announces 50 to 69. With nothing to add, the
    // last index would fall before the first, hence the early return. Inserting, unlike a reset,
    // lets the view keep its scroll position.
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + rows.size() - 1));
    rows_.append(rows);
    endInsertRows();
}

void PersonListModel::setCheck(int row, bool on)
{
    if (row < 0 || row >= rows_.size())
        return;
    // Changed before the signal, since the view reads the new value when it repaints. A row that
    // had -1 gains a check mark here.
    rows_[row].check = on ? 1 : 0;
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {CheckRole});
}

PersonDelegate::PersonDelegate(int avatarSize, QObject* parent) : QStyledItemDelegate(parent), avatar_(avatarSize) {}

// The height depends on the avatar size alone, 40 giving 56, so rows are equally high, which
// setUniformItemSizes() in the view relies on.
QSize PersonDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // As wide as the view: rows never scroll sideways.
    return {1, avatar_ + 16};
}

// Lays the row out from both edges: the avatar takes the left, the check mark and value use up the
// right, and the name gets what lies between. In a row from 0 to 399 with a 40 pixel avatar and a
// check mark, right goes from 383 to 349; a value 40 wide moves it to 297, and the name runs from
// 68 to 297.
void PersonDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Tg& pal = tg(option.widget);
    const QRect r = option.rect;
    p->save();
    p->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(r, pal.sunken);
    const QRectF avatar(r.left() + 16, r.center().y() - avatar_ / 2.0 + 0.5, avatar_, avatar_);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString face = index.data(PersonListModel::FaceRole).toString();
    // The picture is asked for in device pixels to stay sharp: 40 at a ratio of 2 asks for 80.
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    const QPixmap pic = face.isEmpty() ? QPixmap() : AvatarPictures::I().picture(face, qRound(avatar_ * dpr));
    paintAvatar(*p, avatar, index.data(PersonListModel::IdRole).toString(), name, pic.isNull() ? QImage() : pic.toImage(),
                brightnessOf(option.widget));

    qreal right = r.right() - 16;
    const int check = index.data(PersonListModel::CheckRole).toInt();
    if (check >= 0) {
        const QRectF box(right - 22, r.center().y() - 11 + 0.5, 22, 22);
        if (check == 1) {
            p->setPen(Qt::NoPen);
            p->setBrush(pal.accent);
            p->drawEllipse(box);
            p->setPen(QPen(pal.onAccent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath tick;
            tick.moveTo(box.left() + 6, box.center().y());
            tick.lineTo(box.left() + 10, box.center().y() + 4);
            tick.lineTo(box.right() - 5, box.top() + 7);
            p->drawPath(tick);
        } else {
            p->setPen(QPen(pal.textMuted, 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawEllipse(box.adjusted(1, 1, -1, -1));
        }
        right = box.left() - 12;
    }
    QFont f = option.font;
    const QString value = index.data(PersonListModel::ValueRole).toString();
    if (!value.isEmpty()) {
        f.setPixelSize(13);
        p->setFont(f);
        p->setPen(pal.accent);
        const qreal w = QFontMetricsF(f).horizontalAdvance(value);
        p->drawText(QRectF(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, value);
        right -= w + 12;
    }

    const QString subtitle = index.data(PersonListModel::SubtitleRole).toString();
    const qreal left = avatar.right() + 12;
    const qreal width = qMax<qreal>(0, right - left);
    f.setPixelSize(15);
    const QFontMetricsF fm(f);
    // With a second line, the name's box ends at the middle of the row and the subtitle starts 2
    // pixels below it; alone, the name is centred over the full height.
    const QRectF nameBox = subtitle.isEmpty() ? QRectF(left, r.top(), width, r.height())
                                              : QRectF(left, r.center().y() - fm.height(), width, fm.height());
    p->setFont(f);
    p->setPen(pal.textPrimary);
    const QString shown = fm.elidedText(name, Qt::ElideRight, width);
    p->drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
    const QString suffix = index.data(PersonListModel::SuffixRole).toString();
    if (!suffix.isEmpty()) {
        // Measured on the elided text, so the suffix follows what is really drawn and gets only
        // the width left over.
        const qreal used = fm.horizontalAdvance(shown);
        QFont small = f;
        small.setPixelSize(13);
        p->setFont(small);
        p->setPen(pal.negative);
        p->drawText(QRectF(left + used, nameBox.top(), qMax<qreal>(0, width - used), nameBox.height()),
                    Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("  ") + suffix);
    }
    if (!subtitle.isEmpty()) {
        QFont small = f;
        small.setPixelSize(13);
        p->setFont(small);
        p->setPen(pal.textMuted);
        p->drawText(QRectF(left, r.center().y() + 2, width, QFontMetricsF(small).height()), Qt::AlignTop | Qt::AlignLeft,
                    QFontMetricsF(small).elidedText(subtitle, Qt::ElideRight, width));
    }
    p->setPen(QPen(pal.hairline, 0.6));
    p->drawLine(QPointF(left, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    p->restore();
}

PersonListView::PersonListView(PersonListModel* model, int avatarSize, QWidget* parent) : QListView(parent), model_(model)
{
    // The view takes ownership and deletes the model with itself, so one model must not be given
    // to two views.
    model_->setParent(this);
    setModel(model_);
    setItemDelegate(new PersonDelegate(avatarSize, this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    viewport()->setAutoFillBackground(false);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& i) { Q_EMIT rowClicked(i.row()); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkEnd(); });
    // New rows or a resize can bring the end within reach without any scrolling, so the range is
    // watched as well as the value.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkEnd(); });
    // Rows may be painted before their pictures are there, so an arrival repaints the viewport.
    connect(&AvatarPictures::I(), &AvatarPictures::ready, viewport(), [this] { viewport()->update(); });
}

// With a maximum of 1000, a value of 600 says nearEnd and 599 does not. It is said again at each
// change while the end stays near, so a receiver must tolerate repeats.
void PersonListView::checkEnd()
{
    const QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() - bar->value() <= kNearEnd)
        Q_EMIT nearEnd();
}

} // namespace kesh::ui::groups

namespace kesh::ui::groups {

// The field belongs to the returned row and dies with it. The colours are read from the parent's
// theme once, here.
QWidget* searchRow(const QString& hint, QWidget* parent, QLineEdit** field)
{
    const Tg& pal = tg(parent);
    auto* row = new QWidget(parent);
    auto* lay = new QVBoxLayout(row);
    lay->setContentsMargins(16, 8, 16, 8);
    auto* search = new QLineEdit(row);
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(hint);
    search->setClearButtonEnabled(true);
    search->addAction(pick::pickerSearchIcon(pal.textMuted), QLineEdit::LeadingPosition);
    search->setStyleSheet(QStringLiteral("QLineEdit#search { background: %1; color: %2; border: none; border-radius: 10px;"
                                         " padding: 7px 8px; font-size: 15px; }")
                              .arg(pal.sunken.name(), pal.textPrimary.name()));
    lay->addWidget(search);
    *field = search;
    return row;
}

} // namespace kesh::ui::groups
