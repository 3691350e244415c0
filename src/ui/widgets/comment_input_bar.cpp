/*
 * Implements the comment composer, whose state follows a text document owned by the caller. Edits
 * to the document reach changed(), which enforces the length limit, tells the send button whether
 * it is ready and refits the field's height. An event filter on the field handles focus, resizing,
 * Escape and Enter, and both Enter and a click on the button end in sendIfReady(). The outline of
 * the box and the disc of the button fade through animated values between 0 and 1 that their paint
 * methods read.
 */
#include "src/ui/widgets/comment_input_bar.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/avatar.h"

namespace kesh::ui {

namespace {
// Holds the source in a function-local static, so it exists whenever it is first asked for; until
// one is set it is empty and the bar uses a blank identity.
std::function<CommentInputBar::Identity()>& identitySource()
{
    static std::function<CommentInputBar::Identity()> s;
    return s;
}
constexpr int kFieldFont = 15;
} // namespace

// The rounded box around the field; its outline follows the field's focus.
class InputBox : public QWidget {
public:
    explicit InputBox(QWidget* parent) : QWidget(parent)
    {
        anim_.setDuration(150);
        anim_.setEasingCurve(QEasingCurve::OutCubic);
        connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            focus_ = v.toDouble();
            update();
        });
    }
    void setFocused(bool on)
    {
        // Starts from the value now shown, so a focus change halfway through a fade turns it round
        // without a jump.
        anim_.stop();
        anim_.setStartValue(focus_);
        anim_.setEndValue(on ? 1.0 : 0.0);
        anim_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tg& c = tg(this);
        // The outline grows from 0.5 to 1.5 pixels with focus, and its colour switches at the
        // halfway point.
        const double w = 0.5 + focus_;
        QColor edge = focus_ > 0.5 ? c.accent : c.hairline;
        p.setPen(QPen(edge, w));
        p.setBrush(c.sunken);
        // Inset by half the pen width, because a stroke is centred on its path and its outer half
        // would otherwise be cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        p.drawRoundedRect(r, 20, 20);
    }

private:
    double focus_ = 0;
    QVariantAnimation anim_;
};

SendButton::SendButton(QWidget* parent) : QAbstractButton(parent), spinner_(new QTimer(this))
{
    setObjectName(QStringLiteral("sendButton"));
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    setToolTip(t(QStringLiteral("common.send")));
    anim_.setDuration(150);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        fill_ = v.toDouble();
        update();
    });
    spinner_->setInterval(16);
    connect(spinner_, &QTimer::timeout, this, [this] {
        // 8 degrees every 16 ms: 45 steps, or about 0.72 seconds, for a full turn.
        spin_ = (spin_ + 8) % 360;
        update();
    });
}

void SendButton::setReady(bool ready)
{
    // changed() calls this on each edit; without the early return typing would keep restarting the
    // fade.
    if (ready == ready_)
        return;
    ready_ = ready;
    anim_.stop();
    anim_.setStartValue(fill_);
    anim_.setEndValue(ready ? 1.0 : 0.0);
    anim_.start();
}

void SendButton::setBusy(bool busy)
{
    busy_ = busy;
    if (busy)
        spinner_->start();
    else
        spinner_->stop();
    update();
}

void SendButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& c = tg(this);
    QColor fill = c.accent;
    // The fade is in the alpha: at 0 there is no disc, at 1 it is solid accent.
    fill.setAlphaF(float(fill_));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(rect());
    const QPointF mid = QRectF(rect()).center();
    if (busy_) {
        p.setPen(QPen(c.textMuted, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the negative start
        // makes the three-quarter ring turn clockwise.
        p.drawArc(QRectF(mid.x() - 8, mid.y() - 8, 16, 16), -spin_ * 16, 270 * 16);
        return;
    }
    // A paper plane, 20 pixels.
    QPainterPath plane;
    // Offsets from the centre; the point at (2, 0) cuts the notch between the two wings.
    plane.moveTo(mid + QPointF(-9, -8));
    plane.lineTo(mid + QPointF(10, 0));
    plane.lineTo(mid + QPointF(-9, 8));
    plane.lineTo(mid + QPointF(-6.5, 1.2));
    plane.lineTo(mid + QPointF(2, 0));
    plane.lineTo(mid + QPointF(-6.5, -1.2));
    plane.closeSubpath();
    p.setBrush(ready_ ? c.onAccent : c.textMuted);
    p.drawPath(plane);
}

void CommentInputBar::setIdentitySource(std::function<Identity()> source) { identitySource() = std::move(source); }

CommentInputBar::CommentInputBar(QTextDocument* document, const QString& hint, std::function<void()> onSend,
                                 QWidget* parent)
    : QWidget(parent), document_(document), onSend_(std::move(onSend))
{
    setObjectName(QStringLiteral("commentInputBar"));
    // Asked once for each bar, so a later change of identity does not reach a bar already built.
    const Identity me = identitySource() ? identitySource()() : Identity{};
    avatar_ = new Avatar(me.userID, me.name, me.face, 32, this);
    box_ = new InputBox(this);
    field_ = new QPlainTextEdit(box_);
    field_->setObjectName(QStringLiteral("commentField"));
    // QPlainTextEdit refuses a document with another kind of layout, so this has to come before
    // setDocument().
    if (!document_->documentLayout() || !qobject_cast<QPlainTextDocumentLayout*>(document_->documentLayout()))
        document_->setDocumentLayout(new QPlainTextDocumentLayout(document_));
    field_->setDocument(document_);
    field_->setPlaceholderText(hint);
    field_->setFrameShape(QFrame::NoFrame);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; color: %1; }")
                              .arg(tg(parent).textPrimary.name()));
    QPalette pal = field_->palette();
    pal.setColor(QPalette::PlaceholderText, tg(parent).textMuted);
    field_->setPalette(pal);
    QFont f = field_->font();
    f.setPixelSize(kFieldFont);
    field_->setFont(f);
    // fitHeightTo() adds up line heights only, so a document margin would take space it does not
    // count.
    field_->document()->setDocumentMargin(0);
    field_->installEventFilter(this);
    auto* boxLay = new QHBoxLayout(box_);
    boxLay->setContentsMargins(14, 9, 10, 9);
    boxLay->addWidget(field_);
    send_ = new SendButton(this);
    connect(send_, &QAbstractButton::clicked, this, &CommentInputBar::sendIfReady);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    // Bottom alignment keeps the avatar and the button level with the last line as the field
    // grows.
    row->addWidget(avatar_, 0, Qt::AlignBottom);
    row->addWidget(box_, 1, Qt::AlignBottom);
    row->addWidget(send_, 0, Qt::AlignBottom);
    connect(document_, &QTextDocument::contentsChanged, this, &CommentInputBar::changed);
    // A document that goes before the bar leaves the field with an empty one of its own.
    connect(document_, &QObject::destroyed, this, [this] {
        document_ = new QTextDocument(this);
        document_->setDocumentLayout(new QPlainTextDocumentLayout(document_));
        field_->setDocument(document_);
    });
    connect(document_->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &CommentInputBar::fitHeight);
    // The document may already hold text, so readiness and height are worked out before the first
    // edit.
    changed();
}

