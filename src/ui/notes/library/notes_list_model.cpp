/*
 * Supplies the rows of a notes list to Qt's item views and paints each row as a tile. The model
 * keeps the summaries in one flat list; the delegate reads whole summaries straight from it
 * through row(), not through data(). Both sizeHint() and paint() go through layout(), which turns
 * one summary and the current options into a Tile, so the height reserved and the parts drawn come
 * from the same measurements. Changing the options alters what layout() yields but signals nothing
 * to the view by itself.
 */
#include "src/ui/notes/library/notes_list_model.h"

#include "src/i18n/i18n.h"
#include "src/media/media_url.h"
#include "src/notes/note_time.h"
#include "src/theme/tg.h"
#include "src/ui/viewer/media_gallery.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace kesh::ui::notes {

using api::NoteSummary;

void NotesListModel::setRows(QList<NoteSummary> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void NotesListModel::removeNote(const QString& id)
{
    // Runs from the end so that removing row i does not shift the rows still to be checked.
    // Duplicates of the id all go, each with its own begin/end pair.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (rows_[i].id != id)
            continue;
        beginRemoveRows({}, i, i);
        rows_.removeAt(i);
        endRemoveRows();
    }
}

void NotesListModel::touchAll()
{
    // With no rows, index(0) and index(-1) would be invalid, so nothing is emitted.
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

int NotesListModel::rowOf(const QString& id) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id)
            return i;
    return -1;
}

int NotesListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is itself a note, and notes have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant NotesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const NoteSummary& n = rows_[index.row()];
    switch (role) {
    case IdRole: return n.id;
    case TitleRole:
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return n.title.isEmpty() ? t(QStringLiteral("notes.untitled")) : n.title;
    default: return {};
    }
}

namespace {
constexpr int kPad = 12;
constexpr int kThumb = 56;
constexpr int kGap = 3;

QFont tileFont(QFont f, double px, QFont::Weight weight = QFont::Normal)
{
    // A pixel size replaces the size of the view's font, while its family is kept. Fractions are
    // cut off.
    f.setPixelSize(int(px));
    f.setWeight(weight);
    return f;
}

// Text cut to at most maxLines lines of width, the last one with an ellipsis.
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before textLength() is read, because it decides where the line
        // breaks.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        // If text is left over after the last allowed line, that line is rebuilt from everything
        // after its start and elided. With two lines allowed and 100 characters, a second line
        // covering 40 to 78 becomes the text from 40 on, cut to width.
        if (lines.size() == maxLines && line.textStart() + line.textLength() < text.size())
            lines.last() = QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines;
}

// A small two-person mark.
void paintPeople(QPainter* p, QRectF r, const QColor& c)
{
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(c);
    // The mark is drawn on a grid of twelfths of the height, so in a 12-pixel box one unit is one
    // pixel.
    const double u = r.height() / 12.0;
    p->drawEllipse(QRectF(r.left() + 1 * u, r.top() + 1 * u, 4 * u, 4 * u));
    p->drawEllipse(QRectF(r.left() + 6.5 * u, r.top() + 1.5 * u, 3.5 * u, 3.5 * u));
    p->drawRoundedRect(QRectF(r.left(), r.top() + 6 * u, 6 * u, 5 * u), 2 * u, 2 * u);
    p->drawRoundedRect(QRectF(r.left() + 6 * u, r.top() + 6.5 * u, 5 * u, 4.5 * u), 2 * u, 2 * u);
    p->restore();
}
} // namespace

// The measured content of one row. An empty string or list means that the part is not drawn;
// sharing, preview and tags then add no height either.
struct NoteTileDelegate::Tile {
    QFont titleFont, smallFont, bodyFont;
    QString title;
    bool untitled = false;
    QString time, sharing, tags;
    QStringList preview;
    QString thumb;
    int height = 0;
    int textWidth = 0;
};

