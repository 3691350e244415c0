/*
 * Shows what is about to be sent in a modal card and hands back the user's decision as a value.
 * showSendPreview runs the dialog; rebuild turns items_ into tiles and file rows, and a removal or
 * edit that leaves items goes back through it, because the row buttons carry item indexes. The
 * caption is kept within a rune limit by comparing each edit with the last accepted text. busy_
 * marks a waiting edit or time question and holds off sending meanwhile. Editing a caption on its
 * own and turning pictures upright are separate coroutines that do not need the dialog.
 */
#include "src/ui/pick/send_preview.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QFrame>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/media/image_orientation.h"
#include "src/media/media_url.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/text_field_dialog.h"
#include "src/ui/message/schedule_send_gesture.h"
#include "src/ui/message/schedule_time.h"

namespace kesh::ui::pick {

namespace {

constexpr int kTile = 96;
constexpr int kDecodeWidth = 240;
// The counter label appears once this many runes or fewer remain: at 101 left it is hidden, at 100
// it shows.
constexpr int kCounterFrom = 100;

enum class Icon { close, pen, play, file, image };

QPixmap iconPixmap(Icon icon, const QColor& colour, int side, qreal dpr = 2.0)
{
    // The buffer holds side * dpr real pixels while the drawing below stays in logical units: side
    // 16 at dpr 2.0 gives 32 x 32 pixels, a stroke 1.6 wide and a drawing square from 3.2 to 12.8.
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, side / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QRectF r(side * 0.2, side * 0.2, side * 0.6, side * 0.6);
    switch (icon) {
    case Icon::close:
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
        break;
    case Icon::pen: {
        p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right() - side * 0.1, r.top() + side * 0.1));
        p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.left() + side * 0.15, r.bottom()));
        break;
    }
    case Icon::play: {
        QPainterPath path;
        path.moveTo(r.left() + side * 0.08, r.top());
        path.lineTo(r.right(), r.center().y());
        path.lineTo(r.left() + side * 0.08, r.bottom());
        path.closeSubpath();
        // The triangle is filled without an outline, since the round-jointed pen set above would
        // make it larger and blunt its corners.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(path);
        break;
    }
    case Icon::file: {
        const QRectF page(side * 0.25, side * 0.12, side * 0.5, side * 0.76);
        QPainterPath path;
        path.moveTo(page.topLeft());
        path.lineTo(page.right() - side * 0.15, page.top());
        path.lineTo(page.right(), page.top() + side * 0.15);
        path.lineTo(page.bottomRight());
        path.lineTo(page.bottomLeft());
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Icon::image: {
        p.drawRoundedRect(r, side * 0.06, side * 0.06);
        p.drawEllipse(QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.3), side * 0.05, side * 0.05);
        p.drawPolyline(QPolygonF({QPointF(r.left(), r.bottom() - side * 0.1), QPointF(r.center().x(), r.center().y()),
                                  QPointF(r.right(), r.bottom() - side * 0.05)}));
        break;
    }
    }
    return pm;
}

// A round button drawn over a tile.
QToolButton* overlayButton(Icon icon, const QString& tip, const QString& name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(24, 24);
    b->setIcon(QIcon(iconPixmap(icon, Qt::white, 16)));
    b->setIconSize(QSize(16, 16));
    b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,140); border: none; border-radius: 12px; }"
                                    "QToolButton:hover { background: rgba(0,0,0,200); }"));
    return b;
}

