#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/account/account_records.h"

class QVBoxLayout;

namespace kesh::ui {

class PrimaryButton;

// The signed-in side of a QR sign-in: reports the scan of the code, shows which
// device asks from where, then confirms or refuses it.
class QrConfirmPage : public QWidget {
    Q_OBJECT
public:
    // devicesPage makes the page that takes this one's place once the sign-in
    // is confirmed; without it the page just closes.
    explicit QrConfirmPage(QString token, std::function<QWidget*()> devicesPage = {}, QWidget* parent = nullptr);

    const std::optional<api::QrScanned>& scanned() const { return scanned_; }
    QString error() const { return error_; }
    bool busy() const { return busy_; }

    QCoro::Task<> confirm();
    QCoro::Task<> cancel();

private:
    QCoro::Task<> report();
    void rebuild();
    void setBusy(bool on);

    QString token_;
    std::function<QWidget*()> devicesPage_;
    std::optional<api::QrScanned> scanned_;
    QString error_;
    bool busy_ = false;
    QWidget* state_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    PrimaryButton* confirmButton_ = nullptr;
    QWidget* cancelButton_ = nullptr;
};

} // namespace kesh::ui
