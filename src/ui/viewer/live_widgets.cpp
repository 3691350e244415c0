/*
 * Draws and drives the live-location widgets of a chat: the invitation card, the banner, the small
 * pin, and the pin drawing they share. The card keeps its inputs and replaces its whole content on
 * a rebuild, which runs at construction, on new messages and when the share store signals a
 * change. Clicks leave through the callbacks given at construction. The banner works its text out
 * again at each paint, so a timer that only repaints keeps it current. liveCall runs one
 * operation, reports the outcome and then refreshes the store.
 */
#include "src/ui/viewer/live_widgets.h"

#include "src/i18n/i18n.h"
#include "src/im/live/live_card.h"
#include "src/im/live/live_shares.h"
#include "src/im/live/live_texts.h"
#include "src/im/live/live_tip.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

#include <QDateTime>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kesh::ui::viewer {

namespace {

// The QPointer turns null once the widget is deleted, and the first test keeps that null from
// reaching Navigator. liveCall asks this after its wait, when the widget may no longer exist.
bool stillShown(const QPointer<QWidget>& w)
{
    return w && Navigator::isStillShown(w.data());
}

// Word wrap gives the label a height that depends on its width; the card's height calculation and
// LiveActionLine both build on that.
QLabel* textLabel(const QString& text, int px, bool bold, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(px);
    if (bold)
        f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

// A round badge with the location mark, coloured or greyed.
class MarkBadge : public QWidget {
public:
    MarkBadge(bool greyed, QWidget* parent) : QWidget(parent), greyed_(greyed) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tg& c = tg(this);
        const QColor base = greyed_ ? c.textMuted : c.accent;
        p.setPen(Qt::NoPen);
        p.setBrush(base);
        p.drawEllipse(rect());
        // The 18 by 22 box sits centred in the 40 by 40 badge: 11 + 18 + 11 across and 9 + 22 + 9
        // down. The mark's colour is derived from the disc's, so greying the badge changes both.
        paintLocationMark(p, QRectF(11, 9, 18, 22), onColor(base));
    }

private:
    bool greyed_;
};

// The card's action line: an optional note and buttons. The buttons stand
// beside the note when both fit on one line (pushed to its end), else below
// it; a button that does not fit beside the one before goes to the next line.
// The note wraps, so nothing is cut at narrow widths or in long languages.
// The line starts at its indent unless a button needs the whole width.
class LiveActionLine : public QWidget {
public:
    static constexpr int kSpacing = 8;

    explicit LiveActionLine(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Only takes the label over; arrange gives it a place on the next resize. There is room for
    // one note.
    void setNote(QLabel* note)
    {
        note->setParent(this);
        note->setWordWrap(true);
        note_ = note;
    }
    void addButton(QPushButton* button)
    {
        button->setParent(this);
        buttons_ << button;
    }
    void setIndent(int indent) { indent_ = indent; }

    // Layouts ask this before heightForWidth. Without it a line whose buttons wrap would get the
    // height of its one-row size hint.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return arrange(w, false); }
    // The preferred width holds the unwrapped note, all buttons and the indent in one row. A 60
    // wide note, an 80 wide button and an indent of 52 give 60 + 8 + 80 + 52 = 200.
    QSize sizeHint() const override
    {
        int w = note_ ? noteWidth() : 0;
        for (const QPushButton* b : buttons_)
            w += (w > 0 ? kSpacing : 0) + b->sizeHint().width();
        w += indent_;
        return {w, arrange(w, false)};
    }
    // The widest button sets the minimum, since the buttons can stack. The indent is left out
    // because arrange drops it when that button would not fit beside it.
    QSize minimumSizeHint() const override
    {
        int w = 0;
        for (const QPushButton* b : buttons_)
            w = std::max(w, b->sizeHint().width());
        return {w, arrange(std::max(w, 1), false)};
    }

protected:
    // This is the one place where the parts are moved; the other callers of arrange only measure.
    // Sharing the code keeps the promised height and the real placing equal.
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        arrange(width(), true);
    }

private:
    // Width of the text on a single line: the oversized rectangle leaves no reason to break it.
    // The extra pixel guards against rounding that would wrap the last word. Needs note_ to be
    // set.
    int noteWidth() const
    {
        return note_->fontMetrics().boundingRect(QRect(0, 0, 100000, 1000), Qt::AlignLeft, note_->text()).width() + 1;
    }

