/*
 * Supplies the building blocks of the sign-in pages: a scrolling frame, a header, a button with a
 * busy state, a one-time code field and plain line edits and text buttons. PrimaryButton and
 * CodeButton keep their state in a few members and turn it into label and enabled state in
 * refresh(), so a change of state must be followed by that call. CodeButton runs its owner's send
 * action as a coroutine, then a one-second timer counts down until it can be pressed again.
 */
#include "src/ui/auth/auth_elements.h"

#include <QAction>
#include <QApplication>
#include <QProxyStyle>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "src/api/auth_api.h"
#include "src/app_paths.h"
#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace {

// The application icon: the shipped picture, else the name's initial on the accent.
class AppIcon : public QWidget {
public:
    explicit AppIcon(QWidget* parent) : QWidget(parent) { setFixedSize(96, 96); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The clip rounds the corners of the picture; the fallback fills the same path.
        QPainterPath clip;
        clip.addRoundedRect(rect(), 28, 28);
        p.setClipPath(clip);
        const QPixmap icon(app::bundleAsset(QStringLiteral("assets/icon.png")));
        if (!icon.isNull()) {
            p.drawPixmap(rect(), icon);
            return;
        }
        const auto& c = tg(this);
        p.fillPath(clip, c.accent);
        QFont f = font();
        f.setPixelSize(48);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(c.onAccent);
        p.drawText(rect(), Qt::AlignCenter, t(QStringLiteral("common.appName")).left(1));
    }
};

