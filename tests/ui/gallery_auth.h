#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "src/theme/build_theme.h"

namespace kesh::ui {

// Renders the sign-in pages through save(window, name).
void authPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save);
// Renders the QR sign-in panel's states (called by authPages).
void qrPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save);
// Renders the lock screen and the lock settings page (called by authPages).
void lockPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::ui
