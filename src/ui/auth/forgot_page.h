#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class QLineEdit;
class QPushButton;

namespace kesh::ui {

class AuthHeader;
class CodeField;
class PrimaryButton;

// Sets a new password proven by a one-time code; the user then signs in anew.
class ForgotPage : public QWidget {
    Q_OBJECT
public:
    explicit ForgotPage(QString account, QWidget* parent = nullptr);

    QCoro::Task<> submit();
    bool busy() const { return busy_; }
    QLineEdit* accountField() const { return account_; }
    QLineEdit* codeField() const;
    QLineEdit* passwordField() const { return password_; }

private:
    QCoro::Task<QString> send();
    void rebuild();
    void close();

    bool busy_ = false;
    AuthHeader* header_ = nullptr;
    QWidget* form_ = nullptr;
    QLineEdit* account_ = nullptr;
    CodeField* code_ = nullptr;
    QLineEdit* password_ = nullptr;
    PrimaryButton* reset_ = nullptr;
};

} // namespace kesh::ui
