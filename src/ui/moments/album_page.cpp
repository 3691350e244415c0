/*
 * Shows one user's moments as an album: a cover, optional rows, year headings, days with their
 * posts and a footer. The post list loads pages from the API; whenever it changes, the model
 * builds all rows anew and merges them into the old ones by key. The delegate measures and paints
 * the rows and acts on taps, and one layout function serves all three, so that they agree on where
 * an entry lies. Changed rows are reported to the view as size changes, and scrolling near the end
 * asks the list for more. The page creates list, model, delegate and shelf in that order and
 * starts the first load last.
 */
#include "src/ui/moments/album_page.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include "src/api/moments/moments_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moment_rules.h"
#include "src/im/moments/moments.h"
#include "src/theme/tg.h"
#include "src/ui/nav/pages.h"
#include "src/ui/home/pull_refresh.h"
#include "src/ui/moments/detail_page.h"
#include "src/ui/moments/moment_pictures.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/moments_tab.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::moments {

using kesh::api::MomentPost;
using kesh::im::AlbumRow;

namespace {

constexpr int kAlbumSide = 16;
constexpr int kAlbumDateColumn = 72;
constexpr int kAlbumSquare = 72;
constexpr int kAlbumRowPad = 10;
constexpr int kAlbumEntryGap = 8;
constexpr int kAlbumTextLines = 3;
// When fewer pixels than this are left to scroll, the page asks for more posts.
constexpr int kAlbumMoreDistance = 600;

QFont albumFont(const QFont& base, int size, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(size);
    f.setWeight(weight);
    return f;
}

// The text cut into at most maxLines lines of width, the last one ending in
// an ellipsis when the text goes on.
QStringList albumLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    QStringList out;
    if (text.isEmpty() || width <= 0)
        return out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A line has no length until its width is set, so this must come before textLength is read
        // and before the next line is created.
        line.setLineWidth(width);
        // On the last permitted line everything from its start onward is shortened to the width,
        // not just the part that would wrap there. With maxLines 3 this happens once two lines are
        // out. A rest that fits comes back without an ellipsis, and simplified() turns line breaks
        // in it into spaces.
        if (out.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            out << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

qreal albumLineHeight(const QFont& font) { return QFontMetricsF(font).lineSpacing(); }

QFont albumEntryFont(const QFont& base) { return albumFont(base, 15); }

} // namespace

// Year and day rows use the key of their diary entry. The other kinds occur at most once in
// build(), so the number of the kind identifies them. sync() compares these keys to find the rows
// that stayed.
QString AlbumModel::Row::key() const
{
    switch (kind) {
    case YearRow:
    case DayRow: return diary.key();
    default: return QString::number(int(kind));
    }
}

AlbumModel::AlbumModel(kesh::im::PostList* list, Options options, QObject* parent)
    : QAbstractListModel(parent), list_(list), options_(std::move(options))
{
    connect(list, &kesh::im::PostList::changed, this, [this] { sync(); });
    sync();
}

int AlbumModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant AlbumModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    // Only the kind and the key go through roles; the delegate gets a row's diary entry from
    // diaryAt.
    switch (role) {
    case KindRole: return int(rows_[index.row()].kind);
    case KeyRole: return rows_[index.row()].key();
    default: return {};
    }
}

// The pointer leads into rows_ and is good only until the next sync(), which overwrites, moves or
// removes rows. Rows of other kinds and rows out of range give null.
const AlbumRow* AlbumModel::diaryAt(int row) const
{
    if (row < 0 || row >= rows_.size() || (rows_[row].kind != DayRow && rows_[row].kind != YearRow))
        return nullptr;
    return &rows_[row].diary;
}

int AlbumModel::rowOfKind(Kind kind) const
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == kind)
            return int(i);
    }
    return -1;
}