// Masked fields show "•" whatever the platform style's mask character.
class DotStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // 0x2022 is the Unicode code point of the bullet; other hints go to the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One style serves all masked fields, since QWidget::setStyle() does not take ownership. qApp
// deletes it, the QPointer then reads null, and a later application object gets a new one.
QStyle* dotStyle()
{
    static QPointer<DotStyle> style;
    if (!style) {
        style = new DotStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

AuthScaffold::AuthScaffold(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Without a title header_ stays null, and setBarAction() does nothing.
    if (!title.isEmpty()) {
        header_ = new PageHeader(title, this);
        header_->setObjectName(QStringLiteral("title-bar"));
        outer->addWidget(header_);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* canvas = new QWidget(scroll);
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(canvas);
    column->setMaximumWidth(kMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    body_ = new QVBoxLayout(column);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(8);
    // The column takes the width first, up to its 420; the two stretches share the rest. In a
    // canvas 1000 wide the margins leave 952, so about 266 falls on each side.
    centre->addStretch(0);
    centre->addWidget(column, 1, Qt::AlignTop);
    centre->addStretch(0);
    scroll->setWidget(canvas);
    // The page's own background shows through the scroller.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which switches the canvas's background fill on.
    canvas->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
}

void AuthScaffold::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (focusedOnce_)
        return;
    // Set before the timer fires, so hiding and showing the page again does not move the focus.
    focusedOnce_ = true;
    // After the page's own first-show work, which may hide or fill fields.
    QTimer::singleShot(0, this, [this] {
        // A line edit of this page that already has the focus keeps it; focus on a button or
        // outside the page does not count.
        const QWidget* now = QApplication::focusWidget();
        if (now && isAncestorOf(now) && qobject_cast<const QLineEdit*>(now))
            return;
        // The search follows the order in which children were added, not their place on screen.
        // Fields inside a hidden form fail isVisible() and are passed over.
        for (QLineEdit* field : findChildren<QLineEdit*>()) {
            if (field->isVisible() && field->isEnabled() && !field->isReadOnly()) {
                field->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    });
}

void AuthScaffold::setBarAction(QWidget* action)
{
    if (!header_)
        return;
    // deleteLater() lets an action be replaced from within its own click handler.
    if (barAction_)
        barAction_->deleteLater();
    barAction_ = action;
    header_->addAction(action);
}

AuthHeader::AuthHeader(const QString& title, const QString& subtitle, bool showIcon, QWidget* parent) : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (showIcon) {
        col->addWidget(new AppIcon(this), 0, Qt::AlignHCenter);
        col->addSpacing(20);
    }
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("header-title"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setFont(type::font(title_->font(), type::kDisplay, QFont::DemiBold));
    col->addWidget(title_);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("header-subtitle"));
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    // The top margin belongs to the label itself, so the gap goes away when setTexts() hides an
    // empty subtitle.
    subtitle_->setStyleSheet(QStringLiteral("color: %1; margin-top: 8px;").arg(tg(parent ? parent : this).textSecondary.name()));
    col->addWidget(subtitle_);
    setTexts(title, subtitle);
}

void AuthHeader::setTexts(const QString& title, const QString& subtitle)
{
    title_->setText(title);
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

// An empty action is allowed and leaves the button disabled for good, because action_ is set only
// here.
PrimaryButton::PrimaryButton(const QString& label, std::function<void()> action, QWidget* parent)
    : QPushButton(label, parent), label_(label), action_(std::move(action))
{
    setProperty("kind", "filled");
    setFixedHeight(50);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("border-radius: 12px; ") + type::css(type::kLarge));
    spin_ = new QTimer(this);
    spin_->setInterval(16);
    connect(spin_, &QTimer::timeout, this, [this] {
        // 12 degrees every 16 ms makes 30 steps a turn, about half a second.
        angle_ = (angle_ + 12) % 360;
        update();
    });
    connect(this, &QPushButton::clicked, this, [this] {
        if (!busy_ && action_)
            action_();
    });
    refresh();
}

void PrimaryButton::setBusy(bool busy)
{
    busy_ = busy;
    refresh();
}

// Brings enabled state, label and timer in line with busy_. A button that is busy but not yet
// visible does not start the timer; its first paint does.
void PrimaryButton::refresh()
{
    setEnabled(!busy_ && bool(action_));
    setText(busy_ ? QString() : label_);
    if (busy_ && isVisible())
        spin_->start();
    else
        spin_->stop();
    update();
}

void PrimaryButton::paintEvent(QPaintEvent* e)
{
    // The label is empty while busy, so the base class draws only the button's body under the
    // ring.
    QPushButton::paintEvent(e);
    if (!busy_)
        return;
    if (!spin_->isActive())
        spin_->start();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 2.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // A ring 22 across in the middle: on a button 200 by 50 it starts at 89, 14.
    const QRectF ring(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22);
    // drawArc() counts in sixteenths of a degree, anticlockwise. The minus makes the ring turn
    // clockwise, and 270 * 16 leaves a quarter of it open.
    p.drawArc(ring, -angle_ * 16, 270 * 16);
}

// startCounting is for a code that has already gone out: the button then opens on the countdown
// instead of offering to send.
CodeButton::CodeButton(SendCodeAction send, bool startCounting, QWidget* parent)
    : QPushButton(parent), send_(std::move(send))
{
    setObjectName(QStringLiteral("code-button"));
    setProperty("kind", "text");
    // The returned task is dropped; a QCoro task starts at once and runs on without its handle.
    connect(this, &QPushButton::clicked, this, [this] { click(); });
    if (startCounting)
        countdown();
    refresh();
}

void CodeButton::refresh()
{
    // The countdown wins over sending_, which is still true when click() calls countdown(), so the
    // label goes straight from sending to the seconds.
    if (seconds_ >= 1)
        setText(t(QStringLiteral("components.codeButton.seconds"), {{QStringLiteral("n"), seconds_}}));
    else
        setText(t(sending_ ? QStringLiteral("components.codeButton.sending") : QStringLiteral("components.codeButton.get")));
    setEnabled(seconds_ < 1 && !sending_);
}

// Sends once, reports the outcome in a toast and starts the countdown only on success; after a
// failure the button can be pressed again at once. Calls made while sending or counting return
// without doing anything.
QCoro::Task<> CodeButton::click()
{
    if (seconds_ >= 1 || sending_ || !send_)
        co_return;
    // The button may be destroyed while the request is out, so the guard is tested after the wait
    // before any member is touched.
    ViewGuard guard(this);
    sending_ = true;
    refresh();
    try {
        auto sending = send_();
        const QString to = co_await std::move(sending);
        if (!guard)
            co_return;
        toast(this, to.isEmpty() ? t(QStringLiteral("components.codeButton.sentGeneric"))
                                 : t(QStringLiteral("components.codeButton.sentTo"), {{QStringLiteral("to"), to}}));
        countdown();
    } catch (const api::ApiException& e) {
        // Three kinds of failure: the server's answer, the page's own check with its text shown
        // unchanged, and anything else with a general message.
        if (guard)
            toast(this, errText(e));
    } catch (const AuthStateError& e) {
        if (guard)
            toast(this, e.text());
    } catch (...) {
        if (guard)
            toast(this, t(QStringLiteral("components.codeButton.failed")));
    }
    if (!guard)
        co_return;
    sending_ = false;
    refresh();
}

void CodeButton::countdown()
{
    seconds_ = kSeconds;
    // Drops a timer still running, so that two never count the same seconds; deleting null does
    // nothing.
    delete timer_;
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &CodeButton::tick);
    timer_->start();
    refresh();
}

void CodeButton::tick()
{
    if (seconds_ > 0)
        --seconds_;
    // At 1 the tick brings the count to 0, ends the timer and enables the button. deleteLater() is
    // needed because this runs inside the timer's own signal.
    if (seconds_ <= 0 && timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
    refresh();
}

CodeField::CodeField(SendCodeAction send, bool startCounting, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    edit_ = authField(t(QStringLiteral("register.code")), QString(), false, this);
    // A longer paste is cut to six characters. The digits hint below only steers on-screen
    // keyboards; letters are still accepted.
    edit_->setMaxLength(6);
    edit_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    button_ = new CodeButton(std::move(send), startCounting, this);
    row->addWidget(edit_, 1);
    row->addWidget(button_);
}

// The label serves as placeholder and accessible name, as there is no separate label widget. The
// second argument becomes the object name and is not shown.
QLineEdit* authField(const QString& label, const QString& name, bool masked, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setPlaceholderText(label);
    e->setAccessibleName(label);
    if (!name.isEmpty())
        e->setObjectName(name);
    e->setMinimumHeight(44);
    if (masked) {
        e->setEchoMode(QLineEdit::Password);
        e->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        e->setStyle(dotStyle());
    } else {
        e->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    }
    return e;
}

QWidget* withEye(QLineEdit* field)
{
    auto* eye = field->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye->setObjectName(QStringLiteral("eye"));
    eye->setText(t(QStringLiteral("login.showPassword")));
    eye->setCheckable(true);
    // Derives icon, tooltip and echo mode from the checked state together, so they cannot
    // disagree. Both ellipses centre on 16, 16 of the 32-pixel picture; the slash appears while
    // the text is in clear.
    auto paint = [eye, field] {
        const bool shown = eye->isChecked();
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(tg(field).textSecondary, 2.4));
        p.drawEllipse(QRectF(4, 10, 24, 12));
        p.drawEllipse(QRectF(13, 13, 6, 6));
        if (shown)
            p.drawLine(6, 26, 26, 6);
        eye->setIcon(QIcon(pm));
        eye->setToolTip(t(shown ? QStringLiteral("login.hidePassword") : QStringLiteral("login.showPassword")));
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    };
    QObject::connect(eye, &QAction::toggled, field, paint);
    // toggled has not fired yet, so this first call supplies the icon and masks the field.
    paint();
    return field;
}

QPushButton* authTextButton(const QString& label, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setProperty("kind", "text");
    b->setCursor(Qt::PointingHandCursor);
    if (!name.isEmpty())
        b->setObjectName(name);
    return b;
}

} // namespace kesh::ui

#include "moc_auth_elements.cpp"