    // Lays the parts out for the full width (placing them when asked); the height taken.
    int arrange(int full, bool place) const
    {
        int widest = 0;
        for (const QPushButton* b : buttons_)
            widest = std::max(widest, b->sizeHint().width());
        // One button wider than the space right of the indent moves the whole line, note included,
        // to the left edge. A full width of 272 with indent 52 leaves 220, so a 230 wide button
        // sets left to 0.
        const int left = widest <= full - indent_ ? indent_ : 0;
        const int w = full - left;
        struct Part {
            QWidget* widget;
            int width;
            int height;
        };
        QList<QList<Part>> lines{{}};
        int x = 0;
        const int natural = note_ ? noteWidth() : 0;
        int buttonsWidth = 0;
        for (const QPushButton* b : buttons_)
            buttonsWidth += (buttonsWidth > 0 ? kSpacing : 0) + b->sizeHint().width();
        // With w = 220 and buttons of 80 and 90 the buttons take 178. A 30 wide note fits (30 + 8
        // + 178 = 216) and is stretched to 34, which pushes the buttons to the end. A 40 wide note
        // needs 226, so it gets a line of its own.
        const bool beside = note_ && natural + kSpacing + buttonsWidth <= w;
        if (note_) {
            const int nw = beside ? w - kSpacing - buttonsWidth : w;
            lines.last() << Part{note_, nw, note_->heightForWidth(nw)};
            // A note alone on its line sets x to w, so the first button fails the fit test below
            // and starts the next line.
            x = beside ? nw + kSpacing : w;
        }
        for (QPushButton* b : buttons_) {
            const QSize hint = b->sizeHint();
            const int bw = std::min(hint.width(), w);
            // A button that comes first on its line stays there whatever its width, so no empty
            // line is added ahead of it.
            if (!lines.last().isEmpty() && x + bw > w) {
                lines << QList<Part>{};
                x = 0;
            }
            lines.last() << Part{b, bw, hint.height()};
            x += bw + kSpacing;
        }
        int y = 0;
        for (const QList<Part>& line : lines) {
            if (line.isEmpty())
                continue;
            int height = 0;
            for (const Part& part : line)
                height = std::max(height, part.height);
            if (place) {
                int at = left;
                for (const Part& part : line) {
                    // Parts are centred on the tallest of their line: an 18 high note beside a 28
                    // high button starts 5 lower.
                    part.widget->setGeometry(at, y + (height - part.height) / 2, part.width, part.height);
                    at += part.width + kSpacing;
                }
            }
            y += height + kSpacing;
        }
        // Takes off the gap added after the last line: heights 18 and 28 give 62 - 8 = 54. With no
        // parts y is still 0, and the max stops the result from being -8.
        return std::max(0, y - kSpacing);
    }

    QLabel* note_ = nullptr;
    QList<QPushButton*> buttons_;
    int indent_ = 0;
};

} // namespace

void paintLocationMark(QPainter& p, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = box.width(), h = box.height();
    // The radius is bound by half the width and by 0.38 of the height, so the head stays a circle
    // and room is left for the tip. A box of 18 by 22 gives min(9, 8.36) = 8.36.
    const double r = std::min(w / 2, h * 0.38);
    const QPointF centre(box.center().x(), box.top() + r);
    QPainterPath pin;
    pin.moveTo(box.center().x(), box.bottom());
    // The outline starts at the tip, curves up to the left side of the head, runs clockwise over
    // the top (180 degrees, sweep -180) and curves back down from the right side to the tip.
    pin.cubicTo(centre.x() - r * 0.55, box.bottom() - h * 0.25, centre.x() - r, centre.y() + r * 0.55, centre.x() - r,
                centre.y());
    pin.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 180, -180);
    pin.cubicTo(centre.x() + r, centre.y() + r * 0.55, centre.x() + r * 0.55, box.bottom() - h * 0.25,
                box.center().x(), box.bottom());
    pin.addEllipse(centre, r * 0.4, r * 0.4);
    // With the odd-even rule the inner circle lies inside two outlines and so stays unpainted.
    // That makes the hole show whatever is behind the mark.
    pin.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(pin);
    p.restore();
}