QList<AlbumModel::Row> AlbumModel::build() const
{
    // The cover comes first and the footer last whatever has been loaded, so the album has rows
    // even before the first page arrives.
    QList<Row> rows{Row{CoverRow, {}}};
    if (options_.own && options_.following)
        rows.append(Row{FollowingRow, {}});
    if (options_.shelf)
        rows.append(Row{ShelfRow, {}});
    const QList<MomentPost> posts = list_ ? list_->posts() : QList<MomentPost>();
    for (const AlbumRow& diary : kesh::im::albumRows(posts, options_.own, QDateTime::currentDateTime()))
        rows.append(Row{diary.kind == AlbumRow::Year ? YearRow : DayRow, diary});
    // The note for strangers appears only below another user's album that has posts and no further
    // page. While more can be loaded, it would stand in the middle of the album.
    if (list_ && !options_.own && list_->loaded() && !posts.isEmpty() && !list_->next() && options_.strangerNote &&
        options_.strangerNote())
        rows.append(Row{StrangerRow, {}});
    rows.append(Row{FooterRow, {}});
    return rows;
}

void AlbumModel::sync()
{
    QList<Row> next = build();
    // Only the first fill resets the model. A later reset would make the view forget its scroll
    // position and drop the shelf widget set on its row.
    if (!filled_) {
        beginResetModel();
        rows_ = std::move(next);
        filled_ = true;
        endResetModel();
        return;
    }
    // Rows kept at both ends are updated in place; the middle is replaced.
    qsizetype head = 0;
    while (head < rows_.size() && head < next.size() && rows_[head].key() == next[head].key())
        ++head;
    // The tail may count only rows the head has left over, so that no row belongs to both ends.
    // For two equal lists the head takes everything and the tail stays 0.
    qsizetype tail = 0;
    while (tail < rows_.size() - head && tail < next.size() - head &&
           rows_[rows_.size() - 1 - tail].key() == next[next.size() - 1 - tail].key())
        ++tail;
    // Equal keys say nothing about the content behind them, so kept rows are overwritten and
    // announced as well. The page turns the announcement into a new size hint.
    const auto update = [this](qsizetype at, const Row& row) {
        rows_[at] = row;
        emit dataChanged(index(int(at)), index(int(at)));
    };
    for (qsizetype i = 0; i < head; ++i)
        update(i, next[i]);
    // Old keys C A B F and new keys C A X B F give head 2 and tail 2, so the old middle has 0 rows
    // and the new one 1: X is inserted at row 2 and nothing is removed.
    const qsizetype oldMiddle = rows_.size() - head - tail;
    const qsizetype newMiddle = next.size() - head - tail;
    if (oldMiddle > 0) {
        // The last row is inclusive: head 2 with three old rows removes rows 2 to 4. An empty
        // middle would put the last row before the first, hence the check above.
        beginRemoveRows({}, int(head), int(head + oldMiddle - 1));
        rows_.remove(head, oldMiddle);
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows({}, int(head), int(head + newMiddle - 1));
        for (qsizetype i = 0; i < newMiddle; ++i)
            rows_.insert(head + i, next[head + i]);
        endInsertRows();
    }
    // The tail is updated after removing and inserting, because only then do its rows have the
    // same positions in rows_ as in next.
    for (qsizetype i = 0; i < tail; ++i)
        update(head + newMiddle + i, next[head + newMiddle + i]);
}

