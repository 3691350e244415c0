/*
 * Declares the sign-up page, whose state is a chosen method, an area code and a busy flag; a
 * private rebuild() brings the widgets in step with them.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "src/ui/auth/auth_elements.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kesh::ui {


// Creates an account by e-mail, phone or user name and signs it in.
class RegisterPage : public QWidget {
    Q_OBJECT
public:
    explicit RegisterPage(QWidget* parent = nullptr);

    // Returns at once while an earlier submission runs. Invalid input ends in a toast.
    QCoro::Task<> submit();
    // The method in effect: the chosen one while enabled, else the first enabled one.
    QString method() const;
    // Also discards a code already typed.
    void choose(const QString& method);
    bool busy() const { return busy_; }
    bool needCode() const;

    QLineEdit* emailField() const { return email_; }
    PhoneField* phoneField() const { return phone_; }
    QLineEdit* usernameField() const { return username_; }
    // Null while no code is needed.
    QLineEdit* codeField() const;
    CodeField* codeBox() const { return code_; }
    QLineEdit* nicknameField() const { return nickname_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* inviteField() const { return invite_; }

private:
    QCoro::Task<QString> sendCode();
    void rebuild();

    // May name a disabled method; method() gives the one in effect.
    QString chosen_ = QStringLiteral("email");
    QString areaCode_ = QStringLiteral("+86");
    bool busy_ = false;
    // The method at the last rebuild(), kept to notice a change.
    QString shownMethod_;

    QLabel* closed_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* methods_ = nullptr;
    QLabel* sub_ = nullptr;
    QLineEdit* email_ = nullptr;
    PhoneField* phone_ = nullptr;
    QWidget* usernameRow_ = nullptr;
    QLineEdit* username_ = nullptr;
    QWidget* codeSlot_ = nullptr;
    QPointer<CodeField> code_;
    // Code text saved when the field is withdrawn but the method stays.
    QString codeCarry_;
    QLineEdit* nickname_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* invite_ = nullptr;
    PrimaryButton* submit_ = nullptr;
};

} // namespace kesh::ui