QCoro::Task<bool> liveCall(QWidget* context, kesh::im::LiveShares* shares, std::function<QCoro::Task<>()> action,
                           std::optional<QString> ok)
{
    // Both objects can be deleted while the action is awaited, so from here on they are reached
    // only through these guarded pointers.
    QPointer<QWidget> screen(context);
    QPointer<kesh::im::LiveShares> store(shares);
    bool done = false;
    // The failure is kept as text and dealt with after the handlers, because co_await is not
    // allowed inside a catch block and the refresh has to follow in either case.
    std::optional<QString> failure;
    try {
        auto running = action();
        co_await std::move(running);
        done = true;
    } catch (const std::exception& e) {
        failure = errText(e);
    } catch (...) {
        failure = errText(std::current_exception());
    }
    // A success without an ok text is silent.
    if (done && ok && stillShown(screen))
        toast(screen.data(), *ok);
    if (failure && stillShown(screen))
        toast(screen.data(), *failure);
    if (store) {
        auto refreshing = store->refresh();
        co_await std::move(refreshing);
    }
    co_return done;
}

// ---- LiveInviteCard ----

LiveInviteCard::LiveInviteCard(openim::Message message, std::optional<QString> me, kesh::im::LiveShares* shares,
                               QList<openim::Message> messages, QString peerName, OpAction onOp, OpenAction onOpen,
                               QWidget* parent)
    : QFrame(parent), message_(std::move(message)), me_(std::move(me)), shares_(shares), messages_(std::move(messages)),
      peerName_(std::move(peerName)), onOp_(std::move(onOp)), onOpen_(std::move(onOpen))
{
    setObjectName(QStringLiteral("live-card"));
    setMaximumWidth(kMaxWidth);
    // The row gives the height the card asks for its width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Without a store there is nothing to listen to, and rebuild leaves the card without content.
    // The connection ends with the card, its receiver.
    if (shares_)
        connect(shares_, &kesh::im::LiveShares::changed, this, &LiveInviteCard::rebuild);
    rebuild();
}

// The card's state is worked out from these messages together with the store, so a new list can
// change the buttons and needs a full rebuild.
void LiveInviteCard::setMessages(QList<openim::Message> messages)
{
    messages_ = std::move(messages);
    rebuild();
}

QPushButton* LiveInviteCard::actionButton(const QString& label, const QString& key, bool filled)
{
    auto* b = new QPushButton(label, content_);
    b->setObjectName(key);
    b->setCursor(Qt::PointingHandCursor);
    const Tg& c = tg(this);
    // The filled button has 5px padding and no border, the outlined one 4px plus a 1px border, so
    // both come out equally high when they stand side by side.
    b->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                                             " padding: 5px 14px; font-weight: 600; }")
                                  .arg(c.accent.name(), c.onAccent.name())
                            : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                             " border-radius: 14px; padding: 4px 14px; }")
                                  .arg(c.textPrimary.name(), c.hairline.name()));
    return b;
}

