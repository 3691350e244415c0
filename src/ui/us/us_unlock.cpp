/*
 * Builds the page that asks for a PIN and passes it to the lock. Return in the field and the
 * button both start unlock(), which checks the form of the PIN, waits for the lock's answer and
 * shows the outcome in the error label. A further button pushes the page for a forgotten PIN.
 * checking_ covers the time of the wait.
 */
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/us/us_lock.h"
#include "src/im/us/us_lock_state.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/us/us_lock_pages.h"
#include "src/ui/us/us_tab.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::us {

UsUnlock::UsUnlock(im::UsLock* lock, QWidget* parent) : QWidget(parent), lock_(lock)
{
    setObjectName(QStringLiteral("usUnlock"));
    auto* outer = new QVBoxLayout(this);
    // The stretches of 1 above and 2 below leave a third of the spare height above the box.
    outer->addStretch(1);
    auto* box = new QWidget(this);
    box->setMaximumWidth(320);
    auto* col = new QVBoxLayout(box);
    col->setSpacing(12);
    auto* icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("lockIcon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(lineIcon(QStringLiteral("lock"), tg(this).accent, 48).pixmap(48, 48));
    col->addWidget(icon);
    auto* title = new QLabel(t(QStringLiteral("us.lock.enter")), box);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    col->addWidget(title);
    field_ = new PinField(box);
    col->addWidget(field_);
    error_ = new QLabel(box);
    error_->setObjectName(QStringLiteral("error"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).negative.name(QColor::HexArgb)));
    error_->hide();
    col->addWidget(error_);
    button_ = new QPushButton(t(QStringLiteral("us.lock.unlock")), box);
    button_->setObjectName(QStringLiteral("unlock"));
    button_->setProperty("kind", kFilledButton);
    col->addWidget(button_);
    auto* forgot = new QPushButton(t(QStringLiteral("us.lock.forgot")), box);
    forgot->setObjectName(QStringLiteral("forgot"));
    forgot->setProperty("kind", kTextButton);
    col->addWidget(forgot);
    outer->addWidget(box, 0, Qt::AlignHCenter);
    outer->addStretch(2);
    // The task is dropped at once; a QCoro task starts when called and runs on without its handle.
    auto start = [this] {
        auto unlocking = unlock();
        Q_UNUSED(unlocking);
    };
    connect(field_, &QLineEdit::returnPressed, this, start);
    connect(button_, &QPushButton::clicked, this, start);
    connect(forgot, &QPushButton::clicked, this, [this] {
        auto pushing = push(this, new UsForgotPage(lock_));
        Q_UNUSED(pushing);
    });
    field_->setFocus();
}

// isVisible() is also false while a parent is hidden, so an error set on a page that is not shown
// reads as empty here.
QString UsUnlock::error() const
{
    return error_->isVisible() ? error_->text() : QString();
}

QCoro::Task<> UsUnlock::unlock()
{
    const QString pin = field_->text().trimmed();
    auto showError = [this](const QString& text) {
        error_->setText(text);
        error_->setVisible(!text.isEmpty());
    };
    if (checking_ || !im::validUsPin(pin) || !lock_) {
        showError(t(QStringLiteral("us.lock.new")));
        co_return;
    }
    // The page can be destroyed during the wait, so self is tested before any member is touched
    // again.
    QPointer<UsUnlock> self(this);
    // Disabling the button does not stop Return in the field; checking_ does.
    checking_ = true;
    button_->setEnabled(false);
    auto asking = lock_->unlock(pin);
    const im::PinResult result = co_await std::move(asking);
    if (!self)
        co_return;
    // The entry is cleared after success and failure alike, so another try starts from an empty
    // field.
    field_->clear();
    checking_ = false;
    button_->setEnabled(true);
    showError(result.isOk() ? QString() : pinMessage(result));
}

} // namespace kesh::ui::us
