#pragma once

#include <QWidget>

#include <functional>

namespace kesh::ui::home {

// The me tab until its screens exist: who is signed in, and rows to the
// remembered accounts, the account's security and signing out.
class MePage : public QWidget {
    Q_OBJECT
public:
    explicit MePage(QWidget* parent = nullptr);
};

// Registers the page "qrConfirm" (argument "id": the scanned sign-in code),
// whose confirmed sign-in gives its place to the devices page that
// devicesPage makes (by default the account's real devices page).
void installQrConfirmPage(std::function<QWidget*()> devicesPage = {});

} // namespace kesh::ui::home
