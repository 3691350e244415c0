#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class QLineEdit;

namespace kesh::ui {

class PrimaryButton;

// Changes the account password, then signs this device out so that the user
// signs in again with the new one.
class ChangePasswordPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinLength = 6;
    static constexpr int kSignOutDelayMs = 1500;

    explicit ChangePasswordPage(QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    QCoro::Task<> save();

private:
    void setBusy(bool on);

    QLineEdit* current_ = nullptr;
    QLineEdit* fresh_ = nullptr;
    QLineEdit* again_ = nullptr;
    PrimaryButton* save_ = nullptr;
    bool busy_ = false;
};

} // namespace kesh::ui
