#pragma once

#include <QDBusConnection>
#include <QString>

#include "desktop_services.h"

class QWidget;

namespace kesh::host {

// The badge through the launcher-entry signal that Linux docks and task bars read;
// attention through the window's urgency hint.
class LauncherDock final : public DockTile {
public:
    static constexpr int kInformationalAlertMs = 3000;

    // appUri names the application's desktop entry, as in "application://kesh.desktop".
    LauncherDock(QDBusConnection bus, QString appUri, std::function<QWidget*()> window);

    void setBadgeLabel(const QString& label) override;
    void requestAttention(bool critical) override;

private:
    QDBusConnection bus_;
    QString appUri_;
    std::function<QWidget*()> window_;
};

} // namespace kesh::host
