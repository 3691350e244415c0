#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/util/account.h"

namespace kesh::im {
class AppLock;
}

namespace kesh::ui {

class MeRow;

// The hub of the signed-in account's security: its sign-in e-mail address
// and phone number, and the ways to the password, two-step verification,
// application lock and device pages.
class AccountSecurityPage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        std::function<QCoro::Task<MyIdentity>()> identity; // none: the business API
        im::AppLock* lock = nullptr;                        // none: the process's lock service
        // Pages of other screens; an empty one hides its row.
        std::function<QWidget*(bool phone, QString current)> contactEditor;
        std::function<QWidget*()> devices;
    };

    explicit AccountSecurityPage(QWidget* parent = nullptr);
    explicit AccountSecurityPage(Deps deps, QWidget* parent = nullptr);

    const std::optional<MyIdentity>& identity() const { return identity_; }
    QCoro::Task<> load();

private:
    void showIdentity();
    void showLock();
    QCoro::Task<> editContact(bool phone);

    Deps deps_;
    std::optional<MyIdentity> identity_;
    MeRow* email_ = nullptr;
    MeRow* phone_ = nullptr;
    MeRow* lockRow_ = nullptr;
};

} // namespace kesh::ui
