#pragma once

#include <QJsonObject>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/util/account.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kesh::ui {

class CodeField;
class PhoneField;
class PrimaryButton;

// Binds a sign-in e-mail address or phone number to the account, or changes
// the bound one, proven by the password and, when the configuration asks, a
// code sent to the new address. Closes with the updated identity.
class ContactEditPage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        // Sends a code for the body; gives where it went ("" when no code is needed).
        std::function<QCoro::Task<QString>(QJsonObject body)> sendCode; // none: the business API
        std::function<QCoro::Task<MyIdentity>(QJsonObject body)> change; // none: the business API
    };

    // phone: the phone number, else the e-mail address; value: the bound one shown, "" when none.
    ContactEditPage(bool phone, QString value, QWidget* parent = nullptr);
    ContactEditPage(bool phone, QString value, Deps deps, QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    bool needCode() const;
    // The request body as it would be sent now (without the code).
    QJsonObject body() const;

    QCoro::Task<> save();

private:
    // Texts that depend on the kind.
    enum class Stem { change, bind, foot, enterNew, needNew, changed };
    QString text(Stem stem) const;
    QString newValue() const;
    QCoro::Task<QString> sendCode();
    void syncCodeField();
    void setBusy(bool on);

    const bool phone_;
    const QString value_;
    Deps deps_;
    bool busy_ = false;
    QString areaCode_ = QStringLiteral("+86");
    QVBoxLayout* form_ = nullptr;
    QLineEdit* email_ = nullptr;
    PhoneField* phoneField_ = nullptr;
    QLineEdit* password_ = nullptr;
    QWidget* passwordRow_ = nullptr;
    CodeField* code_ = nullptr;
    PrimaryButton* save_ = nullptr;
};

} // namespace kesh::ui