void LiveInviteCard::rebuild()
{
    // A rebuild may run inside a click of the old content: it goes later.
    if (content_) {
        content_->hide();
        // The old content lives on until the event loop deletes it. Clearing its children's object
        // names keeps a lookup for a name such as live-accept from finding the old button instead
        // of the new one.
        for (QWidget* w : content_->findChildren<QWidget*>())
            w->setObjectName(QString());
        layout()->removeWidget(content_);
        content_->deleteLater();
        content_ = nullptr;
    }
    faded_ = false;
    // Qt deletes the installed effect here, so a card that was faded starts at full strength
    // again.
    setGraphicsEffect(nullptr);
    const auto tip = kesh::im::liveTipOf(message_);
    // A message that carries no live tip, or a missing store, leaves an empty frame; content_
    // stays null, which the next rebuild allows for.
    if (!tip || !shares_) {
        update();
        return;
    }
    content_ = new QWidget(this);
    // At its own height for the width, on top of whatever more the row gives.
    static_cast<QVBoxLayout*>(layout())->addWidget(content_, 0, Qt::AlignTop);
    const Tg& c = tg(this);
    const QString me = me_.value_or(QString());
    // What label means depends on kind: the note's text for withdraw and done, the button's text
    // for sharing. The ask case does not use it.
    const auto [kind, label] = kesh::im::liveCardState(message_, me, *shares_, messages_);
    const bool done = kind == kesh::im::LiveCardKind::done;

    // The badge beside the title and duration; the action line below them,
    // under the texts where it fits there, else across the whole card.
    auto* lines = new QVBoxLayout(content_);
    lines->setContentsMargins(14, 12, 14, 12);
    lines->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    lines->addLayout(row);
    auto* badge = new MarkBadge(done, content_);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    row->addLayout(column, 1);

    // The own id must be known: an empty one would otherwise match a message without a sender,
    // empty against empty.
    const bool mine = !me.isEmpty() && message_.sendID.value_or(QString()) == me;
    const QString nickname = message_.senderNickname.value_or(QString());
    const QString name = !nickname.isEmpty() ? nickname : peerName_;
    auto* title = textLabel(mine ? t(QStringLiteral("live.card.titleMe"))
                                 : t(QStringLiteral("live.card.titleOther"), {{QStringLiteral("name"), name}}),
                            15, true, content_);
    title->setObjectName(QStringLiteral("live-card-title"));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(c.textPrimary.name()));
    column->addWidget(title);
    auto* duration = textLabel(
        t(QStringLiteral("live.card.duration"), {{QStringLiteral("time"), kesh::im::durationText(tip->minutes)}}), 13,
        false, content_);
    duration->setObjectName(QStringLiteral("live-card-duration"));
    duration->setStyleSheet(QStringLiteral("color: %1;").arg(c.textSecondary.name()));
    column->addWidget(duration);

    const QString share = tip->share;
    auto* actions = new LiveActionLine(content_);
    // Badge 40 plus row spacing 12 gives 52, which lines the actions up with the title and
    // duration.
    actions->setIndent(badge->width() + row->spacing());
    // The handler runs long after rebuild has returned, so it holds its own copies of the share id
    // and the word.
    auto op = [this, share](const QString& word) {
        return [this, share, word] {
            if (onOp_)
                onOp_(share, word);
        };
    };
    auto note = [&](const QString& text) {
        auto* l = textLabel(text, 13, false, content_);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(c.textSecondary.name()));
        actions->setNote(l);
        return l;
    };
    switch (kind) {
    case kesh::im::LiveCardKind::ask: {
        auto* accept = actionButton(t(QStringLiteral("live.accept")), QStringLiteral("live-accept"), true);
        auto* decline = actionButton(t(QStringLiteral("live.decline")), QStringLiteral("live-decline"), false);
        connect(accept, &QPushButton::clicked, this, op(QStringLiteral("accept")));
        connect(decline, &QPushButton::clicked, this, op(QStringLiteral("decline")));
        actions->addButton(accept);
        actions->addButton(decline);
        break;
    }
    case kesh::im::LiveCardKind::withdraw: {
        note(label);
        auto* cancel = actionButton(t(QStringLiteral("live.cancel")), QStringLiteral("live-cancel"), false);
        connect(cancel, &QPushButton::clicked, this, op(QStringLiteral("cancel")));
        actions->addButton(cancel);
        break;
    }
    case kesh::im::LiveCardKind::sharing: {
        auto* open = actionButton(label, QStringLiteral("live-open"), true);
        connect(open, &QPushButton::clicked, this, [this, share] {
            if (onOpen_)
                onOpen_(share);
        });
        actions->addButton(open);
        break;
    }
    case kesh::im::LiveCardKind::done:
        note(label)->setObjectName(QStringLiteral("live-over"));
        break;
    case kesh::im::LiveCardKind::loading:
        break;
    }
    if (kind != kesh::im::LiveCardKind::loading) {
        lines->addWidget(actions);
    } else {
        // While loading, only the title and duration show. The line is a child of content_ but in
        // no layout, so if kept it would lie unplaced in the corner.
        delete actions;
    }
    if (done) {
        faded_ = true;
        // The effect covers the card and its children, so the frame fades along with the texts.
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.6);
        setGraphicsEffect(effect);
    }
    // A child made under an already visible parent stays hidden until it is shown. The
    // updateGeometry call then makes the row ask for the new height.
    content_->show();
    updateGeometry();
    update();
}

