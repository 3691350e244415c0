/*
 * Draws stickers as clickable tiles and offers them in two pickers, a scrolling grid and a one-row
 * strip. Both pickers build one tile per sticker and turn its click into their own picked signal,
 * so what a pick does is left to whoever connects. A tile asks stickerPixmap for its picture on
 * each paint, and the application-wide QPixmapCache spares it from reading and scaling the file
 * each time.
 */
#include "src/ui/message/sticker_views.h"

#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QVBoxLayout>

#include "src/app_paths.h"
#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/message/message_layout.h"
#include "src/ui/widgets/hscroll_strip.h"

namespace kesh::ui::message {

QPixmap stickerPixmap(const im::Sticker& sticker, int size)
{
    const QString path = app::bundleAsset(sticker.asset());
    // The size belongs in the key because the grid asks for 64 and the strip for 56 of the same
    // picture.
    const QString key = QStringLiteral("kesh.sticker:%1@%2").arg(path).arg(size);
    QPixmap px;
    if (QPixmapCache::find(key, &px))
        return px;
    const QImage img(path);
    // A picture that can't be read gives a null pixmap and is not cached, so the next call tries
    // the file again.
    if (img.isNull())
        return {};
    // Size 64 is scaled to fit 128 by 128 pixels; the ratio of 2 makes that measure 64 again in
    // layout units, sharp on dense screens.
    px = QPixmap::fromImage(img.scaled(size * 2, size * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    px.setDevicePixelRatio(2);
    QPixmapCache::insert(key, px);
    return px;
}

StickerTile::StickerTile(im::Sticker sticker, int pictureSize, bool withWord, QWidget* parent)
    : QAbstractButton(parent), sticker_(std::move(sticker)), pictureSize_(pictureSize), withWord_(withWord)
{
    setCursor(Qt::PointingHandCursor);
    // A tile sends at a click and leaves the focus in the text field.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(t(QStringLiteral("quickReply.send"), {{QStringLiteral("word"), sticker_.word()}}));
    setAccessibleName(sticker_.word());
}

// StickerGrid::relayout repeats 96 and 94 as plain numbers and does not ask for this hint, so
// change both together.
QSize StickerTile::sizeHint() const { return withWord_ ? QSize(96, 94) : QSize(pictureSize_ + 8, pictureSize_ + 8); }

void StickerTile::paintEvent(QPaintEvent*)
{
    const Tg& pal = tg(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hover_ || isDown()) {
        QColor c = pal.textPrimary;
        c.setAlphaF(isDown() ? 0.12f : 0.07f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(rect()), withWord_ ? 12 : 10, withWord_ ? 12 : 10);
    }
    const QPixmap px = stickerPixmap(sticker_, pictureSize_);
    // With a word, a 64 picture in a 96 wide tile starts at x 16, y 6. QRect::bottom is the last
    // row inside, 69, so the word's box starts at 73 and its 18 rows fit the height of 94.
    const QRect pic((width() - pictureSize_) / 2, withWord_ ? 6 : (height() - pictureSize_) / 2, pictureSize_, pictureSize_);
    if (!px.isNull())
        p.drawPixmap(pic, px);
    if (withWord_) {
        const QFont f = chatFont(font(), 12);
        p.setFont(f);
        p.setPen(pal.textMuted);
        const QRect text(2, pic.bottom() + 4, width() - 4, 18);
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, QFontMetrics(f).elidedText(sticker_.word(), Qt::ElideRight, text.width()));
    }
}

void StickerTile::enterEvent(QEnterEvent*)
{
    hover_ = true;
    update();
}

void StickerTile::leaveEvent(QEvent*)
{
    hover_ = false;
    update();
}

StickerGrid::StickerGrid(QList<im::Sticker> stickers, QString emptyText, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As the emoji grids: a click in the panel leaves the focus in the text field.
    setFocusPolicy(Qt::NoFocus);
    // The panel's own surface shows through.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    inner->setObjectName(QStringLiteral("sticker-grid-inner"));
    inner->setStyleSheet(QStringLiteral("#sticker-grid-inner { background: transparent; }"));
    if (stickers.isEmpty()) {
        empty_ = new QLabel(emptyText, this);
        empty_->setAlignment(Qt::AlignCenter);
        empty_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(parent).textMuted.name()));
        setWidgetResizable(true);
        setWidget(empty_);
        // On this path inner has no parent and never reaches setWidget, so nothing else would free
        // it.
        delete inner;
        return;
    }
    for (const auto& s : stickers) {
        auto* tile = new StickerTile(s, 64, true, inner);
        connect(tile, &QAbstractButton::clicked, this, [this, s] { emit picked(s); });
        tiles_.append(tile);
    }
    setWidget(inner);
    relayout();
}

QList<StickerTile*> StickerGrid::tiles() const { return tiles_; }

void StickerGrid::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

void StickerGrid::relayout()
{
    if (tiles_.isEmpty() || !widget())
        return;
    // A viewport 400 wide leaves 384 after the side margins; (384 + 4) / 100 gives 3 columns of
    // 96.
    const int avail = std::max(96, viewport()->width() - 16);
    const int columns = std::max(1, (avail + 4) / (96 + 4));
    const int w = std::min(96, (avail - 4 * (columns - 1)) / columns);
    for (int i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setGeometry(8 + (i % columns) * (w + 4), 8 + (i / columns) * (94 + 4), w, 94);
    // Rounds up: 7 tiles in 3 columns make (7 + 2) / 3 = 3 rows, and a height of 16 + 282 + 8 =
    // 306.
    const int rows = int((tiles_.size() + columns - 1) / columns);
    widget()->resize(viewport()->width(), 16 + rows * 94 + (rows - 1) * 4);
}

StickerSuggestBar::StickerSuggestBar(QList<im::Sticker> stickers, QWidget* parent) : QWidget(parent)
{
    // A strip tile is 56 + 8 = 64 high; the margins of 4 above and below bring it to 72.
    setFixedHeight(72);
    setAccessibleName(t(QStringLiteral("sticker.suggest")));
    QList<QWidget*> items;
    for (const auto& s : stickers) {
        auto* tile = new StickerTile(s, 56, false);
        connect(tile, &QAbstractButton::clicked, this, [this, s] { emit picked(s); });
        tiles_.append(tile);
        items.append(tile);
    }
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(new HScrollStrip(items, 4, QMargins(8, 4, 8, 4), this));
}

} // namespace kesh::ui::message

#include "moc_sticker_views.cpp"
