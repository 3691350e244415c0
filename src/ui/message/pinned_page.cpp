/*
 * Shows a chat's pins as a scrolling page of cards and hands the outcome back to an awaiting
 * caller. One layout function measures a card for size hints, hit tests and painting, so the three
 * agree on its geometry. Card clicks and successful unpins meet in a single finish step that takes
 * effect once per page. The opening coroutine installs a callback that stores the pin and pops the
 * page, then reads the stored value when the push has ended.
 */
#include "src/ui/message/pinned_page.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <memory>

#include "src/i18n/i18n.h"
#include "src/im/msg/message_texts.h"
#include "src/media/cached_url_image.h"
#include "src/theme/tg.h"
#include "src/ui/message/media_items.h"
#include "src/ui/message/message_layout.h"
#include "src/ui/message/message_row.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/util/timeline.h"

namespace kesh::ui::message {

namespace {

constexpr int kPinnedThumb = 44;
// The Pad values lie inside the card, the Outer values between the card and the widget's edge. A
// card with a content height of 44 is 44 + 2 * 6 = 56 high, and its row 56 + 2 * 3 = 62.
constexpr qreal kPinnedPadX = 10, kPinnedPadY = 6, kPinnedOuterX = 10, kPinnedOuterY = 3;

// At most maxLines lines of text within width, the last one cut with an ellipsis.
QStringList pinnedLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    QStringList out;
    QString flat = text;
    // One character replaces one character, so the start and length of a laid-out line index
    // directly into flat.
    flat.replace(QChar::LineSeparator, QLatin1Char('\n'));
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (out.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's length is read, since it decides where the
        // line breaks.
        line.setLineWidth(width);
        const int start = line.textStart(), end = start + line.textLength();
        // The last allowed line takes the whole remaining text, not just its own part, so that
        // elidedText sees the overflow and adds the ellipsis. Line feeds become spaces to keep it
        // on one line. If the rest fits the width after that, it is shown whole.
        if (out.size() == maxLines - 1 && end < flat.size()) {
            QString rest = flat.mid(start);
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            out.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Trimming drops the space or line feed at which the line was broken, so it does not count
        // towards the card's width.
        out.append(flat.mid(start, line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}

void paintPinnedLock(QPainter& p, QPointF at, const QColor& colour)
{
    p.save();
    p.setPen(QPen(colour, 1.2));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 from 0 is the upper half of the
    // ellipse: the shackle above the body.
    p.drawArc(QRectF(at.x() + 2.5, at.y() + 0.5, 6, 7), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(at.x() + 1, at.y() + 4, 9, 7), 1.5, 1.5);
    p.restore();
}

void paintPinnedPin(QPainter& p, QPointF at, const QColor& colour)
{
    p.save();
    p.setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(colour);
    p.drawEllipse(QRectF(at.x() + 3, at.y(), 5, 5));
    p.drawLine(QPointF(at.x() + 5.5, at.y() + 5), QPointF(at.x() + 5.5, at.y() + 11));
    p.restore();
}

} // namespace

// The measured card in widget coordinates. The name is already elided and the summary already
// split into lines, so painting only places them. A height of 0 for the name or footer means that
// part is absent.
struct PinnedRow::Box {
    QRectF card;
    QRectF thumb;
    qreal textX = 0, textW = 0;
    QString name;
    QStringList lines;
    qreal nameH = 0, lineH = 0, footerH = 0;
};

PinnedRow::PinnedRow(PinnedEntry entry, QString selfID, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), selfID_(std::move(selfID))
{
    setCursor(Qt::PointingHandCursor);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The summary wraps, so a row's height depends on its width; this flag makes the surrounding
    // layout ask heightForWidth.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    const std::optional<QuoteThumb> thumb = entry_.msg ? quoteThumb(*entry_.msg, selfID_) : std::nullopt;
    if (thumb && thumb->localPath) {
        // A local file is preferred to a URL. If it cannot be read, thumb_ stays null and the card
        // shows just the grey placeholder.
        thumb_ = QImage(*thumb->localPath).scaledToWidth(108, Qt::SmoothTransformation);
    } else if (thumb && thumb->url) {
        // The closure is a temporary that is gone after this statement, while the coroutine may
        // still be suspended. That is why the row and the URL are passed as parameters, which live
        // in the coroutine frame, and not as captures. The row is held weakly because it can be
        // deleted during the download.
        auto loading = [](QPointer<PinnedRow> self, QString url) -> QCoro::Task<> {
            try {
                const media::CachedUrlImage source(url);
                auto decoding = source.load();
                const media::CachedImage image = co_await std::move(decoding);
                if (self && !image.frames.isEmpty()) {
                    self->thumb_ = image.first().scaledToWidth(108, Qt::SmoothTransformation);
                    // A repaint is enough: the space for the thumbnail was reserved from the
                    // message itself, so the card's size does not change when the picture arrives.
                    self->update();
                }
            } catch (...) {
                // Nothing drawn.
            }
        }(QPointer<PinnedRow>(this), *thumb->url);
        Q_UNUSED(loading);
    }
}

// False without a message, which places such a card on the left in the incoming colours.
bool PinnedRow::own() const { return entry_.msg && entry_.msg->sendID.value_or(QString()) == selfID_; }

QString PinnedRow::name() const
{
    if (!entry_.msg)
        return {};
    if (own())
        return t(QStringLiteral("im.serviceText.you"));
    return entry_.msg->senderNickname.value_or(QString());
}

// A pin whose message is not loaded still gets a generic text, so its card is not blank and can be
// tapped.
QString PinnedRow::summary() const
{
    return entry_.msg ? im::msg::summaryOf(*entry_.msg, selfID_.isEmpty() ? std::nullopt : std::optional(selfID_))
                      : t(QStringLiteral("im.summary.message"));
}

QString PinnedRow::footer() const
{
    if (!entry_.msg)
        return {};
    // A send time that is missing or 0 falls back to the creation time.
    const qint64 sent = entry_.msg->sendTime.value_or(0);
    return timeLabel(sent > 0 ? sent : entry_.msg->createTime.value_or(0));
}

// Asks the message, not thumb_, so it is true while the picture is still loading or has failed to
// load.
bool PinnedRow::hasThumb() const { return entry_.msg && quoteThumb(*entry_.msg, selfID_).has_value(); }

// Finds the widest of name, summary lines and footer, caps it, and builds the card around it, so
// short messages get narrow cards. The result depends on the width passed in, not on the widget's
// current one, because heightForWidth asks about widths the row does not have yet.
PinnedRow::Box PinnedRow::layoutFor(int width) const
{
    Box b;
    const QFont nameFont = chatFont(font(), 14, QFont::DemiBold);
    const QFont sumFont = chatFont(font(), 15.5);
    const QFont metaFont = chatFont(font(), 12);
    // A card takes at most 80% of the row. At width 360 that is 288, leaving 268 for text after
    // the padding, or 216 beside a thumbnail of 44 plus a gap of 8. The lower bounds keep the text
    // width positive in very narrow rows.
    const qreal maxCard = std::max<qreal>(80, width * 0.8);
    const qreal thumbW = hasThumb() ? kPinnedThumb + 8 : 0;
    const qreal innerMax = std::max<qreal>(20, maxCard - 2 * kPinnedPadX - thumbW);
    b.name = name().isEmpty() ? QString() : QFontMetricsF(nameFont).elidedText(name(), Qt::ElideRight, innerMax);
    b.lines = pinnedLines(summary(), sumFont, innerMax, 4);
    qreal textW = 0;
    if (!b.name.isEmpty())
        textW = QFontMetricsF(nameFont).horizontalAdvance(b.name);
    for (const QString& l : b.lines)
        textW = std::max(textW, QFontMetricsF(sumFont).horizontalAdvance(l));
    if (!footer().isEmpty()) {
        // Pin icon of 11, gap of 2, then the time; a pin that is not for all adds the lock, a gap,
        // the tag and 6 before the pin icon. With a time 30 wide and a tag 50 wide this is 43 + 69
        // = 112. paintEvent steps through the same numbers, so the two must change together.
        qreal fw = 11 + 2 + QFontMetricsF(metaFont).horizontalAdvance(footer());
        if (!entry_.pin.forAll)
            fw += 11 + 2 + QFontMetricsF(metaFont).horizontalAdvance(t(QStringLiteral("chat.pin.onlyMe"))) + 6;
        textW = std::max(textW, fw);
        b.footerH = QFontMetricsF(metaFont).height() + 2;
    }
    textW = std::min(std::ceil(textW), innerMax);
    b.nameH = b.name.isEmpty() ? 0 : QFontMetricsF(nameFont).height();
    b.lineH = QFontMetricsF(sumFont).height();
    const qreal textH = b.nameH + b.lineH * b.lines.size() + b.footerH;
    // A one-line message beside a thumbnail must still be as high as the thumbnail.
    const qreal innerH = std::max<qreal>(textH, hasThumb() ? kPinnedThumb : 0);
    const QSizeF card(textW + thumbW + 2 * kPinnedPadX, innerH + 2 * kPinnedPadY);
    // Own cards are measured back from the right edge: a card 200 wide in a row of 360 starts at
    // 360 - 10 - 200 = 150.
    const qreal x = own() ? width - kPinnedOuterX - card.width() : kPinnedOuterX;
    b.card = QRectF(QPointF(x, kPinnedOuterY), card);
    b.thumb = hasThumb() ? QRectF(x + kPinnedPadX, kPinnedOuterY + kPinnedPadY, kPinnedThumb, kPinnedThumb) : QRectF();
    b.textX = x + kPinnedPadX + thumbW;
    b.textW = textW;
    return b;
}

QRect PinnedRow::cardRect() const { return layoutFor(width()).card.toAlignedRect(); }

QSize PinnedRow::sizeHint() const { return {360, heightForWidth(360)}; }

int PinnedRow::heightForWidth(int width) const
{
    // Rounded up, because font metrics give fractions and rounding down would cut into the lower
    // margin.
    return int(std::ceil(layoutFor(width).card.height() + 2 * kPinnedOuterY));
}

void PinnedRow::paintEvent(QPaintEvent*)
{
    const Tg& pal = tg(this);
    const Box b = layoutFor(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool mine = own();
    p.setPen(Qt::NoPen);
    p.setBrush(mine ? pal.bubbleOut : pal.bubbleIn);
    p.drawRoundedRect(b.card, 20, 20);
    if (!b.thumb.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(b.thumb, 4, 4);
        p.save();
        p.setClipPath(clip);
        // This fill is what shows until the picture has loaded, and behind its transparent parts.
        p.fillRect(b.thumb, QColor(0, 0, 0, 31));
        if (!thumb_.isNull()) {
            // Scaled to cover the square and centred: a picture of 108 by 216 becomes 44 by 88,
            // and the clip cuts 22 from the top and the bottom.
            const QSizeF s = QSizeF(thumb_.size()).scaled(b.thumb.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(b.thumb.center() - QPointF(s.width() / 2, s.height() / 2), s), thumb_);
        }
        p.restore();
        // Dereferencing msg is valid here, since layoutFor sets a thumb rectangle only when
        // hasThumb found a message.
        const std::optional<QuoteThumb> q = quoteThumb(*entry_.msg, selfID_);
        if (q && q->isVideo) {
            QPainterPath tri;
            const QPointF c = b.thumb.center();
            tri.moveTo(c + QPointF(-5, -7));
            tri.lineTo(c + QPointF(8, 0));
            tri.lineTo(c + QPointF(-5, 7));
            tri.closeSubpath();
            p.setBrush(Qt::white);
            p.drawPath(tri);
        }
    }
    const QColor text = mine ? pal.onBubbleOut : pal.onBubbleIn;
    const QColor meta = mine ? pal.bubbleOutMeta : pal.bubbleInMeta;
    qreal y = b.card.top() + kPinnedPadY;
    if (!b.name.isEmpty()) {
        p.setFont(chatFont(font(), 14, QFont::DemiBold));
        p.setPen(mine ? pal.onBubbleOut : pal.accent);
        p.drawText(QRectF(b.textX, y, b.textW, b.nameH), Qt::AlignLeft | Qt::AlignVCenter, b.name);
        y += b.nameH;
    }
    p.setFont(chatFont(font(), 15.5));
    p.setPen(text);
    for (const QString& l : b.lines) {
        p.drawText(QRectF(b.textX, y, b.textW + 2, b.lineH), Qt::AlignLeft | Qt::AlignVCenter, l);
        y += b.lineH;
    }
    if (b.footerH > 0) {
        const QFont metaFont = chatFont(font(), 12);
        p.setFont(metaFont);
        const QFontMetricsF fm(metaFont);
        const QString time = footer();
        // The footer is laid out from right to left. With the text's right edge at 200, a time of
        // 30 and a tag of 50, the time starts at 170, the pin at 157, the tag at 101 and the lock
        // at 88.
        qreal x = b.textX + b.textW - fm.horizontalAdvance(time);
        // Used for its vertical position and height only; the zero width is never drawn with.
        const QRectF line(0, y + 2, 0, fm.height());
        p.setPen(meta);
        p.drawText(QRectF(x, line.top(), fm.horizontalAdvance(time) + 1, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   time);
        x -= 2 + 11;
        paintPinnedPin(p, QPointF(x, line.center().y() - 5.5), meta);
        if (!entry_.pin.forAll) {
            const QString tag = t(QStringLiteral("chat.pin.onlyMe"));
            x -= 6 + fm.horizontalAdvance(tag);
            p.setPen(meta);
            p.drawText(QRectF(x, line.top(), fm.horizontalAdvance(tag) + 1, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       tag);
            x -= 2 + 11;
            paintPinnedLock(p, QPointF(x, line.center().y() - 6), meta);
        }
    }
}

void PinnedRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The row spans the full page width, so a release on the empty space beside the card is
    // ignored.
    if (event->button() == Qt::LeftButton && cardRect().contains(event->position().toPoint()))
        emit chosen();
}

PinnedListPage::PinnedListPage(QList<PinnedEntry> entries, QString selfID, Unpin unpinMine, Unpin unpinEveryone,
                               QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pinnedListPage"));
    title_ = t(QStringLiteral("chat.pin.listTitle"), {{QStringLiteral("n"), entries.size()}});
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new PageHeader(title_, this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(true);
    QPalette bodyPal = body->palette();
    bodyPal.setColor(QPalette::Window, tg(this).chatBackground);
    body->setPalette(bodyPal);
    rowsLay_ = new QVBoxLayout(body);
    rowsLay_->setContentsMargins(0, 8, 0, 8);
    rowsLay_->setSpacing(0);
    for (PinnedEntry& e : entries) {
        // Copied before the entry is moved into the row; the click handler needs its own pin.
        const im::Pin pin = e.pin;
        auto* row = new PinnedRow(std::move(e), selfID, body);
        connect(row, &PinnedRow::chosen, this, [this, pin] { finish(pin); });
        rowsLay_->addWidget(row);
    }
    // Takes up the spare height, so a few rows stay at the top and are not spread over the page.
    rowsLay_->addStretch(1);
    scroll->setWidget(body);
    v->addWidget(scroll, 1);

    // Called only for an action that is set; otherwise the button pointer stays null, which
    // runUnpin checks for. The click handler keeps a copy of the action so that it can run again
    // after a failure.
    const auto footerButton = [this, v](const QString& key, Unpin action) {
        auto* b = new QPushButton(t(key), this);
        b->setObjectName(key);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 16px; padding: 14px 0; border: none; }")
                             .arg(tg(this).accent.name()));
        connect(b, &QPushButton::clicked, this, [this, action] { runUnpin(action); });
        v->addWidget(b);
        return b;
    };
    if (unpinMine)
        mine_ = footerButton(QStringLiteral("chat.pin.unpinMine"), std::move(unpinMine));
    if (unpinEveryone)
        everyone_ = footerButton(QStringLiteral("chat.pin.unpinEveryone"), std::move(unpinEveryone));
}

QList<PinnedRow*> PinnedListPage::rows() const
{
    QList<PinnedRow*> out;
    // The trailing stretch is also a layout item but has no widget, so the cast skips it.
    for (int i = 0; i < rowsLay_->count(); ++i)
        if (auto* r = qobject_cast<PinnedRow*>(rowsLay_->itemAt(i)->widget()))
            out.append(r);
    return out;
}

// The action is taken by value, so the coroutine frame keeps it alive even if the page and its
// button handlers are destroyed while it runs.
QCoro::Task<> PinnedListPage::runUnpin(Unpin action)
{
    QPointer<PinnedListPage> self(this);
    // Refuses a second run while one is under way, and a run after the page has already been
    // answered.
    if (busy_ || finished_)
        co_return;
    busy_ = true;
    for (QPushButton* b : {mine_, everyone_})
        if (b)
            b->setEnabled(false);
    bool done = false;
    try {
        auto running = action();
        done = co_await std::move(running);
    } catch (...) {
        // An exception counts as a refused unpin: the page stays open and the buttons can be used
        // again.
        done = false;
    }
    // The page may have been closed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    self->busy_ = false;
    for (QPushButton* b : {self->mine_, self->everyone_})
        if (b)
            b->setEnabled(true);
    if (done)
        self->finish(std::nullopt);
}

void PinnedListPage::finish(std::optional<im::Pin> pin)
{
    if (finished_)
        return;
    // Set before the callback runs, so the first outcome wins. If a card is tapped while an unpin
    // is running, the later success of that unpin changes nothing.
    finished_ = true;
    // A callback replaces the default pop, so it has to close the page itself.
    if (done_) {
        done_(std::move(pin));
        return;
    }
    if (Navigator* nav = Navigator::of(this))
        nav->pop();
}

QCoro::Task<std::optional<im::Pin>> openPinnedList(QWidget* context, QList<PinnedEntry> entries, QString selfID,
                                                   PinnedListPage::Unpin unpinMine, PinnedListPage::Unpin unpinEveryone)
{
    if (!context)
        co_return std::nullopt;
    // Shared between this coroutine and the callback stored in the page, so neither depends on the
    // other's lifetime. It stays empty when the user goes back, because finish is not called then.
    auto result = std::make_shared<std::optional<im::Pin>>();
    auto* page = new PinnedListPage(std::move(entries), std::move(selfID), std::move(unpinMine), std::move(unpinEveryone));
    QPointer<PinnedListPage> guard(page);
    // Installed before the push, so that even the first tap is recorded.
    page->setDone([guard, result](std::optional<im::Pin> pin) {
        *result = std::move(pin);
        if (Navigator* nav = guard ? Navigator::of(guard) : nullptr)
            nav->pop();
    });
    auto pushing = push(context, page);
    co_await std::move(pushing);
    const std::optional<im::Pin> chosen = *result;
    co_return chosen;
}

} // namespace kesh::ui::message

#include "moc_pinned_page.cpp"
