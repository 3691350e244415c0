#pragma once

#include "src/api/vault/vault_records.h"
#include "src/im/vault/vault_key_holder.h"
#include "src/im/vault/vault_meta.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh::api {
class BizApi;
}

namespace kesh::vault {

// Fraction of an upload done, from 0 to 1.
using VaultProgress = std::function<void(double)>;

// What the vault asks of the server.
class VaultBackend {
public:
    virtual ~VaultBackend() = default;
    virtual QCoro::Task<std::optional<api::VaultKey>> vaultKey() = 0;
    virtual QCoro::Task<void> setupVault(api::VaultKey key) = 0;
    virtual QCoro::Task<void> changeVaultKey(api::VaultKey key, QString oldWrapped) = 0;
    virtual QCoro::Task<QList<api::VaultItem>> vaultItems() = 0;
    virtual QCoro::Task<api::VaultItem> addVaultItem(QString blob, QString meta, qint64 size, QString thumb) = 0;
    // Uploads sealed bytes as an opaque file, telling onProgress (when set)
    // how far it got; gives its address.
    virtual QCoro::Task<QString> uploadSealed(QByteArray sealed, VaultProgress onProgress) = 0;
    virtual QCoro::Task<QByteArray> downloadSealed(QString address) = 0;
    virtual QCoro::Task<void> deleteVaultItem(QString itemID) = 0;
    // Removes the key record and every item.
    virtual QCoro::Task<void> resetVault() = 0;
};

// The business API as a vault backend; uploads and downloads go through the
// given functions (the application's media upload and download).
class BizVaultBackend : public VaultBackend {
public:
    using Upload = std::function<QCoro::Task<QString>(QByteArray, VaultProgress)>;
    using Download = std::function<QCoro::Task<QByteArray>(QString)>;
    BizVaultBackend(std::function<api::BizApi*()> biz, Upload upload, Download download);

    QCoro::Task<std::optional<api::VaultKey>> vaultKey() override;
    QCoro::Task<void> setupVault(api::VaultKey key) override;
    QCoro::Task<void> changeVaultKey(api::VaultKey key, QString oldWrapped) override;
    QCoro::Task<QList<api::VaultItem>> vaultItems() override;
    QCoro::Task<api::VaultItem> addVaultItem(QString blob, QString meta, qint64 size, QString thumb) override;
    QCoro::Task<QString> uploadSealed(QByteArray sealed, VaultProgress onProgress) override;
    QCoro::Task<QByteArray> downloadSealed(QString address) override;
    QCoro::Task<void> deleteVaultItem(QString itemID) override;
    QCoro::Task<void> resetVault() override;

private:
    api::BizApi& biz() const;
    std::function<api::BizApi*()> biz_;
    Upload upload_;
    Download download_;
};

// A file picked for the vault.
struct VaultUpload {
    QByteArray bytes;
    VaultMeta meta;
    QByteArray thumb; // empty: none
    // How far the file and its thumbnail are uploaded together (optional).
    VaultProgress onProgress;
};

// The file too big for the vault.
class VaultTooLargeException : public AppError {
public:
    VaultTooLargeException();
};

// The user has no vault on the server (none was set up, or it was erased).
// Text "no vault".
class VaultMissingException : public AppError {
public:
    VaultMissingException();
};

// The unlocked vault of the signed-in user. Derivations and seals run on
// worker threads; every step that sends something first checks that no lock
// came in between, and gives up unsent when one did.
class VaultStore : public QObject {
    Q_OBJECT
public:
    explicit VaultStore(std::shared_ptr<VaultBackend> backend, QObject* parent = nullptr);

    bool unlocked() const { return holder_.unlocked(); }
    const VaultKeyHolder& holder() const { return holder_; }

    // Whether the user has a vault on the server.
    QCoro::Task<bool> exists();
    // Makes a new vault key, stores its wrapped form and stays unlocked.
    QCoro::Task<void> setUp(QString passphrase);
    // Opens the stored key with the passphrase (VaultDecryptException when
    // wrong, VaultMissingException when the server holds no vault).
    QCoro::Task<void> unlock(QString passphrase);
    // Re-wraps the unlocked key under a new passphrase once the old one is checked.
    QCoro::Task<void> changePassphrase(QString oldPassphrase, QString newPassphrase);
    // Seals and uploads a file, its thumbnail and metadata, and adds the item.
    QCoro::Task<api::VaultItem> add(VaultUpload upload);
    QCoro::Task<QList<api::VaultItem>> items();
    // The plain bytes of an item's file or thumbnail.
    QCoro::Task<QByteArray> open(QString address);
    // An item's metadata; none when it cannot be read.
    QCoro::Task<std::optional<VaultMeta>> meta(QString sealedMeta);
    // Deletes one item on the server.
    QCoro::Task<void> remove(QString itemID);
    // Erases the vault on the server (its key and every item) and locks.
    QCoro::Task<void> erase();
    // Locks (also on sign-out): running operations stop before sending more.
    void lock();

Q_SIGNALS:
    void lockedChanged(bool unlocked);

private:
    std::shared_ptr<VaultBackend> backend_;
    VaultKeyHolder holder_;
};

} // namespace kesh::vault
