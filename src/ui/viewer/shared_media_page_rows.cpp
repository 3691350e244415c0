/*
 * Paints the cells and rows of one shared-media tab and turns mouse events on them into calls on
 * that tab. The kind string set at construction picks the path: media gets a square thumbnail
 * cell, other kinds a list row with voice, file or link content. Painting, clicks and tooltips
 * take the button's place from the same function, so what is drawn is what reacts. For media, a
 * resize of the viewport recomputes the grid step, which the size hint then reports.
 */
#include "src/ui/viewer/shared_media_page_rows.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/im/msg/message_texts.h"
#include "src/im/msg/rich_content.h"
#include "src/media/media_url.h"
#include "src/media/voice_playback.h"
#include "src/theme/tg.h"
#include "src/ui/viewer/media_gallery.h"
#include "src/ui/viewer/media_pages_icons.h"
#include "src/ui/viewer/shared_media_page.h"
#include "src/ui/message/media_items.h"
#include "src/ui/message/message_row.h"
#include "src/ui/message/message_rules.h"
#include "src/util/timeline.h"

namespace kesh::ui::viewer {

namespace {

constexpr int kMaxCell = 130;
constexpr int kGap = 2;

const openim::Message& messageAt(const QModelIndex& index)
{
    // The cast is unchecked: the index must be valid and come straight from a SharedRowsModel, not
    // from a proxy.
    return static_cast<const SharedRowsModel*>(index.model())->message(index.row());
}

QString dateOf(const openim::Message& m) { return timeLabel(m.sendTime.value_or(0)); }

// The text under a link's title, or "" when the text is the link itself.
QString linkBody(const openim::Message& m, const QString& link)
{
    const QString text = im::msg::textOf(m);
    return text.trimmed() == link ? QString() : text;
}

// Breaks text into at most maxLines lines that fit width. With maxLines 2, the first line is laid
// out normally and the second takes all the remaining text, elided.
QStringList wrap(const QString& text, const QFont& font, qreal width, int maxLines)
{
    QStringList lines;
    // The replacement swaps one character for one, so positions in the layout are also positions
    // in text, which the mid calls rely on.
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            const QFontMetricsF fm(font);
            lines << fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

// The tab and the thumbnail cache are kept as plain pointers and used without a null check, so
// both must outlive the delegate's use.
SharedRowDelegate::SharedRowDelegate(SharedKindTab* tab, QString kind, ThumbCache* thumbs, QString selfID,
                                     QObject* parent)
    : QStyledItemDelegate(parent), tab_(tab), kind_(std::move(kind)), thumbs_(thumbs), selfID_(std::move(selfID))
{
}

QString SharedRowDelegate::linkOf(const openim::Message& message)
{
    const QString text = im::msg::textOf(message);
    if (const std::optional<QString> url = im::msg::firstUrl(text))
        return *url;
    const QRegularExpressionMatch m = message::messageUrlRe().match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

QRect SharedRowDelegate::viewButtonRect(const QString& kind, const QRect& row)
{
    // QRect::right() is left + width - 1, hence the + 1. A cell 100 wide at x 0 gets its button at
    // 99 - 28 + 1 = 72, ending at 96 with 4 pixels to spare.
    if (kind == QLatin1String("media"))
        return {row.right() - 4 - 24 + 1, row.top() + 4, 24, 24};
    return {row.right() - 12 - 32 + 1, row.center().y() - 16, 32, 32};
}

QSize SharedRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (kind_ == QLatin1String("media")) {
        // fitCells sets this grid size, so the hint follows the current column count; the fixed
        // square serves when the widget is not a list view.
        if (auto* view = qobject_cast<const QListView*>(option.widget))
            return view->gridSize();
        return {kMaxCell, kMaxCell};
    }
    if (kind_ == QLatin1String("link")) {
        const openim::Message& m = messageAt(index);
        // Must use the same body test as paintRow: the extra 20 pixels make room for up to two
        // small lines under the link.
        return {option.rect.width(), linkBody(m, linkOf(m)).isEmpty() ? 64 : 84};
    }
    return {option.rect.width(), kind_ == QLatin1String("voice") ? 60 : 64};
}

void SharedRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    if (kind_ == QLatin1String("media"))
        paintCell(p, option.rect, messageAt(index));
    else
        paintRow(p, option.rect, messageAt(index), option.widget);
    p->restore();
}

void SharedRowDelegate::paintCell(QPainter* p, const QRect& rect, const openim::Message& m) const
{
    const QRectF cell = QRectF(rect).adjusted(kGap / 2.0, kGap / 2.0, -kGap / 2.0, -kGap / 2.0);
    const Tg& palette = tg(tab_);
    p->fillRect(cell, palette.sunken);
    const QList<MediaItem> items = message::mediaItems({m}, selfID_);
    std::optional<QImage> thumb;
    bool failed = false;
    if (!items.isEmpty()) {
        thumb = thumbs_->get(items.first());
        failed = thumbs_->failed(items.first());
    }
    // A picture wins over the broken icon, and the plain icon stands for a message with no item or
    // no key. In the remaining case, a keyed item with neither picture nor failure, only the
    // sunken background shows.
    if (thumb && !thumb->isNull()) {
        const QSizeF img = thumb->size();
        // The larger ratio makes the picture cover the cell, and the source is cropped about its
        // centre. A 200x100 thumbnail in a 98x98 cell gives k = 0.98 and a 100x100 crop starting
        // at x 50.
        const qreal k = std::max(cell.width() / img.width(), cell.height() / img.height());
        const QSizeF crop(cell.width() / k, cell.height() / k);
        p->drawImage(cell, *thumb,
                     QRectF(QPointF((img.width() - crop.width()) / 2, (img.height() - crop.height()) / 2), crop));
    } else if (failed) {
        paintMediaIcon(*p, MediaIcon::BrokenPicture, QRectF(cell.center() - QPointF(16, 16), QSizeF(32, 32)),
                       palette.textMuted);
    } else if (items.isEmpty() || ThumbCache::keyOf(items.first()).isEmpty()) {
        paintMediaIcon(*p, MediaIcon::Picture, QRectF(cell.center() - QPointF(16, 16), QSizeF(32, 32)),
                       palette.textMuted);
    }
    if (m.contentType.value_or(0) == 104) {
        QFont f = tab_->font();
        f.setPixelSize(11);
        p->setFont(f);
        const QString text = media::durationLabel(items.isEmpty() ? 0 : items.first().duration);
        const QFontMetricsF fm(f);
        const QRectF badge(cell.left() + 4, cell.bottom() - 4 - 18, fm.horizontalAdvance(text) + 24, 18);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 140));
        p->drawRoundedRect(badge, 9, 9);
        paintMediaIcon(*p, MediaIcon::Play, QRectF(badge.left() + 4, badge.top() + 3, 12, 12), Qt::white);
        p->setPen(Qt::white);
        p->drawText(badge.adjusted(18, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    const QRectF button = viewButtonRect(kind_, rect);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 110));
    p->drawEllipse(button);
    paintMediaIcon(*p, MediaIcon::ChatBubble, button.adjusted(4, 4, -4, -4), Qt::white);
}

void SharedRowDelegate::paintRow(QPainter* p, const QRect& r, const openim::Message& m, const QWidget*) const
{
    const Tg& palette = tg(tab_);
    QFont base = tab_->font();
    base.setPixelSize(14);
    QFont small = base;
    small.setPixelSize(12);
    const QFontMetricsF fm(base);
    const QFontMetricsF sm(small);

    // The trailing part: date, then the show-in-chat button.
    const QRect button = viewButtonRect(kind_, r);
    const QString date = dateOf(m);
    const qreal dateW = sm.horizontalAdvance(date);
    // The right limit for file and link text: 12 pixels short of the date, which itself ends 8
    // pixels before the button.
    const qreal right = button.left() - 8 - dateW - 12;
    p->setFont(small);
    p->setPen(palette.textMuted);
    p->drawText(QRectF(button.left() - 8 - dateW, r.top(), dateW, r.height()), Qt::AlignVCenter, date);
    paintMediaIcon(*p, MediaIcon::ChatBubble, QRectF(button).adjusted(6, 6, -6, -6), palette.textSecondary);

    const QRectF lead(r.left() + 16, r.center().y() - 20, 40, 40);
    const qreal x = lead.right() + 12;
    // On a very narrow row the space can fall to zero or below; the floor of 10 keeps the width
    // given to eliding and wrapping positive.
    const qreal width = std::max(10.0, right - x);
    p->setPen(Qt::NoPen);
    if (kind_ == QLatin1String("voice")) {
        const bool playing = media::VoicePlayback::playing().value() == m.clientMsgID.value_or(QString());
        const QRectF circle(lead.left() + 2, lead.top() + 2, 36, 36);
        p->setBrush(palette.accent);
        p->drawEllipse(circle);
        paintMediaIcon(*p, playing ? MediaIcon::Pause : MediaIcon::Play, circle.adjusted(9, 9, -9, -9),
                       palette.onAccent);
        const qint64 seconds = m.soundElem ? m.soundElem->duration.value_or(0) : 0;
        // A short waveform, as long as the message, then its length.
        const int bars = int(std::clamp<qint64>(6 + seconds / 2, 6, 24));
        p->setBrush(palette.textSecondary);
        for (int i = 0; i < bars; ++i) {
            // Not real audio levels: heights of 6 to 18 come from a sine offset by the length, so
            // each repaint of a message gives the same shape.
            const qreal h = 6 + 12 * std::abs(std::sin(i * 1.7 + seconds));
            p->drawRoundedRect(QRectF(x + i * 5, r.center().y() - h / 2, 3, h), 1.5, 1.5);
        }
        p->setFont(base);
        p->setPen(palette.textPrimary);
        p->drawText(QRectF(x + bars * 5 + 8, r.top(), 60, r.height()), Qt::AlignVCenter,
                    media::durationLabel(seconds));
    } else if (kind_ == QLatin1String("file")) {
        p->setBrush(QColor(palette.accent.red(), palette.accent.green(), palette.accent.blue(), 36));
        p->drawRoundedRect(lead, 10, 10);
        paintMediaIcon(*p, MediaIcon::File, lead.adjusted(9, 9, -9, -9), palette.accent);
        const auto file = m.fileElem ? *m.fileElem : openim::FileElem{};
        p->setFont(base);
        p->setPen(palette.textPrimary);
        p->drawText(QRectF(x, r.top() + 12, width, fm.height()), Qt::AlignLeft,
                    fm.elidedText(file.fileName.value_or(QString()), Qt::ElideMiddle, width));
        p->setFont(small);
        p->setPen(palette.textMuted);
        p->drawText(QRectF(x, r.top() + 14 + fm.height(), width, sm.height()), Qt::AlignLeft,
                    media::sizeLabel(file.fileSize.value_or(0)));
    } else {
        p->setBrush(QColor(palette.accent.red(), palette.accent.green(), palette.accent.blue(), 36));
        // Undoes the centring in taller rows: at height 84 the shift is -10, so the icon sits as
        // far from the top as in a 64 pixel row.
        p->drawRoundedRect(lead.translated(0, -(r.height() - 64) / 2.0), 10, 10);
        paintMediaIcon(*p, MediaIcon::Link, lead.translated(0, -(r.height() - 64) / 2.0).adjusted(9, 9, -9, -9),
                       palette.accent);
        const QString link = linkOf(m);
        const QString body = linkBody(m, link);
        p->setFont(base);
        p->setPen(palette.accent);
        const qreal top = body.isEmpty() ? r.center().y() - fm.height() / 2 : r.top() + 12;
        p->drawText(QRectF(x, top, width, fm.height()), Qt::AlignLeft, fm.elidedText(link, Qt::ElideRight, width));
        if (!body.isEmpty()) {
            p->setFont(small);
            p->setPen(palette.textSecondary);
            qreal y = r.top() + 16 + fm.height();
            for (const QString& line : wrap(body, small, width, 2)) {
                p->drawText(QRectF(x, y, width, sm.height()), Qt::AlignLeft, line);
                y += sm.height();
            }
        }
    }
    p->setPen(QPen(palette.hairline, 1));
    // The half pixel puts the one-pixel line on a pixel centre, so that at scale 1 antialiasing
    // does not spread it over two pixel rows.
    p->drawLine(QPointF(x, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
}

bool SharedRowDelegate::editorEvent(QEvent* e, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    // Other events are left to the view by returning false. The base class is not called, so its
    // check-box handling on release does not run.
    if (e->type() != QEvent::MouseButtonRelease || !index.isValid())
        return false;
    auto* me = static_cast<QMouseEvent*>(e);
    // A copy, because messageAt returns a reference: the message stays usable even if the tab's
    // handler changes the model.
    const openim::Message m = messageAt(index);
    if (me->button() == Qt::RightButton && kind_ == QLatin1String("media")) {
        tab_->viewMenu(m);
        return true;
    }
    if (me->button() != Qt::LeftButton)
        return false;
    if (viewButtonRect(kind_, option.rect).contains(me->position().toPoint()))
        tab_->view(m);
    else
        tab_->activate(m);
    return true;
}

bool SharedRowDelegate::helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (e->type() == QEvent::ToolTip && viewButtonRect(kind_, option.rect).contains(e->pos())) {
        QToolTip::showText(e->globalPos(), t(QStringLiteral("chatSearch.showInChat")), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(e, view, option, index);
}

void SharedRowDelegate::fitCells(QListView* view)
{
    const int avail = view->viewport()->width();
    if (avail <= 0)
        return;
    // Rounding up keeps the step at 132 or less: a width of 400 gives ceil(3.03) = 4 columns and a
    // step of 399 / 4 = 99, so pictures 97 wide once the gap is taken off.
    const int cols = std::max(1, int(std::ceil(avail / double(kMaxCell + kGap))));
    // The list wraps a row that fills the width exactly: keep a pixel spare.
    const int step = (avail - 1) / cols;
    // Setting the grid size lays the view out again, which can resize the viewport through its
    // scroll bar; skipping an equal size avoids a needless further round.
    if (view->gridSize() != QSize(step, step))
        view->setGridSize(QSize(step, step));
}

bool SharedRowDelegate::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Resize)
        if (auto* view = qobject_cast<QListView*>(static_cast<QWidget*>(watched)->parentWidget()))
            fitCells(view);
    return QStyledItemDelegate::eventFilter(watched, e);
}

} // namespace kesh::ui::viewer

#include "moc_shared_media_page_rows.cpp"
