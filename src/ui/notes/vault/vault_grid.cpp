/*
 * Holds the vault's rows for a list view and paints their square cells. The first read of a row
 * through data() queues a request to the owner, whose answers come back through metaReady() and
 * thumbReady(), are stored by item id and repaint the rows with that id. The delegate takes
 * picture and kind from the model's roles, so a cell goes from a plain square to a picture or a
 * symbol as the answers arrive. clear() drops the answers together with the rows.
 */
#include "src/ui/notes/vault/vault_grid.h"

#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace kesh::ui::notes {

VaultGridModel::VaultGridModel(Request request, QObject* parent) : QAbstractListModel(parent), request_(std::move(request)) {}

// Replaces the rows but keeps thumbs_, video_ and asked_, so an id that was already answered is
// not requested again.
void VaultGridModel::setItems(QList<api::VaultItem> items)
{
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

void VaultGridModel::prepend(const api::VaultItem& item)
{
    beginInsertRows({}, 0, 0);
    items_.prepend(item);
    endInsertRows();
}

void VaultGridModel::removeItem(const QString& id)
{
    // Runs from the last row down, so a removal shifts just the rows already looked at, and
    // repeated ids all go.
    for (int i = int(items_.size()) - 1; i >= 0; --i) {
        if (items_[i].id != id)
            continue;
        beginRemoveRows({}, i, i);
        items_.removeAt(i);
        endRemoveRows();
    }
}

void VaultGridModel::clear()
{
    beginResetModel();
    items_.clear();
    thumbs_.clear();
    video_.clear();
    // With asked_ emptied, the same ids are requested again in the next stay.
    asked_.clear();
    endResetModel();
}

// An id without a row emits nothing, so an answer may be stored before its item is inserted.
void VaultGridModel::changed(const QString& id)
{
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].id == id)
            emit dataChanged(index(i), index(i));
}

void VaultGridModel::thumbReady(const QString& id, std::optional<QImage> thumb)
{
    thumbs_.insert(id, std::move(thumb));
    // A thumbnail handed over before the first draw counts as asked, which spares the request.
    asked_.insert(id);
    changed(id);
}

void VaultGridModel::metaReady(const QString& id, bool video)
{
    video_.insert(id, video);
    changed(id);
}

int VaultGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant VaultGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= items_.size())
        return {};
    const api::VaultItem& item = items_[index.row()];
    // Cells start their loads when they are first drawn, on a later turn:
    // answers change the model, which must not happen while it is read.
    if (!asked_.contains(item.id) && request_) {
        // Marked before the call is queued, so further reads in this turn do not queue a second
        // one.
        asked_.insert(item.id);
        auto* self = const_cast<VaultGridModel*>(this);
        // The call is dropped if the model, its context object, is destroyed first. The item is
        // copied because its row may be gone by then.
        QMetaObject::invokeMethod(self, [self, item] {
            // Not after a lock emptied the grid.
            for (const api::VaultItem& shown : self->items_)
                if (shown.id == item.id) {
                    self->request_(item);
                    return;
                }
        }, Qt::QueuedConnection);
    }
    switch (role) {
    case IdRole: return item.id;
    case ThumbRole: {
        const auto it = thumbs_.constFind(item.id);
        return it != thumbs_.constEnd() && it->has_value() ? QVariant(**it) : QVariant();
    }
    case ThumbDoneRole: return thumbs_.contains(item.id);
    case VideoRole: return video_.value(item.id, false);
    default: return {};
    }
}

QSize VaultCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {kCell, kCell};
}

void VaultCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Tg& c = tg(option.widget);
    const QRectF box = QRectF(option.rect).adjusted(1, 1, -1, -1);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->fillRect(box, c.sunken);
    const QImage thumb = index.data(VaultGridModel::ThumbRole).value<QImage>();
    const bool video = index.data(VaultGridModel::VideoRole).toBool();
    if (!thumb.isNull()) {
        p->setClipRect(box);
        // Scales until the image covers the box, then centres it. For a box of 128 by 128, a 400
        // by 200 image becomes 256 by 128 and loses 64 on the left and on the right.
        const QSizeF fill = QSizeF(thumb.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p->drawImage(QRectF(box.center().x() - fill.width() / 2, box.center().y() - fill.height() / 2, fill.width(), fill.height()),
                     thumb);
        p->setClipping(false);
    } else if (index.data(VaultGridModel::ThumbDoneRole).toBool()) {
        // Reached once the load has ended without a picture; until then the cell stays a plain
        // square.
        const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        const QPixmap symbol = linePixmap(video ? QStringLiteral("video") : QStringLiteral("media"), c.textMuted, 36, dpr);
        p->drawPixmap(QPointF(box.center().x() - 18, box.center().y() - 18), symbol);
    }
    if (video) {
        const QPointF m = box.center();
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 110));
        p->drawEllipse(m, 20, 20);
        QPainterPath play;
        // The three x values average to -1/3, so the triangle looks centred although it reaches
        // further right than left.
        play.moveTo(m + QPointF(-6, -10));
        play.lineTo(m + QPointF(11, 0));
        play.lineTo(m + QPointF(-6, 10));
        play.closeSubpath();
        p->setBrush(Qt::white);
        p->drawPath(play);
    }
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(box, QColor(255, 255, 255, 30));
    p->restore();
}

} // namespace kesh::ui::notes
