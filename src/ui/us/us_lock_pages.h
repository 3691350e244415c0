#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/im/us/us_lock_state.h"

namespace kesh::im {
class UsLock;
}

namespace kesh::ui::us {

// A PIN input: digits only, at most six, echoed as "•", marked sensitive.
class PinField : public QLineEdit {
    Q_OBJECT
public:
    explicit PinField(QWidget* parent = nullptr);
};

// The display text of a failed PIN call.
QString pinMessage(const im::PinResult& result);

// A dialog with a PIN field: the trimmed text, or nothing when cancelled.
QCoro::Task<std::optional<QString>> askUsPin(QWidget* context, QString title);
// A new PIN typed twice and well formed; nothing (with a toast) otherwise.
QCoro::Task<std::optional<QString>> askNewUsPin(QWidget* context);
// Asks the PIN of a hidden, locked space, unlocks it and shows its tab.
QCoro::Task<> openUsWithPin(QWidget* context, im::UsLock* lock);

// The lock's settings: set or change the PIN, auto-lock, hidden mode, off.
class UsLockSettings : public QWidget {
    Q_OBJECT
public:
    explicit UsLockSettings(im::UsLock* lock, QWidget* parent = nullptr);

private:
    void rebuild();
    QCoro::Task<> setOrChangePin();
    QCoro::Task<> turnOff();
    // Runs a change of the lock's settings; a failure is toasted.
    QCoro::Task<> change(std::function<QCoro::Task<>()> call);

    im::UsLock* lock_;
    QWidget* body_ = nullptr;
};

// Sets a new PIN with the account's login password.
class UsForgotPage : public QWidget {
    Q_OBJECT
public:
    explicit UsForgotPage(im::UsLock* lock, QWidget* parent = nullptr);

private:
    QCoro::Task<> save();

    im::UsLock* lock_;
    QLineEdit* password_;
    PinField* pin_;
    PinField* confirm_;
    QWidget* done_;
    bool saving_ = false;
};

// The couple-space settings of the me tab: the pairs, the history and the lock.
class UsSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit UsSettingsPage(im::UsLock* lock, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    im::UsLock* lock_;
};

// Named hook: the pair history page (not built yet: a toast says so).
std::function<void(QWidget* context)>& openPairHistoryHook();

// Registers "pairPage" and "usSettings".
void installUsPages();

} // namespace kesh::ui::us
