#pragma once

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/api/account/account_records.h"
#include "src/ui/auth/device_platform.h"

class QScrollArea;
class QVBoxLayout;

namespace kesh::ui {

// When a device last signed in, by local calendar days: "today HH:mm",
// "n days ago" up to six days, then the date as year/month/day.
QString deviceLastLoginText(const std::optional<QDateTime>& lastLogin, const QDateTime& now);

// The devices the account is signed in on: this device first, then the
// others, each of which can be signed out, one at a time or all at once.
class DevicesPage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        // Each empty one falls back to the business API and the session store.
        std::function<QCoro::Task<QList<api::DeviceInfo>>(QString current)> devices;
        std::function<QCoro::Task<>(QString deviceID, QString current)> logout;
        std::function<QCoro::Task<>(QString current)> logoutOthers;
        std::function<QString()> deviceID;
        std::function<QDateTime()> now;
    };

    explicit DevicesPage(QWidget* parent = nullptr);
    explicit DevicesPage(Deps deps, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    const QList<api::DeviceInfo>& devices() const { return devices_; }
    QCoro::Task<> load();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void rebuild();
    QCoro::Task<> signOut(api::DeviceInfo device);
    QCoro::Task<> signOutOthers();

    Deps deps_;
    QList<api::DeviceInfo> devices_;
    bool loading_ = true;
    QWidget* spinner_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace kesh::ui
