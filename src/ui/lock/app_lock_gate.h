#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/ui/lock/app_lock_screen.h"
#include "src/util/observable.h"

class QStackedLayout;

namespace kesh::im {
class AppLock;
}

namespace kesh::ui {


// Placed around the whole application: while a user is signed in and the lock
// service says locked, the lock screen replaces everything beneath it. The
// application beneath is then hidden (no pointer, focus, shortcuts or
// accessibility), the window's overlay of toasts and banners is hidden, and
// other windows of the application (dialogs, sheets) are hidden and given back
// on unlock; open menus are closed.
class AppLockGate : public QWidget {
    Q_OBJECT
public:
    AppLockGate(im::AppLock& lock, Observable<bool>& signedIn, std::function<QCoro::Task<>()> forget,
                QWidget* child, QWidget* parent = nullptr);
    ~AppLockGate() override;

    bool lockShown() const { return !screen_.isNull(); }
    AppLockScreen* screen() const { return screen_.data(); }
    QWidget* child() const { return child_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;

private:
    void follow();
    void cover();
    void uncover();
    void hideWindow(QWidget* w);

    im::AppLock& lock_;
    Observable<bool>& signedIn_;
    std::function<QCoro::Task<>()> forget_;
    QWidget* child_;
    QStackedLayout* stack_ = nullptr;
    QPointer<AppLockScreen> screen_;
    QList<QPointer<QWidget>> hidden_;
    bool watching_ = false;
};

} // namespace kesh::ui