// For rows whose content lies outside the model, such as the cover picture: their keys and data
// stay the same, but they have to be drawn again. A kind without a row is ignored.
void AlbumModel::touch(Kind kind)
{
    const int row = rowOfKind(kind);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

// The rectangles are relative to the row's top left corner. An entry's post is an index into
// day.posts, or -1 for the place that invites a post for today.
AlbumDayLayout layoutAlbumDay(const AlbumRow& day, qreal width, const QFont& font)
{
    AlbumDayLayout out;
    const qreal left = kAlbumSide + kAlbumDateColumn;
    // In a row 400 wide, entries start at 16 + 72 = 88 and are 400 - 88 - 16 = 296 wide. A very
    // narrow row gives 0 instead of a negative width.
    const qreal column = std::max<qreal>(0, width - left - kAlbumSide);
    qreal y = kAlbumRowPad;
    const auto add = [&](qreal h, int post) {
        // The gap goes between entries, so neither the first nor the last one adds it to the row's
        // padding.
        if (!out.entries.isEmpty())
            y += kAlbumEntryGap;
        out.entries.append({QRectF(left, y, column, h), post});
        y += h;
    };
    if (day.todayEntry)
        add(kAlbumSquare, -1);
    const QFont f = albumEntryFont(font);
    for (qsizetype i = 0; i < day.posts.size(); ++i) {
        const MomentPost& post = day.posts[i];
        if (!post.media.isEmpty()) {
            add(kAlbumSquare, int(i));
            continue;
        }
        // The text wraps at 20 less than the column and the box is 16 higher than its lines,
        // because paintEntry keeps 10 free on both sides and 8 above and below. Two lines of 18
        // give 36 + 16 = 52. An empty text counts as one line, so its box can still be seen and
        // tapped.
        const qsizetype lines = std::max<qsizetype>(1, albumLines(post.text, f, column - 20, kAlbumTextLines).size());
        add(std::ceil(lines * albumLineHeight(f)) + 16, int(i));
    }
    // One picture post gives 10 + 72 + 10 = 92; a day without entries would give 20 and is raised
    // to 48, which leaves room for its date.
    out.height = std::max<qreal>(y + kAlbumRowPad, 48);
    return out;
}

AlbumDelegate::AlbumDelegate(QListView* view, FeedChrome chrome, QWidget* page)
    : QStyledItemDelegate(view), view_(view), chrome_(std::move(chrome)), page_(page)
{
    // A picture that was missing during painting is announced later. Which rows show it is not
    // tracked, so the whole viewport is repainted.
    connect(&MomentPictures::I(), &MomentPictures::ready, this, [this] {
        if (view_)
            view_->viewport()->update();
    });
}

AlbumModel* AlbumDelegate::model() const
{
    // Read from the view at each call rather than stored, since the page installs the delegate
    // before it sets the model.
    return view_ ? qobject_cast<AlbumModel*>(view_->model()) : nullptr;
}

QSize AlbumDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int w = view_ ? view_->viewport()->width() : 400;
    AlbumModel* m = model();
    switch (AlbumModel::Kind(index.data(AlbumModel::KindRole).toInt())) {
    case AlbumModel::CoverRow: return {w, int(coverHeight(w) + 44)};
    case AlbumModel::FollowingRow: return {w, 52};
    case AlbumModel::YearRow: return {w, 52};
    case AlbumModel::StrangerRow: return {w, 48};
    case AlbumModel::ShelfRow: {
        const QWidget* shelf = view_ ? view_->indexWidget(index) : nullptr;
        // A missing or hidden shelf takes no height. isHidden asks about the shelf itself and not
        // its parents, so the row has its height even before the page is on screen.
        return {w, shelf && !shelf->isHidden() ? shelf->sizeHint().height() : 0};
    }
    case AlbumModel::FooterRow: return {w, listFooterHeight(m ? m->list() : nullptr)};
    case AlbumModel::DayRow: break;
    }
    const AlbumRow* day = m ? m->diaryAt(index.row()) : nullptr;
    // Rounded up, as line heights may be fractions and rounding down would cut off the last pixels
    // of the day.
    return {w, day ? int(std::ceil(layoutAlbumDay(*day, w, view_ ? view_->font() : QFont()).height)) : 0};
}

void AlbumDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRectF r = option.rect;
    const Tg& pal = tg(view_);
    p->fillRect(r, pal.paper);
    AlbumModel* m = model();
    const QFont base = view_ ? view_->font() : QFont();
    // The render hints, pens and fonts set below must not carry over to the rows painted next with
    // the same painter.
    p->save();
    p->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    switch (AlbumModel::Kind(index.data(AlbumModel::KindRole).toInt())) {
    case AlbumModel::CoverRow: paintCoverRow(*p, r, chrome_, view_); break;
    case AlbumModel::FooterRow: paintListFooter(*p, r, m ? m->list() : nullptr, chrome_.emptyText, view_); break;
    case AlbumModel::FollowingRow: {
        p->setFont(albumFont(base, 15));
        p->setPen(QPen(pal.textPrimary, 1.6));
        const QRectF heart(r.left() + kAlbumSide, r.center().y() - 9, 18, 18);
        // The heart consists of two mirrored curves: from the lower tip up the left side to the
        // notch, and back down the right side.
        QPainterPath path;
        path.moveTo(heart.center().x(), heart.bottom() - 1);
        path.cubicTo(heart.left() - 4, heart.top() + 8, heart.left() + 4, heart.top() - 4, heart.center().x(), heart.top() + 4);
        path.cubicTo(heart.right() - 4, heart.top() - 4, heart.right() + 4, heart.top() + 8, heart.center().x(), heart.bottom() - 1);
        p->drawPath(path);
        // The text starts 16 + 18 + 12 = 46 from the left and is 80 narrower than the row. This
        // leaves 34 on the right, enough for the arrow, which reaches 24 in.
        p->drawText(QRectF(heart.right() + 12, r.top(), r.width() - 80, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    t(QStringLiteral("feed.me.following")));
        p->setPen(QPen(pal.textMuted, 1.6));
        const QPointF c(r.right() - kAlbumSide - 4, r.center().y());
        p->drawPolyline(QList<QPointF>{c + QPointF(-4, -6), c, c + QPointF(-4, 6)});
        break;
    }
    case AlbumModel::YearRow: {
        const AlbumRow* year = m ? m->diaryAt(index.row()) : nullptr;
        p->setFont(albumFont(base, 22, QFont::Bold));
        p->setPen(pal.textPrimary);
        if (year)
            p->drawText(r.adjusted(kAlbumSide, 0, -kAlbumSide, 0), Qt::AlignLeft | Qt::AlignBottom,
                        t(QStringLiteral("app.moments.albumPage.year"), {{QStringLiteral("y"), QString::number(year->year)}}));
        break;
    }
    case AlbumModel::ShelfRow: break; // the shelf widget draws itself
    case AlbumModel::StrangerRow:
        p->setFont(albumFont(base, 13));
        p->setPen(pal.textMuted);
        p->drawText(r, Qt::AlignCenter, t(QStringLiteral("app.moments.albumPage.strangerTen")));
        break;
    case AlbumModel::DayRow:
        if (const AlbumRow* day = m ? m->diaryAt(index.row()) : nullptr)
            paintDay(*p, r, *day);
        break;
    }
    p->restore();
}