// The picture decoded at a small width and cropped to fill the tile; none
// when it does not decode.
std::optional<QPixmap> tileImage(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size is read from the header before decoding, so a large picture is scaled by the reader
    // and never held at full size when the format supports it. 4000 x 3000 is read as 240 x 180;
    // the qMax keeps a very wide picture, say 10000 x 20, from rounding down to a height of 0.
    const QSize size = reader.size();
    if (size.isValid() && size.width() > kDecodeWidth)
        reader.setScaledSize(QSize(kDecodeWidth, qMax(1, size.height() * kDecodeWidth / size.width())));
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Expanding makes the shorter side exactly 192 and lets the longer one overflow, and the
    // centred crop removes the excess. 240 x 180 becomes 256 x 192, and the crop starts at x = 32.
    // The 192 pixels at ratio 2.0 then cover the 96 unit tile.
    const QImage filled = image.scaled(kTile * 2, kTile * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect crop((filled.width() - kTile * 2) / 2, (filled.height() - kTile * 2) / 2, kTile * 2, kTile * 2);
    QPixmap pm = QPixmap::fromImage(filled.copy(crop));
    pm.setDevicePixelRatio(2.0);
    return pm;
}

// A tile with rounded corners.
class Tile : public QWidget {
public:
    Tile(std::optional<QPixmap> picture, bool video, QWidget* parent)
        : QWidget(parent), picture_(std::move(picture)), video_(video)
    {
        setFixedSize(kTile, kTile);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(rect(), 10, 10);
        // The clip must be set before the background is filled, or the corners would be painted
        // square.
        p.setClipPath(clip);
        const Tg& c = tg(this);
        p.fillRect(rect(), video_ ? QColor(46, 48, 58) : c.sunken);
        // A picture that did not decode gets the image icon, centred by 24 + 48 + 24 = 96. A video
        // skips that icon, as the play disc below already marks it.
        if (picture_) {
            p.drawPixmap(rect(), *picture_);
        } else if (!video_) {
            p.drawPixmap(QRect(24, 24, 48, 48), iconPixmap(Icon::image, c.textMuted, 48));
        }
        if (video_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 120));
            p.drawEllipse(QPointF(kTile / 2.0, kTile / 2.0), 20, 20);
            p.drawPixmap(QRect(kTile / 2 - 14, kTile / 2 - 14, 28, 28), iconPixmap(Icon::play, Qt::white, 28));
        }
    }

private:
    std::optional<QPixmap> picture_;
    bool video_;
};

} // namespace

// With no separator both searches give -1, so mid(0) returns the whole string. Taking the later of
// the two handles mixed paths: "a\b/c.txt" gives "c.txt". A path ending in a separator gives an
// empty string.
QString lastSegment(const QString& path)
{
    const qsizetype at = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(at + 1);
}