NoteTileDelegate::NoteTileDelegate(const NotesListModel* model, viewer::ThumbCache* thumbs, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), thumbs_(thumbs)
{
}

QString NoteTileDelegate::thumbOf(const NoteSummary& n)
{
    // Both a missing address and one that safeMediaUrl() gives no value for end as an empty
    // string, which gives the text the full width.
    return media::safeMediaUrl(n.thumb.isEmpty() ? std::nullopt : std::optional<QString>(n.thumb)).value_or(QString());
}

QString NoteTileDelegate::sharingLine(const NoteSummary& n) const
{
    const auto name = [this](const QString& id) { return o_.name ? o_.name(id) : id; };
    QStringList parts{name(n.owner),
                      t(n.role == QLatin1String("edit") ? QStringLiteral("noteShare.roleEdit") : QStringLiteral("noteShare.roleView"))};
    // The last editor is named only when that is neither the owner nor the user, since the line
    // already starts with the owner.
    if (!n.editedBy.isEmpty() && n.editedBy != n.owner && n.editedBy != o_.me)
        parts << t(QStringLiteral("noteShare.editedByShort"), {{QStringLiteral("name"), name(n.editedBy)}});
    return parts.join(QStringLiteral(" · "));
}

NoteTileDelegate::Tile NoteTileDelegate::layout(const NoteSummary& n, const QStyleOptionViewItem& option) const
{
    Tile tile;
    tile.titleFont = tileFont(option.font, 16, QFont::DemiBold);
    tile.bodyFont = tileFont(option.font, 14);
    tile.smallFont = tileFont(option.font, 12);
    tile.untitled = n.title.isEmpty();
    tile.title = tile.untitled ? t(QStringLiteral("notes.untitled")) : n.title;
    tile.time = o_.time ? o_.time(o_.trash ? n.deletedAt : n.updatedAt) : QString();
    tile.thumb = thumbOf(n);
    const int width = option.rect.width();
    // A thumbnail costs its own width plus one padding: a 360-pixel row leaves 336 for text
    // without one and 268 with one.
    tile.textWidth = width - 2 * kPad - (tile.thumb.isEmpty() ? 0 : kThumb + kPad);
    if (o_.shared)
        tile.sharing = sharingLine(n);
    const QString preview = kesh::notes::notePreviewLine(n.preview);
    // The floor of 40 gives the line breaking a positive width even in a row narrower than its
    // padding and thumbnail.
    if (!preview.isEmpty())
        tile.preview = wrapped(preview, tile.bodyFont, std::max(40, tile.textWidth), 2);
    QStringList tags;
    for (const QString& tag : n.tags)
        tags << QStringLiteral("#") + tag;
    tile.tags = tags.join(QStringLiteral("  "));

    // This sum must mirror the steps of y in paint(), or tiles overlap or leave gaps. With line
    // heights of 20, 15 and 18 for title, small and body text, two preview lines and tags give 12
    // + 20 + 42 + 18 + 12 = 104. A title alone gives 44, which a thumbnail raises to 80.
    int h = kPad + QFontMetrics(tile.titleFont).height();
    const int small = QFontMetrics(tile.smallFont).height();
    if (!tile.sharing.isEmpty())
        h += kGap + small;
    h += int(tile.preview.size()) * (kGap + QFontMetrics(tile.bodyFont).height());
    if (!tile.tags.isEmpty())
        h += kGap + small;
    h += kPad;
    if (!tile.thumb.isEmpty())
        h = std::max(h, kThumb + 2 * kPad);
    tile.height = h;
    return tile;
}

QSize NoteTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= model_->rowCount())
        return {};
    return {option.rect.width(), layout(model_->row(index.row()), option).height};
}

void NoteTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= model_->rowCount())
        return;
    const NoteSummary& n = model_->row(index.row());
    const Tile tile = layout(n, option);
    const Tg& c = tg(option.widget);
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
        p->fillRect(r, c.sunken);

    const int x = r.left() + kPad;
    int y = r.top() + kPad;
    const int textRight = x + tile.textWidth;

    // Title line: the time on the right, the shared mark after the title.
    p->setFont(tile.smallFont);
    const QFontMetrics sm(tile.smallFont);
    const int timeWidth = tile.time.isEmpty() ? 0 : sm.horizontalAdvance(tile.time) + 8;
    const QFontMetrics tm(tile.titleFont);
    const bool mark = !o_.shared && n.shared;
    // The 20 covers the 6-pixel gap and the 12-pixel mark. With 268 for text and 48 for the time,
    // the title gets 200.
    const int titleRoom = std::max(10, tile.textWidth - timeWidth - (mark ? 20 : 0));
    const QString title = tm.elidedText(tile.title, Qt::ElideRight, titleRoom);
    p->setFont(tile.titleFont);
    p->setPen(tile.untitled ? c.textSecondary : c.textPrimary);
    p->drawText(QRect(x, y, titleRoom, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (mark) {
        // Placed after the elided title as drawn, so the mark follows a short title closely.
        const int mx = x + tm.horizontalAdvance(title) + 6;
        paintPeople(p, QRectF(mx, y + (tm.height() - 12) / 2.0, 12, 12), c.textSecondary);
    }
    if (!tile.time.isEmpty()) {
        p->setFont(tile.smallFont);
        p->setPen(c.textMuted);
        p->drawText(QRect(textRight - timeWidth, y, timeWidth, tm.height()), Qt::AlignRight | Qt::AlignVCenter, tile.time);
    }
    y += tm.height();

    if (!tile.sharing.isEmpty()) {
        y += kGap;
        p->setFont(tile.smallFont);
        p->setPen(c.textSecondary);
        p->drawText(QRect(x, y, tile.textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    sm.elidedText(tile.sharing, Qt::ElideRight, tile.textWidth));
        y += sm.height();
    }
    const QFontMetrics bm(tile.bodyFont);
    p->setFont(tile.bodyFont);
    p->setPen(c.textSecondary);
    for (const QString& line : tile.preview) {
        y += kGap;
        p->drawText(QRect(x, y, tile.textWidth, bm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += bm.height();
    }
    if (!tile.tags.isEmpty()) {
        y += kGap;
        p->setFont(tile.smallFont);
        p->setPen(c.accent);
        p->drawText(QRect(x, y, tile.textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    sm.elidedText(tile.tags, Qt::ElideRight, tile.textWidth));
    }

    if (!tile.thumb.isEmpty() && thumbs_) {
        // QRect::right() is the last pixel inside the rectangle, hence the + 1: a row of 360 from
        // 0 puts the box at 292 to 348, 12 short of the edge.
        const QRectF box(r.right() - kPad - kThumb + 1, r.top() + kPad, kThumb, kThumb);
        message::MediaItem item;
        item.id = n.id;
        item.thumbUrl = tile.thumb;
        // Without an image the box stays blank, but its room is already reserved, so the text does
        // not move when one arrives.
        if (const auto image = thumbs_->get(item)) {
            QPainterPath clip;
            clip.addRoundedRect(box, 8, 8);
            p->setClipPath(clip);
            // Scales to cover the box and centres it: a 200 by 100 image becomes 112 by 56, and
            // the clip cuts 28 from each side.
            const QSizeF fill = QSizeF(image->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            p->drawImage(QRectF(box.center().x() - fill.width() / 2, box.center().y() - fill.height() / 2, fill.width(),
                                fill.height()),
                         *image);
            // The clip has to go before the divider is drawn, which lies outside the thumbnail
            // box.
            p->setClipping(false);
        }
    }
    // The divider under the row.
    p->setPen(QPen(c.hairline, 1));
    p->drawLine(QPointF(x, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    p->restore();
}

} // namespace kesh::ui::notes