void AlbumDelegate::paintDay(QPainter& p, const QRectF& r, const AlbumRow& day) const
{
    const Tg& pal = tg(view_);
    const QFont base = view_ ? view_->font() : QFont();
    const auto [big, small] = kesh::im::albumDate(day.date);
    // A long word ("Yesterday" in some languages) shrinks to stay in its column.
    QFont bigFont = albumFont(base, small.isEmpty() ? 22 : 26, QFont::Bold);
    // The limit is 72 - 6 = 66. The size drops by one pixel at a time but not below 12, which also
    // ends the loop for words that can't fit.
    while (bigFont.pixelSize() > 12 && QFontMetricsF(bigFont).horizontalAdvance(big) > kAlbumDateColumn - 6)
        bigFont.setPixelSize(bigFont.pixelSize() - 1);
    const QFont smallFont = albumFont(base, 12);
    // Both parts of the date stand on the baseline of the large font, so it has to be computed
    // after that font has been shrunk.
    const qreal baseline = r.top() + kAlbumRowPad + QFontMetricsF(bigFont).ascent();
    p.setPen(pal.textPrimary);
    p.setFont(bigFont);
    p.drawText(QPointF(r.left() + kAlbumSide, baseline), big);
    if (!small.isEmpty()) {
        // The small part starts after the large one plus a space, both measured in the large font.
        const qreal x = r.left() + kAlbumSide + QFontMetricsF(bigFont).horizontalAdvance(big + QLatin1Char(' '));
        p.setFont(smallFont);
        p.drawText(QPointF(x, baseline), small);
    }
    // Uses the row's width and the view's font, as sizeHint and tap do. With other values the
    // entries would be painted where taps don't find them.
    const AlbumDayLayout l = layoutAlbumDay(day, r.width(), base);
    for (const AlbumDayLayout::Entry& e : l.entries) {
        const QRectF box = e.rect.translated(r.topLeft());
        if (e.post >= 0) {
            paintEntry(p, box, day.posts[e.post]);
            continue;
        }
        // The place for today's post: a tinted square with a camera.
        const QRectF square(box.topLeft(), QSizeF(kAlbumSquare, kAlbumSquare));
        p.setPen(Qt::NoPen);
        p.setBrush(pal.sunken);
        p.drawRoundedRect(square, 4, 4);
        p.setPen(QPen(pal.textMuted, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF c = square.center();
        p.drawRoundedRect(QRectF(c.x() - 13, c.y() - 8, 26, 18), 3, 3);
        p.drawEllipse(c + QPointF(0, 1), 5, 5);
        p.drawLine(c + QPointF(-5, -8), c + QPointF(-3, -11));
        p.drawLine(c + QPointF(-3, -11), c + QPointF(3, -11));
        p.drawLine(c + QPointF(3, -11), c + QPointF(5, -8));
    }
}

void AlbumDelegate::paintEntry(QPainter& p, const QRectF& box, const MomentPost& post) const
{
    const Tg& pal = tg(view_);
    const QFont f = albumEntryFont(view_ ? view_->font() : QFont());
    const qreal dpr = view_ ? view_->devicePixelRatioF() : 1.0;
    if (post.media.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.sunken);
        p.drawRoundedRect(box, 4, 4);
        p.setFont(f);
        p.setPen(pal.textPrimary);
        qreal y = box.top() + 8;
        // Font, width and line limit are those layoutAlbumDay measured with, so the lines fill the
        // box exactly and do not run out of it.
        for (const QString& line : albumLines(post.text, f, box.width() - 20, kAlbumTextLines)) {
            p.drawText(QRectF(box.left() + 10, y, box.width() - 20, albumLineHeight(f)), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += albumLineHeight(f);
        }
        return;
    }
    // The mosaic: one, two side by side, one and two stacked, or four.
    const QPointF o = box.topLeft();
    // Half of the square without the gap of 2: (72 - 2) / 2 = 35. The second cell starts at 37 and
    // ends at 72, flush with the square.
    const qreal half = (kAlbumSquare - 2) / 2.0;
    QList<QRectF> cells;
    // Posts with more than four media show the first four.
    switch (std::min<qsizetype>(post.media.size(), 4)) {
    case 1: cells = {QRectF(o, QSizeF(kAlbumSquare, kAlbumSquare))}; break;
    case 2: cells = {QRectF(o, QSizeF(half, kAlbumSquare)), QRectF(o + QPointF(half + 2, 0), QSizeF(half, kAlbumSquare))}; break;
    case 3:
        cells = {QRectF(o, QSizeF(half, kAlbumSquare)), QRectF(o + QPointF(half + 2, 0), QSizeF(half, half)),
                 QRectF(o + QPointF(half + 2, half + 2), QSizeF(half, half))};
        break;
    default:
        // i % 2 is the column and i / 2 the row, so i = 2 lands at the lower left, at offset (0,
        // 37).
        for (int i = 0; i < 4; ++i)
            cells.append(QRectF(o + QPointF((i % 2) * (half + 2), (i / 2) * (half + 2)), QSizeF(half, half)));
    }
    for (qsizetype i = 0; i < cells.size(); ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.sunken);
        p.drawRect(cells[i]);
        // The picture is requested in device pixels to stay sharp: a cell of 35 by 72 at ratio 2
        // asks for 70 by 144. While it is missing the tinted cell remains, and the delegate
        // repaints when pictures become ready.
        const QPixmap pic = MomentPictures::I().picture(post.media[i].cover(), (cells[i].size() * dpr).toSize());
        if (!pic.isNull())
            p.drawPixmap(cells[i], pic, QRectF(pic.rect()));
    }
    // Depends on the first medium alone, and the play mark sits in the middle of the whole square,
    // not of the first cell.
    if (post.media.first().isVideo()) {
        const QPointF c = QRectF(o, QSizeF(kAlbumSquare, kAlbumSquare)).center();
        p.setPen(QPen(Qt::white, 1.6));
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawEllipse(c, 14, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF{c + QPointF(-4, -7), c + QPointF(-4, 7), c + QPointF(7, 0)});
    }
    const QRectF text(box.left() + kAlbumSquare + 8, box.top(), box.width() - kAlbumSquare - 8, box.height());
    const QString count = kesh::im::albumCountLine(post);
    // With a count line below, the text gets two lines instead of three, which keeps the bottom of
    // the box free for it.
    const QStringList lines = albumLines(post.text, f, text.width(), count.isEmpty() ? kAlbumTextLines : 2);
    p.setFont(f);
    p.setPen(pal.textPrimary);
    qreal y = text.top();
    for (const QString& line : lines) {
        p.drawText(QRectF(text.left(), y, text.width(), albumLineHeight(f)), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += albumLineHeight(f);
    }
    if (!count.isEmpty()) {
        const QFont small = albumFont(f, 12);
        p.setFont(small);
        p.setPen(pal.textMuted);
        // Placed from the bottom of the box, so it stays at the same height however many lines the
        // text has.
        p.drawText(QRectF(text.left(), text.bottom() - albumLineHeight(small), text.width(), albumLineHeight(small)),
                   Qt::AlignLeft | Qt::AlignVCenter, count);
    }
}

// The position is relative to the row's top left corner, as the entry rectangles are. Taps on the
// date column or in the gap between two entries hit nothing.
void AlbumDelegate::tap(const QModelIndex& index, QPointF at)
{
    AlbumModel* m = model();
    if (!m)
        return;
    // The size comes from the view, so the day is laid out at the width it was painted with.
    const QSizeF row = view_ ? QSizeF(view_->visualRect(index).size()) : QSizeF();
    switch (AlbumModel::Kind(index.data(AlbumModel::KindRole).toInt())) {
    case AlbumModel::CoverRow: tapCoverRow(chrome_, row, at); return;
    case AlbumModel::FooterRow: tapListFooter(m->list(), row, at); return;
    case AlbumModel::FollowingRow: push(page_, nav::pages().following()); return;
    case AlbumModel::YearRow:
    case AlbumModel::ShelfRow:
    case AlbumModel::StrangerRow: return;
    case AlbumModel::DayRow: break;
    }
    const AlbumRow* day = m->diaryAt(index.row());
    if (!day)
        return;
    for (const AlbumDayLayout::Entry& e : layoutAlbumDay(*day, row.width(), view_ ? view_->font() : QFont()).entries) {
        if (!e.rect.contains(at))
            continue;
        if (e.post < 0) {
            startCompose(page_);
            return;
        }
        // The mosaic, or the text box of a post without media, or the text beside the mosaic.
        const MomentPost post = day->posts[e.post];
        // post is a copy, since day points into the model's rows, which the next sync() may
        // replace.
        push(page_, new MomentDetailPage(post.id, post));
        return;
    }
}

bool AlbumDelegate::editorEvent(QEvent* e, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // The press is reported as handled but does nothing yet; the tap follows on release, and only
    // for the left button.
    if (e->type() == QEvent::MouseButtonPress)
        return true;
    if (e->type() != QEvent::MouseButtonRelease)
        return false;
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() != Qt::LeftButton)
        return true;
    // Both positions are in viewport coordinates. For a row whose top is at 300, a release at y =
    // 340 becomes 40 within the row.
    tap(index, me->position() - option.rect.topLeft());
    return true;
}

AlbumPage::AlbumPage(QString userID, bool fromMeTab, QWidget* parent) : QWidget(parent), userID_(std::move(userID))
{
    setObjectName(QStringLiteral("moments-album"));
    kesh::im::Moments& store = momentsStore();
    QPointer<AlbumPage> self(this);
    const QString user = userID_;
    list_ = new kesh::im::PostList(
        [self, user](std::optional<QString> cursor) -> QCoro::Task<kesh::im::PostPage> {
            auto loading = momentsEnv().biz().moments().momentsOf(user, cursor.value_or(QString()));
            const QJsonObject reply = co_await std::move(loading);
            // The cover is taken from a reply fetched without a cursor, which is the first page;
            // replies for later pages leave it as it is.
            if (!cursor && self) {
                self->cover_ = reply.value(QStringLiteral("cover")).toString();
                self->model_->touch(AlbumModel::CoverRow);
            }
            co_return kesh::im::readPostPage(reply);
        },
        [user](const MomentPost& p) { return !user.isEmpty() && p.author == user; }, &store, this);

    const bool mine = own();
    header_ = new PageHeader(QString(), this);
    if (mine)
        header_->addAction(new MomentsMenuButton(header_));
    view_ = new QListView(this);
    view_->setObjectName(QStringLiteral("moments-album-list"));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setResizeMode(QListView::Adjust);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->verticalScrollBar()->setSingleStep(24);
    view_->setStyleSheet(QStringLiteral("QListView { background: %1; border: none; }").arg(tg(this).paper.name()));
    AlbumModel::Options options;
    options.own = mine;
    // The row for followed people needs both: the album was opened from that tab, and the page it
    // leads to is installed.
    options.following = fromMeTab && nav::pages().following.installed();
    // Passed as a function, so friendship is looked up at each build() and a change shows with the
    // next sync().
    options.strangerNote = [user] { return !momentsStore().isFriend(user); };
    options.shelf = bool(albumShelfHook());
    model_ = new AlbumModel(list_, std::move(options), view_);

    FeedChrome chrome;
    chrome.coverUser = [user] { return user; };
    // The user's own cover comes from the shared settings, another user's from the first reply. It
    // is read when the cover is needed, so touching the cover row is enough to show a new one.
    chrome.coverUrl = [this, mine] { return mine ? momentsStore().settings.value().cover : cover_; };
    if (mine)
        chrome.onCoverTap = [this] { changeCover(this); };
    chrome.onAvatarTap = [this, user] {
        if (momentsEnv().openProfile)
            momentsEnv().openProfile(this, user);
    };
    if (!mine)
        chrome.emptyText = t(QStringLiteral("app.moments.albumPage.empty"));
    delegate_ = new AlbumDelegate(view_, std::move(chrome), this);
    view_->setItemDelegate(delegate_);
    view_->setModel(model_);
    // Rows change height with their content: the view lays out again.
    connect(model_, &QAbstractItemModel::dataChanged, delegate_, [this](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row(); ++row)
            emit delegate_->sizeHintChanged(model_->index(row));
    });

    if (options.shelf) {
        // The shelf lives in its row; the row follows its height as it loads.
        shelf_ = albumShelfHook()(user);
        // This needs the model to be set on the view already. The rows up to the shelf depend only
        // on the options, so sync() finds them in its unchanged head and the widget keeps its row.
        view_->setIndexWidget(model_->index(model_->rowOfKind(AlbumModel::ShelfRow)), shelf_);
        shelf_->installEventFilter(this);
    }

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(header_);
    lay->addWidget(view_, 1);
    pull_ = new home::PullRefresh(view_, [this] { return list_->refresh(); }, [] { return true; }, this);
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
    // New rows change the range without moving the value. Watching the value alone would stop the
    // loading until the user scrolls.
    connect(view_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scrolled(); });

    // Names and avatars may arrive after the page is built, so the title is set again and the rows
    // are repainted.
    store.peopleTick.listen(this, [this](qint64) {
        retitle();
        view_->viewport()->update();
    });
    store.settings.listen(this, [this](const auto&) { model_->touch(AlbumModel::CoverRow); });
    retitle();
    if (!userID_.isEmpty())
        store.ensurePeople({userID_});
    // Started last, because the loader touches model_ and the result changes rows of a view that
    // must exist by then.
    list_->refresh();
}

