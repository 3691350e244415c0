/*
 * Declares a sign-in page built around three pieces of state: an optional picked mode, an optional
 * server step and a busy flag. The work runs in coroutines, while the accessors expose that state
 * and the input fields to callers.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "src/api/auth_api.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kesh::ui {

class AuthHeader;
class CodeField;
class PrimaryButton;

// Signs a user in by password, one-time code or QR code, with the server's
// second step on the same page.
class AuthPage : public QWidget {
    Q_OBJECT
public:
    enum class Mode { code, password, qr };

    AuthPage(std::optional<QString> reason, bool addAccount = false, QString prefilled = {},
             QWidget* parent = nullptr);

    QCoro::Task<> submit();
    QCoro::Task<> qrDone(api::AuthResult result, QString account);

    Mode mode() const;
    bool busy() const { return busy_; }
    const std::optional<api::LoginStep>& step() const { return step_; }
    QLineEdit* accountField() const { return account_; }
    QLineEdit* passwordField() const { return password_; }
    // CodeField is merely forward-declared in this header, so code that reaches into it has to
    // live in a source file.
    QLineEdit* codeField() const;
    QLineEdit* secondField() const;

private:
    QCoro::Task<> run(QString identifier, QString password, QString ticket, QString verifyCode);
    QCoro::Task<QString> sendLoginCode();
    void setMode(Mode mode);
    void setBusy(bool busy);
    void setStep(std::optional<api::LoginStep> step);
    void rebuild();
    bool codeOffered() const;

    bool addAccount_;
    // May be empty, while mode() returns a plain Mode, so an empty value has to be handled
    // wherever this is read directly.
    std::optional<Mode> picked_;
    std::optional<api::LoginStep> step_;
    bool busy_ = false;

    QLineEdit* account_ = nullptr;
    QLineEdit* password_ = nullptr;
    CodeField* code_ = nullptr;
    QPushButton* forgot_ = nullptr;
    QWidget* first_ = nullptr;
    QWidget* codeGap_ = nullptr;
    QWidget* qrHolder_ = nullptr;
    // QPointer turns null by itself once the widget is deleted, so test it before use; the raw
    // pointers around it give no such signal.
    QPointer<QWidget> qr_;
    QWidget* second_ = nullptr;
    QLabel* stepLine_ = nullptr;
    QWidget* secondSlot_ = nullptr;
    QPointer<QWidget> secondInput_;
    QPushButton* back_ = nullptr;
    PrimaryButton* login_ = nullptr;
    QPushButton* modeButtons_[3] = {};
    QPushButton* register_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace kesh::ui