// The containers and the send button must exist before the rebuild call at the end, which fills
// them without null checks. Only caption_ and left_ may stay null, and they do so together when no
// caption is offered.
SendPreview::SendPreview(QWidget* parent, QList<SendItem> items, SendPreviewOptions options)
    : ModalDialog(parent), items_(std::move(items)), options_(std::move(options))
{
    setObjectName(QStringLiteral("sendPreview"));
    // The card is 520 wide; the dialog adds its shadow margins.
    setFixedWidth(520 + 32);
    const Tg& c = tg(this);

    strip_ = new QWidget(card());
    strip_->setObjectName(QStringLiteral("preview-strip"));
    auto* stripLayout = new QHBoxLayout(strip_);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(8);
    auto* stripScroll = new QScrollArea(card());
    stripScroll->setObjectName(QStringLiteral("preview-strip-scroll"));
    stripScroll->setWidget(strip_);
    stripScroll->setWidgetResizable(true);
    stripScroll->setFrameShape(QFrame::NoFrame);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The extra 14 units leave room under the tiles for the horizontal scroll bar, which appears
    // only when the strip is too wide.
    stripScroll->setFixedHeight(kTile + 14);
    stripScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    body()->addWidget(stripScroll);

    files_ = new QScrollArea(card());
    files_->setObjectName(QStringLiteral("preview-files"));
    files_->setWidgetResizable(true);
    files_->setFrameShape(QFrame::NoFrame);
    files_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    files_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    filesBody_ = new QWidget;
    auto* filesLayout = new QVBoxLayout(filesBody_);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->setSpacing(6);
    files_->setWidget(filesBody_);
    body()->addWidget(files_);

    if (options_.captionOffered) {
        caption_ = new QPlainTextEdit(card());
        caption_->setObjectName(QStringLiteral("caption-input"));
        caption_->setPlaceholderText(t(QStringLiteral("chat.caption.placeholder")));
        caption_->setTabChangesFocus(true);
        // The seed is cut to the limit and stored as the last accepted value before textChanged is
        // connected, so filling the field does not run captionChanged and the first real edit has
        // a valid text to be compared with.
        const QString seed = im::msg::firstRunes(options_.captionSeed, im::msg::kCaptionRunes);
        caption_->setPlainText(seed);
        caption_->moveCursor(QTextCursor::End);
        lastCaption_ = {seed, seed.size()};
        caption_->installEventFilter(this);
        caption_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 10px;"
                                               " padding: 6px 8px; color: %3; }")
                                    .arg(c.sunken.name(), c.hairline.name(), c.textPrimary.name()));
        QFont f = caption_->font();
        f.setPixelSize(15);
        caption_->setFont(f);
        caption_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        caption_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        body()->addWidget(caption_);
        left_ = new QLabel(card());
        left_->setObjectName(QStringLiteral("caption-left"));
        left_->setAlignment(Qt::AlignRight);
        left_->setStyleSheet(QStringLiteral("color: %1;").arg(c.textSecondary.name()));
        body()->addWidget(left_);
        connect(caption_, &QPlainTextEdit::textChanged, this, [this] { captionChanged(); });
        // Wrapping can change the number of lines without a text change, for example when the
        // field gets its real width, so the height also follows the layout's own signal.
        connect(caption_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitCaption(); });
        fitCaption();
    }

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(4);
    row->addStretch(1);
    auto* cancel = new QPushButton(t(QStringLiteral("common.cancel")), card());
    cancel->setObjectName(QStringLiteral("preview-cancel"));
    cancel->setProperty("kind", kTextButton);
    cancel->setCursor(Qt::PointingHandCursor);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    send_ = new QPushButton(card());
    send_->setObjectName(QStringLiteral("preview-send"));
    send_->setProperty("kind", kFilledButton);
    send_->setCursor(Qt::PointingHandCursor);
    // Neither button takes part in default-button handling, so Return does not press one behind
    // the caption's back. Return in the caption is decided in eventFilter alone.
    send_->setDefault(false);
    send_->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(send_, &QPushButton::clicked, this, [this] { sendNow(); });
    row->addWidget(cancel);
    row->addWidget(send_);
    body()->addLayout(row);

    rebuild();
    // Focus is requested from the event loop, after construction has finished. Using caption_ as
    // the timer's context drops the call if the field is destroyed first.
    if (caption_)
        QTimer::singleShot(0, caption_, [field = caption_] { field->setFocus(); });
}

QString SendPreview::captionText() const
{
    return caption_ ? caption_->toPlainText().trimmed() : QString();
}

// The click handlers capture the index by value, so a tile is valid only while items_ keeps its
// order. This is why removeAt rebuilds the tiles instead of deleting just one.
QWidget* SendPreview::tileFor(int index)
{
    const SendItem& item = items_[index];
    const bool video = item.kind == SendKind::video;
    // Videos are not decoded here; they get an empty picture and the tile paints its dark
    // background and play disc. Only pictures get the edit button, matching the kind check in
    // editAt.
    auto* tile = new Tile(video ? std::nullopt : tileImage(item.path), video, strip_);
    tile->setObjectName(QStringLiteral("preview-tile-%1").arg(index));
    auto* remove = overlayButton(Icon::close, t(QStringLiteral("chat.caption.remove")),
                                 QStringLiteral("preview-remove-%1").arg(index), tile);
    remove->move(kTile - 28, 4);
    connect(remove, &QToolButton::clicked, this, [this, index] { removeAt(index); });
    if (!video) {
        auto* edit = overlayButton(Icon::pen, t(QStringLiteral("common.edit")), QStringLiteral("preview-edit-%1").arg(index),
                                   tile);
        edit->move(4, kTile - 28);
        connect(edit, &QToolButton::clicked, this, [this, index] { editAt(index); });
    }
    return tile;
}

