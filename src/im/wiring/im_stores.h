#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh {
class Preferences;
}
namespace kesh::channels {
class ChannelBook;
}
namespace kesh::folders {
class Folders;
}
namespace kesh::admins {
class GroupAdmins;
}
namespace kesh::vault {
class VaultStore;
}

namespace kesh::im {

class Im;
class Moments;
class UsLock;
class CircleStore;
class PositionReader;
class BatteryReader;

// The feature stores of the IM service, in one place: the per-account stores
// in Im's slots with their hooks and readers, and the stores that follow the
// signed-in user by themselves (moments, folders, administrators, the couple
// space's lock and circle, the vault).
class ImStores : public QObject {
    Q_OBJECT
public:
    // The process-wide stores to wire and the device; none: the real ones.
    struct Deps {
        channels::ChannelBook* channelBook = nullptr;
        Moments* moments = nullptr;
        folders::Folders* folders = nullptr;
        admins::GroupAdmins* admins = nullptr;
        Preferences* prefs = nullptr;           // none: the session store's
        std::function<qint64()> nowMs;          // none: the system clock
        std::shared_ptr<PositionReader> position;
        std::shared_ptr<BatteryReader> battery;
        std::function<QCoro::Task<QString>(QByteArray, std::function<void(double)>)> upload; // none: the notes' file upload, from the private folder
        std::function<QCoro::Task<QByteArray>(QString)> download;   // none: from the default server
    };

    // Fills im's store slots and hooks. The instance must not outlive im.
    ImStores(Im& im, Deps deps, QObject* parent = nullptr);
    ~ImStores() override;

    // The application's instance (installStores); throws before it exists.
    static ImStores& I();

    UsLock& usLock() const { return *usLock_; }
    CircleStore& circle() const { return *circle_; }
    // The vault of the signed-in account; a new one, locked, for every account.
    vault::VaultStore& vault() const { return *vault_; }

signals:
    // A new vault replaced the previous account's.
    void vaultChanged();

private:
    void installAccountStores();
    void installReaders();
    void followUser();
    void accountLeft();
    void userChanged(const std::optional<QString>& userID);
    void newVault();

    Im& im_;
    Deps deps_;
    std::unique_ptr<UsLock> usLock_;
    std::unique_ptr<CircleStore> circle_;
    std::unique_ptr<vault::VaultStore> vault_;
    std::optional<QString> user_;
};

// The application's wiring over Im::I(), kept for the process; once.
void installStores();

// The couple space's process-wide lock and circle (ImStores::I()'s).
UsLock& usLock();
CircleStore& circle();
// Whether the couple space is active, from the tab layout and the lock.
bool usActive();

} // namespace kesh::im