// A row of 360 measures the card at its limit of 300, a row of 260 at 260.
int LiveInviteCard::placedHeight(int rowWidth)
{
    // The list's style sheet and fonts change the parts' sizes once they apply.
    ensurePolished();
    return heightForWidth(std::min(kMaxWidth, rowWidth));
}

QSize LiveInviteCard::sizeHint() const
{
    const int w = kMaxWidth;
    const int h = layout()->hasHeightForWidth() ? layout()->heightForWidth(w) : layout()->sizeHint().height();
    return {w, h};
}

bool LiveInviteCard::hasHeightForWidth() const
{
    return layout()->hasHeightForWidth();
}

int LiveInviteCard::heightForWidth(int w) const
{
    return layout()->heightForWidth(w);
}

void LiveInviteCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& c = tg(this);
    p.setPen(QPen(c.hairline, 1));
    p.setBrush(c.paper);
    // The half-pixel inset centres the 1px outline on whole pixels and keeps it inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void LiveInviteCard::changeEvent(QEvent* e)
{
    QFrame::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        update();
}

// ---- LiveBanner ----

LiveBanner::LiveBanner(kesh::api::LiveShare share, std::function<void()> onTap, QWidget* parent, Clock clock)
    : QWidget(parent), share_(std::move(share)), onTap_(std::move(onTap)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
    setObjectName(QStringLiteral("live-banner"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    replan();
}

void LiveBanner::setShare(kesh::api::LiveShare share)
{
    share_ = std::move(share);
    replan();
    update();
}

void LiveBanner::replan()
{
    // Starting a running timer only restarts its interval, so setShare can call this every time.
    if (share_.until)
        timer_.start();
    else
        timer_.stop();
}

QString LiveBanner::text() const
{
    // clock_ is not empty here: the constructor puts in the system time in milliseconds when it is
    // given none.
    return kesh::im::bannerText(share_, clock_());
}

QSize LiveBanner::sizeHint() const
{
    return {320, 40};
}

void LiveBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = tg(this).accent;
    QColor back = colour;
    back.setAlphaF(0.12);
    p.fillRect(rect(), back);
    paintLocationMark(p, QRectF(14, height() / 2.0 - 9, 14, 18), colour);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(colour);
    // The text runs from 38, right of the mark, to 30 before the right edge, where the chevron
    // starts 2 further on. A width of 320 leaves 252 for the text; anything longer is elided.
    const QRect textBox(38, 0, width() - 38 - 30, height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, textBox.width()));
    QFont cf = f;
    cf.setPixelSize(20);
    p.setFont(cf);
    p.drawText(QRect(width() - 28, 0, 18, height()), Qt::AlignCenter, QStringLiteral("›"));
}

void LiveBanner::mouseReleaseEvent(QMouseEvent* e)
{
    // The release must still be inside the strip, so dragging off it before letting go cancels the
    // tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
        onTap_();
}

// Return, Enter and Space act like a click for keyboard users. Other keys go to the base class,
// which lets the parent have them.
void LiveBanner::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && onTap_)
        onTap_();
    else
        QWidget::keyPressEvent(e);
}

// ---- LivePin ----

LivePin::LivePin(int size, QWidget* parent) : QWidget(parent), size_(size)
{
    setObjectName(QStringLiteral("live-pin"));
    setFixedSize(size, size);
    setAccessibleName(t(QStringLiteral("live.sharingNow")));
    setToolTip(accessibleName());
}

void LivePin::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The mark is narrower than it is high: size 15 gives a width of 11.7, with 1.65 free on each
    // side.
    const double w = size_ * 0.78;
    paintLocationMark(p, QRectF((size_ - w) / 2, 0, w, size_), tg(this).accent);
}

} // namespace kesh::ui::viewer

#include "moc_live_widgets.cpp"