CommentInputBar::~CommentInputBar() = default;

// Text already too long is cut at once through changed(); nullopt lifts the limit.
void CommentInputBar::setMaxLength(std::optional<int> max)
{
    maxLength_ = max;
    changed();
}

void CommentInputBar::setBusy(bool busy)
{
    // Set before changed(), which reads it through isReady() and so turns the send button unready
    // while busy.
    busy_ = busy;
    field_->setEnabled(!busy);
    send_->setBusy(busy);
    changed();
}

void CommentInputBar::setOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }

bool CommentInputBar::isReady() const { return !busy_ && !document_->toPlainText().trimmed().isEmpty(); }

void CommentInputBar::changed()
{
    // characterCount() includes the closing paragraph separator, hence the 1: "hello" counts 6.
    // With a limit of 3, positions 3 to 5 are removed and "hel" stays. The removal emits
    // contentsChanged and so runs changed() again, which does the rest; that is why this call just
    // returns.
    if (maxLength_ && document_->characterCount() - 1 > *maxLength_) {
        QTextCursor cur(document_);
        cur.setPosition(*maxLength_);
        cur.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cur.removeSelectedText();
        return;
    }
    send_->setReady(isReady());
    fitHeight();
}

void CommentInputBar::fitHeight() { fitHeightTo(field_->width()); }

void CommentInputBar::fitHeightTo(int fieldWidth)
{
    // 1 to 4 lines, then the field scrolls.
    const int lines = fieldLineCount(field_, fieldWidth, 4);
    const QFontMetricsF fm(field_->font());
    // Rounded up so that the last line is not clipped: 2 lines of 17.25 make 34.5, then 35, plus 4
    // gives 39. The resize this causes comes back through the event filter, but with the same
    // width it yields the same height and settles.
    field_->setFixedHeight(int(std::ceil(fm.lineSpacing() * lines)) + 4);
}

// Wraps each paragraph in a temporary QTextLayout, so the count can be made for a width the field
// does not have yet and leaves the document's own layout alone.
int fieldLineCount(const QPlainTextEdit* field, int fieldWidth, int maxLines)
{
    const QTextDocument* document = field->document();
    const qreal width = qMax(1, fieldWidth - 2 * field->frameWidth() - 4);
    int lines = 0;
    // Stops once maxLines is reached, so a long text is not laid out to its end. Paragraphs of 3
    // and 2 lines with a maximum of 4 add up to 5, which the bound below brings back to 4.
    for (QTextBlock b = document->begin(); b.isValid() && lines < maxLines; b = b.next()) {
        QTextLayout layout(b.text(), field->font());
        QTextOption option = document->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int blockLines = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++blockLines;
        }
        layout.endLayout();
        // A blank paragraph still takes up a line.
        lines += qMax(1, blockLines);
    }
    return qBound(1, lines, maxLines);
}

void CommentInputBar::sendIfReady()
{
    // Checked again here because the button stays clickable when it is not ready, and Enter
    // arrives without passing through it.
    if (isReady() && onSend_)
        onSend_();
}

bool CommentInputBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != field_)
        return false;
    // Uses the width in the event, then falls through to the key test and returns false, so the
    // field still handles its own resize.
    if (event->type() == QEvent::Resize)
        fitHeightTo(static_cast<QResizeEvent*>(event)->size().width());
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        box_->setFocused(event->type() == QEvent::FocusIn);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
        // Without a cancel handler, Escape passes on to the field.
        if (key->isAutoRepeat() || !onCancel_)
            return false;
        onCancel_();
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Shift+Enter goes through to the field and starts a new line.
        if (key->modifiers() & Qt::ShiftModifier)
            return false;
        // A held key sends once. The repeats are swallowed all the same, as is Enter with nothing
        // to send, so neither adds a line break.
        if (!key->isAutoRepeat())
            sendIfReady();
        return true;
    }
    return false;
}

void CommentInputBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Tg& c = tg(this);
    p.fillRect(rect(), c.paper);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.hairline, 0.5));
    // The 0.5 pen centred at 0.25 fills the top half pixel.
    p.drawLine(QPointF(0, 0.25), QPointF(width(), 0.25));
}

} // namespace kesh::ui

#include "moc_comment_input_bar.cpp"