QWidget* SendPreview::fileRowFor(int index)
{
    const SendItem& item = items_[index];
    const Tg& c = tg(this);
    auto* row = new QFrame(filesBody_);
    row->setObjectName(QStringLiteral("preview-file-%1").arg(index));
    // The selector names this one frame, so the background and radius do not spread to the labels
    // and button inside it.
    row->setStyleSheet(QStringLiteral("#preview-file-%1 { background: %2; border-radius: 10px; }").arg(index).arg(c.sunken.name()));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(10, 8, 6, 8);
    h->setSpacing(10);
    auto* icon = new QLabel(row);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(iconPixmap(Icon::file, c.onAccent, 28));
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;").arg(c.accent.name()));
    h->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString name = item.name.isEmpty() ? lastSegment(item.path) : item.name;
    auto* title = new QLabel(row);
    title->setObjectName(QStringLiteral("preview-file-name"));
    QFont f = title->font();
    f.setPixelSize(15);
    title->setFont(f);
    // The name is cut in the middle so that its start and its extension both stay readable. The
    // tooltip carries the full name.
    title->setText(QFontMetrics(f).elidedText(name, Qt::ElideMiddle, 300));
    title->setToolTip(name);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(c.textPrimary.name()));
    auto* size = new QLabel(media::sizeLabel(item.size), row);
    size->setObjectName(QStringLiteral("preview-file-size"));
    size->setStyleSheet(QStringLiteral("color: %1;").arg(c.textSecondary.name()));
    texts->addWidget(title);
    texts->addWidget(size);
    h->addLayout(texts, 1);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("preview-remove-%1").arg(index));
    remove->setToolTip(t(QStringLiteral("chat.caption.remove")));
    remove->setIcon(QIcon(iconPixmap(Icon::close, c.textSecondary, 18)));
    remove->setIconSize(QSize(18, 18));
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    connect(remove, &QToolButton::clicked, this, [this, index] { removeAt(index); });
    h->addWidget(remove);
    return row;
}

