/*
 * Shows live location sharing in a chat: an invitation card, a banner, a pin and the location mark
 * they have in common. LiveInviteCard builds its content anew whenever the shares signal a change
 * or a new message list is set, and hands clicks to its callbacks. LiveBanner works out its text
 * at each paint, with a timer repainting it while its share has an end. liveCall() runs an
 * asynchronous action, tells the user how it went and then refreshes the shares.
 */
#include "src/ui/chat/live_widgets.h"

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

namespace kesh::ui::chat {

namespace {

// A widget destroyed in the meantime leaves the QPointer null, which counts as not shown.
bool stillShown(const QPointer<QWidget>& w)
{
    return w && Navigator::isStillShown(w.data());
}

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
        // The 18 x 22 box at (11, 9) is centred in the 40 x 40 badge: 11 + 18 + 11 across and 9 +
        // 22 + 9 down.
        paintLocationMark(p, QRectF(11, 9, 18, 22), onColor(base));
    }

private:
    bool greyed_;
};

} // namespace

void paintLocationMark(QPainter& p, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = box.width(), h = box.height();
    // The head's radius is limited by the width and by the height, which leaves room for the tip.
    // A box of 18 x 22 gives min(9, 8.36) = 8.36, so the head is 16.72 wide, a little narrower
    // than the box.
    const double r = std::min(w / 2, h * 0.38);
    const QPointF centre(box.center().x(), box.top() + r);
    QPainterPath pin;
    pin.moveTo(box.center().x(), box.bottom());
    // The outline starts at the tip, bottom centre, and curves up to the leftmost point of the
    // head.
    pin.cubicTo(centre.x() - r * 0.55, box.bottom() - h * 0.25, centre.x() - r, centre.y() + r * 0.55, centre.x() - r,
                centre.y());
    // Qt counts positive angles counter-clockwise from the right, so 180 starts at the left point
    // and -180 sweeps over the top to the right point. A positive sweep would run through the
    // bottom of the circle.
    pin.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 180, -180);
    pin.cubicTo(centre.x() + r, centre.y() + r * 0.55, centre.x() + r * 0.55, box.bottom() - h * 0.25,
                box.center().x(), box.bottom());
    pin.addEllipse(centre, r * 0.4, r * 0.4);
    // Points in the small circle lie inside two outlines, so the odd-even rule leaves them
    // unpainted and the background shows through the head.
    pin.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(pin);
    p.restore();
}

QCoro::Task<bool> liveCall(QWidget* context, kesh::im::LiveShares* shares, std::function<QCoro::Task<>()> action,
                           std::optional<QString> ok)
{
    // The screen and the shares can both be destroyed while the action is awaited; the guarded
    // pointers let the code below notice it.
    QPointer<QWidget> screen(context);
    QPointer<kesh::im::LiveShares> store(shares);
    bool done = false;
    std::optional<QString> failure;
    try {
        // action is taken by value, so its captures live in this coroutine's frame until the task
        // it started has finished.
        auto running = action();
        co_await std::move(running);
        done = true;
    } catch (const std::exception& e) {
        // The exception ends here: the caller learns of it only as a false result, and the text is
        // kept for the toast below.
        failure = errText(e);
    } catch (...) {
        failure = errText(std::current_exception());
    }
    if (done && ok && stillShown(screen))
        toast(screen.data(), *ok);
    if (failure && stillShown(screen))
        toast(screen.data(), *failure);
    // The refresh follows success and failure alike, also when the screen is no longer shown.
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
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (shares_)
        connect(shares_, &kesh::im::LiveShares::changed, this, &LiveInviteCard::rebuild);
    rebuild();
}

void LiveInviteCard::setMessages(QList<openim::Message> messages)
{
    // The card's state is worked out from these messages too, so a new list needs a rebuild.
    messages_ = std::move(messages);
    rebuild();
}

// Needs content_ to be set: the button becomes its child and is deleted with it. The key serves as
// the object name.
QPushButton* LiveInviteCard::actionButton(const QString& label, const QString& key, bool filled)
{
    auto* b = new QPushButton(label, content_);
    b->setObjectName(key);
    b->setCursor(Qt::PointingHandCursor);
    const Tg& c = tg(this);
    // The outlined style has 4 pixels of vertical padding plus a 1 pixel border, the filled one 5
    // and no border, so both buttons come out equally high.
    b->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                                             " padding: 5px 14px; font-weight: 600; }")
                                  .arg(c.accent.name(), c.onAccent.name())
                            : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                             " border-radius: 14px; padding: 4px 14px; }")
                                  .arg(c.textPrimary.name(), c.hairline.name()));
    return b;
}

