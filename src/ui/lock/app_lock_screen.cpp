/*
 * Draws the full-window lock screen and runs its two ways out: entering the passcode, or
 * confirming that it was forgotten. Both views sit in one scrolling column and setForgetting()
 * switches between them. submit() passes the field's text to the lock service and shows an error
 * unless the answer is right; forgetNow() runs the action given to the constructor. The screen
 * does not close itself: AppLockGate removes it once the lock opens or nobody is signed in. For
 * that reason the coroutines avoid the members after an await unless the screen is known to be
 * alive.
 */
#include "src/ui/lock/app_lock_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/lock/app_lock.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/lock/lock_icons.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/guard.h"

namespace kesh::ui {

namespace {

// A large title kept to one line: its type shrinks to fit the column, and only
// a text too long even at the smallest size wraps (never a phrase cut short
// because the column is narrow).
class FitTitle : public QLabel {
public:
    // The search in resizeEvent() runs from this size down to kMinPixels.
    static constexpr int kPixels = type::kHeadline;
    static constexpr int kMinPixels = type::kLabel;

    FitTitle(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        QFont f = font();
        f.setPixelSize(kPixels);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setAlignment(Qt::AlignCenter);
        // With the Ignored policy and a minimum width of 0, the layout may make the label narrower
        // than its text. Otherwise the title would hold the column open and there would be nothing
        // to shrink for.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        QFont f = font();
        int pixels = kPixels;
        // Starts from the largest size on each resize, so the title grows back when the column
        // widens. At a width of 200, a text that measures 210 at one size and 199 at the next
        // smaller one takes the smaller.
        for (; pixels > kMinPixels; --pixels) {
            f.setPixelSize(pixels);
            if (QFontMetrics(f).horizontalAdvance(text()) <= width())
                break;
        }
        f.setPixelSize(pixels);
        // The loop can end at kMinPixels without having measured that size, so the text is
        // measured once more to decide on wrapping.
        const bool wrap = QFontMetrics(f).horizontalAdvance(text()) > width();
        // Font and wrapping are set just when they differ, because either setter asks for a new
        // layout, which can lead back into this event.
        if (f != font())
            setFont(f);
        if (wrap != wordWrap())
            setWordWrap(wrap);
    }
};

QPushButton* filledButton(const QString& label, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setObjectName(name);
    b->setProperty("kind", "filled");
    b->setFixedHeight(50);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // setStyleSheet() replaces the whole sheet, so a caller that sets its own must repeat the
    // radius and the font size, as the confirm button does.
    b->setStyleSheet(QStringLiteral("border-radius: 12px; ") + type::css(type::kLarge));
    return b;
}

} // namespace

AppLockScreen::AppLockScreen(im::AppLock& lock, ForgetAction forget, QWidget* parent)
    : QWidget(parent), lock_(lock), forget_(std::move(forget))
{
    setObjectName(QStringLiteral("app-lock-screen"));
    // Opaque in the page colour (paintEvent), taking every pointer event.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoMousePropagation);
    const Tg& c = tg(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area, its viewport and the canvas all stay unfilled, so the colour painted by
    // paintEvent() shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* canvas = new QWidget(scroll);
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(canvas);
    // The side margins take 24 + 24 = 48, so the column stops growing once the canvas is kMaxWidth
    // + 48 wide. In a low window the scroll area scrolls the column.
    column->setMaximumWidth(kMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(column, 1, Qt::AlignVCenter);
    scroll->setWidget(canvas);
    canvas->setAutoFillBackground(false);  // setWidget turned it on
    outer->addWidget(scroll);

    // Unlock view.
    unlockView_ = new QWidget(column);
    unlockView_->setObjectName(QStringLiteral("unlock-view"));
    auto* u = new QVBoxLayout(unlockView_);
    u->setContentsMargins(0, 0, 0, 0);
    u->setSpacing(0);
    u->addWidget(new LockMark(72, unlockView_), 0, Qt::AlignHCenter);
    u->addSpacing(20);
    u->addWidget(new FitTitle(t(QStringLiteral("appLock.prompt")), unlockView_));
    u->addSpacing(24);
    field_ = authField(t(QStringLiteral("appLock.prompt")), QStringLiteral("passcode"), true, unlockView_);
    // The title above already shows the same prompt, so the empty field does not repeat it.
    field_->setPlaceholderText(QString());
    field_->setAlignment(Qt::AlignCenter);
    u->addWidget(field_);
    error_ = new QLabel(unlockView_);
    error_->setObjectName(QStringLiteral("lock-error"));
    // The height is fixed, so the button below does not move when an error appears or goes.
    error_->setFixedHeight(kErrorHeight);
    error_->setAlignment(Qt::AlignCenter);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(c.negative.name()));
    u->addWidget(error_);
    unlock_ = filledButton(t(QStringLiteral("appLock.unlock")), QStringLiteral("unlock"), unlockView_);
    u->addWidget(unlock_);
    u->addSpacing(8);
    auto* forgot = authTextButton(t(QStringLiteral("appLock.forgot")), QStringLiteral("forgot"), unlockView_);
    u->addWidget(forgot, 0, Qt::AlignHCenter);
    col->addWidget(unlockView_);

    // Forget view.
    forgetView_ = new QWidget(column);
    forgetView_->setObjectName(QStringLiteral("forget-view"));
    auto* f = new QVBoxLayout(forgetView_);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(0);
    f->addWidget(new FitTitle(t(QStringLiteral("appLock.forgot")), forgetView_));
    f->addSpacing(16);
    auto* body = new QLabel(t(QStringLiteral("appLock.forgotBody")), forgetView_);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    f->addWidget(body);
    f->addSpacing(28);
    auto* confirm = filledButton(t(QStringLiteral("appLock.forgotConfirm")), QStringLiteral("forgot-confirm"), forgetView_);
    confirm->setStyleSheet(QStringLiteral("border-radius: 12px; font-size: %2px; background: %1; color: white;")
                               .arg(c.negative.name())
                               .arg(type::kLarge));
    f->addWidget(confirm);
    f->addSpacing(8);
    auto* cancel = authTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("forgot-cancel"), forgetView_);
    f->addWidget(cancel, 0, Qt::AlignHCenter);
    col->addWidget(forgetView_);
    // The screen opens on the unlock view; from here on setForgetting() keeps just one of the two
    // visible.
    forgetView_->hide();

    // Any change of the text removes the old error, including the clear() in submit(), which
    // therefore has to come before showError().
    connect(field_, &QLineEdit::textChanged, this, [this] { showError(QString()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(unlock_, &QPushButton::clicked, this, [this] { submit(); });
    connect(forgot, &QPushButton::clicked, this, [this] { setForgetting(true); });
    connect(cancel, &QPushButton::clicked, this, [this] { setForgetting(false); });
    connect(confirm, &QPushButton::clicked, this, [this] { forgetNow(); });
}

QString AppLockScreen::errorText() const { return error_->text(); }

void AppLockScreen::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // In the forget view the field is hidden, so the focus is left alone.
    if (!forgetting_)
        field_->setFocus();
}

void AppLockScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // WA_OpaquePaintEvent promises Qt that every pixel is painted here, so the whole rectangle
    // must be filled.
    p.fillRect(rect(), tg(this).paper);
}

void AppLockScreen::setForgetting(bool on)
{
    forgetting_ = on;
    unlockView_->setVisible(!on);
    forgetView_->setVisible(on);
    if (!on)
        field_->setFocus();
}

void AppLockScreen::setBusy(bool on)
{
    busy_ = on;
    // Just the button is disabled. The field still takes Enter, which submit() turns away by its
    // busy_ test.
    unlock_->setEnabled(!on);
}

void AppLockScreen::showError(const QString& text) { error_->setText(text); }

QCoro::Task<> AppLockScreen::submit()
{
    // An empty field does not reach the lock service, so it is not tried as a passcode.
    if (field_->text().isEmpty() || busy_)
        co_return;
    setBusy(true);
    auto guard = ViewGuard(this);
    int answer = -1;
    QString failure;
    try {
        auto attempt = lock_.tryPassword(field_->text());
        answer = co_await std::move(attempt);
    } catch (const std::exception& e) {
        // Kept apart from answer, which is still -1 at this point: failure is looked at first, so
        // an exception is not reported as a wrong passcode.
        failure = errText(e);
    }
    // Right: the lock is off and the gate takes this screen away.
    if (failure.isEmpty() && answer == 0)
        co_return;
    // The guard is tested first, because isVisible() may be called just on a screen that still
    // exists.
    if (!guard || !isVisible())
        co_return;
    // Clearing a filled field emits textChanged, which wipes the error label; done after
    // showError(), it would remove the new message at once.
    field_->clear();
    setBusy(false);
    if (!failure.isEmpty())
        showError(failure);
    else if (answer < 0)
        showError(t(QStringLiteral("appLock.wrong")));
    else
        showError(t(QStringLiteral("appLock.wait"), {{QStringLiteral("n"), QString::number(answer)}}));
    // The focus returns to the emptied field, ready for the next try.
    field_->setFocus();
}

QCoro::Task<> AppLockScreen::forgetNow()
{
    // The screen goes away as soon as nobody is signed in: copy the action.
    ForgetAction forget = forget_;
    // Calling an empty std::function would throw, so without an action the button does nothing.
    if (!forget)
        co_return;
    try {
        // From here on just locals are used. They live in the coroutine frame, so the action can
        // finish after the screen has been deleted.
        auto run = forget();
        co_await std::move(run);
    } catch (const std::exception& e) {
        // A failure goes to the log alone, because the screen and its error label may be gone by
        // now.
        qWarning("App lock: signing out failed: %s", e.what());
    }
}

} // namespace kesh::ui

#include "moc_app_lock_screen.cpp"
