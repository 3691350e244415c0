#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kesh::im {
class AppLock;
}

namespace kesh::ui {

// The full-window screen over a locked application: the passcode field, or the
// forget view that signs out and drops the lock.
class AppLockScreen : public QWidget {
    Q_OBJECT
public:
    using ForgetAction = std::function<QCoro::Task<>()>;
    static constexpr int kMaxWidth = 320;
    static constexpr int kErrorHeight = 36;

    AppLockScreen(im::AppLock& lock, ForgetAction forget, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QString errorText() const;
    bool busy() const { return busy_; }
    bool forgetting() const { return forgetting_; }

    // Checks the typed passcode (the unlock button and Enter).
    QCoro::Task<> submit();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void setForgetting(bool on);
    void setBusy(bool on);
    void showError(const QString& text);
    QCoro::Task<> forgetNow();

    im::AppLock& lock_;
    ForgetAction forget_;
    QWidget* unlockView_ = nullptr;
    QWidget* forgetView_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* unlock_ = nullptr;
    bool busy_ = false;
    bool forgetting_ = false;
};

} // namespace kesh::ui
