#pragma once

#include <QWidget>

#include <functional>

namespace kesh::ui::home {

// The me tab, over the page registry: entries whose pages another area
// provides open what that area registered (or its stand-in).
QWidget* makeSettingsTab();

// Registers the me tab ("meTab") and its own pages: "privacy", "notifySettings" and
// "nudgeSettings".
void installMePages();

// Registers the page "qrConfirm" (argument "id": the scanned sign-in code),
// whose confirmed sign-in gives its place to the devices page that
// devicesPage makes (by default the account's real devices page).
void installQrConfirmPage(std::function<QWidget*()> devicesPage = {});

} // namespace kesh::ui::home