// Replaces the content as a whole instead of patching it, which lets the card move between any two
// states. Without a live tip in the message, or without shares, it stays empty.
void LiveInviteCard::rebuild()
{
    // A rebuild may run inside a click of the old content: it goes later.
    if (content_) {
        content_->hide();
        // The old widgets exist until the deferred delete runs. Clearing their names makes a
        // lookup such as "live-accept" find only the new button.
        for (QWidget* w : content_->findChildren<QWidget*>())
            w->setObjectName(QString());
        layout()->removeWidget(content_);
        content_->deleteLater();
        content_ = nullptr;
    }
    faded_ = false;
    // Removing the effect also deletes it, so a card that is no longer done becomes opaque again.
    setGraphicsEffect(nullptr);
    const auto tip = kesh::im::liveTipOf(message_);
    if (!tip || !shares_) {
        update();
        return;
    }
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    const Tg& c = tg(this);
    const QString me = me_.value_or(QString());
    const auto [kind, label] = kesh::im::liveCardState(message_, me, *shares_, messages_);
    const bool done = kind == kesh::im::LiveCardKind::done;

    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new MarkBadge(done, content_), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    row->addLayout(column, 1);

    // An unknown account must not count as the sender: without the first test, an empty me would
    // equal a missing sendID.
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
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The returned handler holds share and word by value, because it runs on a click, long after
    // this call of rebuild() has returned.
    auto op = [this, share](const QString& word) {
        return [this, share, word] {
            if (onOp_)
                onOp_(share, word);
        };
    };
    auto note = [&](const QString& text) {
        auto* l = textLabel(text, 13, false, content_);
        // Undoes the word wrap that textLabel() switches on, keeping the state on one line beside
        // the button.
        l->setWordWrap(false);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(c.textSecondary.name()));
        return l;
    };
    switch (kind) {
    case kesh::im::LiveCardKind::ask: {
        auto* accept = actionButton(t(QStringLiteral("live.accept")), QStringLiteral("live-accept"), true);
        auto* decline = actionButton(t(QStringLiteral("live.decline")), QStringLiteral("live-decline"), false);
        connect(accept, &QPushButton::clicked, this, op(QStringLiteral("accept")));
        connect(decline, &QPushButton::clicked, this, op(QStringLiteral("decline")));
        actions->addWidget(accept);
        actions->addWidget(decline);
        actions->addStretch();
        break;
    }
    case kesh::im::LiveCardKind::withdraw: {
        actions->addWidget(note(label), 1);
        auto* cancel = actionButton(t(QStringLiteral("live.cancel")), QStringLiteral("live-cancel"), false);
        connect(cancel, &QPushButton::clicked, this, op(QStringLiteral("cancel")));
        actions->addWidget(cancel);
        break;
    }
    case kesh::im::LiveCardKind::sharing: {
        auto* open = actionButton(label, QStringLiteral("live-open"), true);
        connect(open, &QPushButton::clicked, this, [this, share] {
            if (onOpen_)
                onOpen_(share);
        });
        actions->addWidget(open);
        actions->addStretch();
        break;
    }
    case kesh::im::LiveCardKind::done: {
        auto* over = note(label);
        over->setObjectName(QStringLiteral("live-over"));
        actions->addWidget(over);
        break;
    }
    case kesh::im::LiveCardKind::loading:
        break;
    }
    // While loading, the card shows just the title and the duration, without an action row.
    if (kind != kesh::im::LiveCardKind::loading) {
        column->addSpacing(4);
        column->addLayout(actions);
    } else {
        // The layout has not been added to a parent, so nothing else would delete it.
        delete actions;
    }
    if (done) {
        faded_ = true;
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.6);
        setGraphicsEffect(effect);
    }
    // A child created after its parent was shown starts hidden, so a rebuild of a visible card has
    // to show it.
    content_->show();
    // The new content may have another height; this makes the surrounding layout ask for the size
    // again.
    updateGeometry();
    update();
}

QSize LiveInviteCard::sizeHint() const
{
    const int w = kMaxWidth;
    // The texts wrap, so the height depends on the width. The hint gives the height at the full
    // kMaxWidth; for a narrower card the layout asks heightForWidth().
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
    // The half-pixel inset centres the 1 pixel pen on whole pixels, which keeps the border sharp
    // and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void LiveInviteCard::changeEvent(QEvent* e)
{
    QFrame::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        update();
}

// ---- LiveBanner ----

LiveBanner::LiveBanner(kesh::social::LiveShare share, std::function<void()> onTap, QWidget* parent, Clock clock)
    : QWidget(parent), share_(std::move(share)), onTap_(std::move(onTap)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
    setObjectName(QStringLiteral("live-banner"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    timer_.setInterval(kRefreshMs);
    // update() is overloaded; qOverload<>() picks the one without arguments.
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    replan();
}

void LiveBanner::setShare(kesh::social::LiveShare share)
{
    share_ = std::move(share);
    // The new share may have an end where the old one had none, or the other way round, so the
    // timer is decided again.
    replan();
    update();
}

// The timer does nothing but repaint, so it runs only for a share with until set. Starting it
// while it runs begins a new full interval.
void LiveBanner::replan()
{
    if (share_.until)
        timer_.start();
    else
        timer_.stop();
}

QString LiveBanner::text() const
{
    // The clock is read at each call and nothing is stored, so a repaint is enough to bring the
    // text up to date.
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
    // The text box starts at 38, after the mark that ends at 28, and stops 30 before the right
    // edge. At a width of 320 it is 252 wide and ends at 290, while the arrow takes 292 to 310.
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
    // A release outside the banner does not count, so a press can be called off by moving the
    // pointer away first.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
        onTap_();
}

void LiveBanner::keyPressEvent(QKeyEvent* e)
{
    // Other keys, and these too when no callback is set, go to the base class, which leaves them
    // for the parent widget.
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
    // The mark is narrower than high and centred across: a size of 20 gives a width of 15.6 with
    // 2.2 free on either side.
    const double w = size_ * 0.78;
    paintLocationMark(p, QRectF((size_ - w) / 2, 0, w, size_), tg(this).accent);
}

} // namespace kesh::ui::chat