// The hook is created on first use and handed out by reference, so it can be assigned from
// outside. It has to be set before an album page is built, as the constructor reads it once to
// decide whether there is a shelf row.
AlbumShelfHook& albumShelfHook()
{
    static AlbumShelfHook hook;
    return hook;
}

bool AlbumPage::eventFilter(QObject* watched, QEvent* event)
{
    // The shelf's row is measured again when the shelf appears, disappears or asks for a new
    // layout. The event is passed on, so the shelf still handles it itself.
    if (watched == shelf_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                              event->type() == QEvent::LayoutRequest)) {
        const int row = model_->rowOfKind(AlbumModel::ShelfRow);
        if (row >= 0)
            emit delegate_->sizeHintChanged(model_->index(row));
    }
    return QWidget::eventFilter(watched, event);
}

bool AlbumPage::own() const
{
    return userID_ == myID();
}

void AlbumPage::retitle()
{
    header_->setTitle(own() ? t(QStringLiteral("app.moments.albumPage.mine")) : momentsStore().nameOf(userID_));
}

void AlbumPage::scrolled()
{
    QScrollBar* bar = view_->verticalScrollBar();
    // With a maximum of 2000 and a value of 1500, 500 pixels are left and more posts are
    // requested. An album shorter than the view has 0 left and so asks as well. Before the first
    // page is loaded nothing is requested here, as refresh() is already doing that.
    if (list_->loaded() && std::max(0, bar->maximum() - bar->value()) < kAlbumMoreDistance)
        list_->more();
}

} // namespace kesh::ui::moments