// Recreates all tiles and rows from items_, then brings the send button, the schedule gesture, the
// counter and the dialog size into line. It must run after a change to items_, otherwise the
// buttons would act on stale indexes.
void SendPreview::rebuild()
{
    // Deletion is deferred because removeAt gets here from the click of a button inside one of
    // these tiles, and that button must outlive its own signal.
    for (QWidget* w : strip_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->deleteLater();
    for (QWidget* w : filesBody_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->deleteLater();
    // Hide old children at once so that lookups by name see only the new ones.
    for (QWidget* w : strip_->findChildren<QWidget*>())
        w->setObjectName(QString());
    for (QWidget* w : filesBody_->findChildren<QWidget*>())
        w->setObjectName(QString());

    auto* stripLayout = static_cast<QHBoxLayout*>(strip_->layout());
    // takeAt hands over the layout item, which has to be deleted here; this does not delete the
    // widget it points to. Emptying the layout also drops the stretch added last time, so
    // stretches do not pile up.
    while (stripLayout->count() > 0)
        delete stripLayout->takeAt(0);
    auto* filesLayout = static_cast<QVBoxLayout*>(filesBody_->layout());
    while (filesLayout->count() > 0)
        delete filesLayout->takeAt(0);

    int media = 0;
    int files = 0;
    for (int i = 0; i < items_.size(); ++i) {
        if (items_[i].kind == SendKind::file) {
            filesLayout->addWidget(fileRowFor(i));
            ++files;
        } else {
            stripLayout->addWidget(tileFor(i));
            ++media;
        }
    }
    stripLayout->addStretch(1);
    filesLayout->addStretch(1);
    // strip_ sits in the scroll area's viewport, so the scroll area itself is two parents up.
    // Hiding it removes the strip's fixed height from the card when there are only files.
    strip_->parentWidget()->parentWidget()->setVisible(media > 0);
    files_->setVisible(files > 0);
    if (files > 0) {
        // The list may take up to 30 percent of the host window's height, or of the screen's when
        // there is no parent, but at least one row. A row counts as 62: the 40 icon, 8 + 8 margins
        // and 6 spacing. With a height of 800 the cap is 240, so three files get 186 and five,
        // needing 310, scroll within 240.
        const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
        const int screenH = host ? host->height() : (screen() ? screen()->availableGeometry().height() : 800);
        const int rowsH = files * 62;
        files_->setFixedHeight(qMin(rowsH, qMax(62, int(screenH * 0.3))));
    }

    const int n = int(items_.size());
    send_->setText(n == 1 ? t(QStringLiteral("chat.caption.send"))
                          : t(QStringLiteral("chat.caption.sendN"), {{QStringLiteral("n"), QString::number(n)}}));
    send_->setEnabled(n > 0);
    // Scheduling while it is offered, the caption is offered and an item is left.
    std::function<void()> onSchedule;
    if (options_.scheduleOffered && options_.captionOffered && n > 0)
        onSchedule = [self = QPointer<SendPreview>(this)] {
            if (self)
                self->schedule();
        };
    // The gesture is touched only when its presence differs from what is wanted, so repeated
    // rebuilds leave an existing one alone. When scheduling no longer applies, an empty function
    // is passed.
    if (bool(onSchedule) != (message::ScheduleSendGesture::of(send_) != nullptr))
        message::ScheduleSendGesture::wrap(send_, std::move(onSchedule));
    if (left_) {
        // caption_ can be used unchecked here because left_ is created only together with it. The
        // number shown is held at 0 or above.
        const qsizetype remaining = im::msg::captionLeft(caption_->toPlainText());
        left_->setVisible(remaining <= kCounterFrom);
        left_->setText(t(QStringLiteral("chat.caption.left"), {{QStringLiteral("n"), QString::number(qMax<qsizetype>(0, remaining))}}));
    }
    if (isVisible())
        adjustSize();
}

// For a QPlainTextEdit the document height is counted in lines, not pixels, so it can be bounded
// directly and multiplied by the line spacing.
void SendPreview::fitCaption()
{
    // One to five lines tall, scrolling beyond.
    const int lines = qBound(1, int(caption_->document()->size().height()), 5);
    const int line = QFontMetrics(caption_->font()).lineSpacing();
    // The 12 is the style sheet's 6 px padding above and below the text. With a frame of 1 and a
    // document margin of 4 the total is 2 + 12 + 8 = 22, so three lines of 18 px make the field 76
    // high.
    const int chrome = 2 * caption_->frameWidth() + 12 + 2 * int(caption_->document()->documentMargin());
    caption_->setFixedHeight(lines * line + chrome);
}

// Runs after the field has already changed, so a rejected edit is undone by writing back the value
// CaptionLimit chose from the last accepted text and the new one.
void SendPreview::captionChanged()
{
    const QTextCursor cursor = caption_->textCursor();
    const im::msg::EditValue next{caption_->toPlainText(), cursor.position()};
    const im::msg::EditValue kept = im::msg::CaptionLimit{}.formatEditUpdate(lastCaption_, next);
    if (kept != next) {
        // Without the blocker setPlainText would emit textChanged and enter this method again
        // before lastCaption_ is updated. It also sends the cursor to the start, so the caret is
        // put back by hand and kept within the text.
        const QSignalBlocker block(caption_);
        caption_->setPlainText(kept.text);
        QTextCursor c = caption_->textCursor();
        c.setPosition(int(qMin<qsizetype>(kept.caret, kept.text.size())));
        caption_->setTextCursor(c);
    }
    lastCaption_ = kept;
    fitCaption();
    if (left_) {
        const qsizetype remaining = im::msg::captionLeft(kept.text);
        left_->setVisible(remaining <= kCounterFrom);
        left_->setText(t(QStringLiteral("chat.caption.left"), {{QStringLiteral("n"), QString::number(qMax<qsizetype>(0, remaining))}}));
    }
}

// Tries the line break on a copy of the text first and does nothing if the result is too long. In
// a full caption a plain break is refused, but one that replaces three selected characters fits.
void SendPreview::insertNewline()
{
    QTextCursor cursor = caption_->textCursor();
    QString text = caption_->toPlainText();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    text.replace(from, to - from, QStringLiteral("\n"));
    if (im::msg::runeCount(text) > im::msg::kCaptionRunes)
        return;
    // Inserting through the cursor replaces the selection in the field itself and keeps the undo
    // history, which setPlainText would clear. The resulting textChanged updates the counter and
    // the last accepted value.
    cursor.insertText(QStringLiteral("\n"));
    caption_->setTextCursor(cursor);
}

// Gives Return its meaning in the caption: alone it sends, with Shift, Alt, Control or Meta it
// breaks the line. Returning false lets the field handle the event as usual.
bool SendPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != caption_)
        return ModalDialog::eventFilter(watched, event);
    if (event->type() == QEvent::InputMethod) {
        // A non-empty preedit string means the input method is still composing; the event that
        // commits or cancels it carries an empty one and clears the flag.
        composing_ = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // During composition Return belongs to the input method, for example to accept a candidate,
    // and must not send a half-written caption.
    if (composing_)
        return false;
    // Enter on the number pad carries KeypadModifier, which would otherwise make a plain press
    // look modified and neither send nor break the line.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier)
        sendNow();
    else if (mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
        insertNewline();
    // The key is consumed in every case that gets here, so the field does not add a second line
    // break of its own.
    return true;
}

void SendPreview::removeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return;
    items_.removeAt(index);
    // Removing the last item cancels the preview, since there is nothing left to send.
    if (items_.isEmpty()) {
        reject();
        return;
    }
    rebuild();
}

// Waits for markUp and puts the marked copy's path in place of the original. Indexes out of range,
// other kinds, a missing markUp and a step already waiting end it at once.
QCoro::Task<> SendPreview::editAt(int index)
{
    if (index < 0 || index >= items_.size() || items_[index].kind != SendKind::image || !options_.markUp || busy_)
        co_return;
    QPointer<SendPreview> self(this);
    // A copy is kept because items_ can change during the wait: removeAt does not look at busy_.
    // It serves afterwards to check that the same item is still at this index.
    const SendItem item = items_[index];
    busy_ = true;
    std::optional<QString> marked;
    try {
        auto editing = options_.markUp(item.path);
        marked = co_await std::move(editing);
    } catch (...) {
        // A failed edit counts as a cancelled one, so the picture stays as it was and busy_ is
        // still cleared below.
        marked.reset();
    }
    // The dialog may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    busy_ = false;
    // If A is removed from A, B, C while B is being edited, index 1 now holds C. The comparison
    // fails and the result is dropped instead of overwriting C.
    if (!marked || index >= items_.size() || !(items_[index] == item))
        co_return;
    items_[index] = item.withPath(*marked);
    rebuild();
}

// Does nothing while an edit or a time question is open, so a picture is not sent while its marked
// copy is pending.
void SendPreview::sendNow()
{
    if (items_.isEmpty() || busy_)
        return;
    choice_ = SendChoice{items_, captionText(), std::nullopt};
    closeWith(QVariant::fromValue(*choice_));
}

QCoro::Task<> SendPreview::schedule()
{
    if (items_.isEmpty() || busy_)
        co_return;
    QPointer<SendPreview> self(this);
    busy_ = true;
    // The callable is copied into the coroutine's own frame, so it stays alive through the wait
    // even if the dialog and its options_ are destroyed.
    AskTime ask = options_.askTime ? options_.askTime : AskTime([](QWidget* context) {
        return message::askScheduleTime(context);
    });
    auto asking = ask(this);
    const std::optional<QDateTime> at = co_await std::move(asking);
    if (!self)
        co_return;
    busy_ = false;
    // A time chosen after the preview has closed is ignored, so the dialog is not closed a second
    // time with a new result.
    if (!at || !isVisible())
        co_return;
    // Items and caption are read after the wait, so changes made while the time was being chosen
    // are included.
    choice_ = SendChoice{items_, captionText(), at};
    closeWith(QVariant::fromValue(*choice_));
}

// An empty list returns nothing without opening a dialog. The list and options are taken by value,
// so a suspended call does not depend on the caller's variables.
QCoro::Task<std::optional<SendChoice>> showSendPreview(QWidget* context, QList<SendItem> items, SendPreviewOptions options)
{
    if (items.isEmpty())
        co_return std::nullopt;
    auto* dialog = new SendPreview(context, std::move(items), std::move(options));
    auto running = dialog->run();
    const std::optional<QVariant> result = co_await std::move(running);
    // Cancelling leaves no result, and a value of another type is treated the same way, so callers
    // have just one "not sent" case to handle.
    if (!result || !result->canConvert<SendChoice>())
        co_return std::nullopt;
    co_return result->value<SendChoice>();
}

namespace {

// A text field dialog with the same caption limit as the preview: the seed is cut to the limit,
// and later edits are checked against last_, the last accepted value.
class CaptionEditor : public TextFieldDialog {
public:
    CaptionEditor(QWidget* parent, const QString& caption)
        : TextFieldDialog(parent, {.name = QStringLiteral("captionEditor"),
                                   .title = t(QStringLiteral("chat.caption.editTitle")),
                                   .fieldName = QStringLiteral("caption-edit-input"),
                                   .placeholder = t(QStringLiteral("chat.caption.placeholder")),
                                   .minLines = 1,
                                   .maxLines = 6,
                                   .seed = im::msg::firstRunes(caption, im::msg::kCaptionRunes),
                                   .cancelName = QStringLiteral("caption-edit-cancel"),
                                   .confirmLabel = t(QStringLiteral("common.save")),
                                   .confirmName = QStringLiteral("caption-edit-save")})
    {
        // last_ is read back from the field before the handler is connected, so the first edit is
        // compared with the text really shown.
        const QString seed = field()->toPlainText();
        last_ = {seed, seed.size()};
        connect(field(), &QPlainTextEdit::textChanged, this, [this] {
            QPlainTextEdit* f = field();
            const im::msg::EditValue next{f->toPlainText(), f->textCursor().position()};
            const im::msg::EditValue kept = im::msg::CaptionLimit{}.formatEditUpdate(last_, next);
            if (kept != next) {
                // Blocks the field's own signal while the accepted text is written back, which
                // would otherwise call this handler again with last_ still old.
                const QSignalBlocker block(f);
                f->setPlainText(kept.text);
                QTextCursor cur = f->textCursor();
                cur.setPosition(int(kept.caret));
                f->setTextCursor(cur);
            }
            last_ = kept;
        });
    }

private:
    im::msg::EditValue last_;
};

} // namespace

QCoro::Task<std::optional<QString>> editCaption(QWidget* context, QString caption)
{
    auto* dialog = new CaptionEditor(context, caption);
    auto running = runTextFieldDialog(dialog);
    co_return co_await std::move(running);
}

// Pictures are handled one after another, so the result keeps the order and length of the input.
// Videos and files are copied as they are, and a turned picture changes only its path.
QCoro::Task<QList<SendItem>> uprightItems(QList<SendItem> items)
{
    QList<SendItem> out;
    out.reserve(items.size());
    for (const SendItem& item : items) {
        if (item.kind != SendKind::image) {
            out << item;
            continue;
        }
        auto turning = media::uprightImage(item.path, [](const QString& ext) { return media::tempPath(ext); });
        const QString path = co_await std::move(turning);
        out << item.withPath(path);
    }
    co_return out;
}

} // namespace kesh::ui::pick

#include "moc_send_preview.cpp"
