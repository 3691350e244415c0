/*
 * Runs the vault's operations as coroutines: records and sealed bytes go through the backend,
 * heavy cryptography goes through onWorker, and the unlocked key lives in holder_. During a
 * co_await the store can be destroyed or locked, so methods that need it afterwards keep a
 * QPointer and check it before touching members. Operations on an unlocked vault take a Hold and
 * call ensureCurrent after waiting; setUp and unlock have no key to hold yet and compare the
 * generation they read at the start.
 */
#include "src/im/vault/vault_store.h"

#include "src/api/vault/vault_client.h"
#include "src/im/vault/vault_worker.h"

#include <QPointer>

#include <algorithm>

namespace kesh::vault {
namespace {

WrappedKey wrappedOf(const api::VaultKey& k)
{
    return {k.salt, k.iter, k.wrapped};
}

api::VaultKey recordOf(const WrappedKey& k)
{
    return {k.salt, k.iter, k.wrapped};
}

// A destroyed store is reported like a locked vault, so callers handle both in one way.
void ensureAlive(const QPointer<VaultStore>& self)
{
    if (!self)
        throw VaultLockedException();
}

} // namespace

VaultMissingException::VaultMissingException() : AppError(404, QStringLiteral("no vault")) {}

VaultTooLargeException::VaultTooLargeException()
    : AppError(413, QStringLiteral("file too large for the vault"))
{
}

BizVaultBackend::BizVaultBackend(std::function<api::BizApi*()> biz, Upload upload, Download download)
    : biz_(std::move(biz)), upload_(std::move(upload)), download_(std::move(download))
{
}

// Asks the callback anew for each request, so no pointer is kept between calls. A missing callback
// or a null result counts as locked.
api::BizApi& BizVaultBackend::biz() const
{
    api::BizApi* b = biz_ ? biz_() : nullptr;
    if (!b)
        throw VaultLockedException();
    return *b;
}

QCoro::Task<std::optional<api::VaultKey>> BizVaultBackend::vaultKey()
{
    co_return co_await biz().vault().vaultKey();
}

QCoro::Task<void> BizVaultBackend::setupVault(api::VaultKey key)
{
    auto task = biz().vault().setupVault(key);
    co_await std::move(task);
}

QCoro::Task<void> BizVaultBackend::changeVaultKey(api::VaultKey key, QString oldWrapped)
{
    auto task = biz().vault().changeVaultKey(key, oldWrapped);
    co_await std::move(task);
}

QCoro::Task<QList<api::VaultItem>> BizVaultBackend::vaultItems()
{
    co_return co_await biz().vault().vaultItems();
}

QCoro::Task<api::VaultItem> BizVaultBackend::addVaultItem(QString blob, QString meta, qint64 size, QString thumb)
{
    auto task = biz().vault().addVaultItem(blob, meta, size, thumb);
    co_return co_await std::move(task);
}

QCoro::Task<QString> BizVaultBackend::uploadSealed(QByteArray sealed, VaultProgress onProgress)
{
    auto task = upload_(std::move(sealed), std::move(onProgress));
    co_return co_await std::move(task);
}

QCoro::Task<QByteArray> BizVaultBackend::downloadSealed(QString address)
{
    auto task = download_(std::move(address));
    co_return co_await std::move(task);
}

QCoro::Task<void> BizVaultBackend::deleteVaultItem(QString itemID)
{
    auto task = biz().vault().deleteVaultItem(itemID);
    co_await std::move(task);
}

QCoro::Task<void> BizVaultBackend::resetVault()
{
    auto task = biz().vault().resetVault();
    co_await std::move(task);
}

VaultStore::VaultStore(std::shared_ptr<VaultBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend))
{
}

QCoro::Task<bool> VaultStore::exists()
{
    // The local copy keeps the backend alive if the store is destroyed while the coroutine waits;
    // the other methods do the same.
    auto backend = backend_;
    const auto key = co_await backend->vaultKey();
    co_return key.has_value();
}

QCoro::Task<void> VaultStore::setUp(QString passphrase)
{
    QPointer<VaultStore> self(this);
    auto backend = backend_;
    // Read before the first wait, so any lock() from here on makes the later comparisons fail.
    const quint64 generation = holder_.generation();
    struct Made {
        QByteArray key;
        WrappedKey wrapped;
    };
    // Captures by value and leaves the store alone, since it runs away from the store's thread.
    auto make = [passphrase] {
        QByteArray key = randomBytes(kKeyBytes);
        return Made{key, wrapVaultKey(key, passphrase)};
    };
    auto making = onWorker(std::move(make));
    Made made = co_await std::move(making);
    // Taken into SecretBytes before the checks, so the bytes are zeroed when one of them throws.
    SecretBytes key(std::move(made.key));
    ensureAlive(self);
    if (holder_.generation() != generation)
        throw VaultLockedException();
    auto storing = backend->setupVault(recordOf(made.wrapped));
    co_await std::move(storing);
    ensureAlive(self);
    // A lock during the request leaves the record stored but the key not installed; the vault then
    // opens through unlock().
    if (self->holder_.generation() != generation)
        throw VaultLockedException();
    self->holder_.unlock(key.bytes());
    Q_EMIT self->lockedChanged(true);
}

QCoro::Task<void> VaultStore::unlock(QString passphrase)
{
    QPointer<VaultStore> self(this);
    auto backend = backend_;
    const quint64 generation = holder_.generation();
    const std::optional<api::VaultKey> record = co_await backend->vaultKey();
    ensureAlive(self);
    // Not a wrong password: there is nothing to open.
    if (!record)
        throw VaultMissingException();
    const WrappedKey wrapped = wrappedOf(*record);
    auto open = [wrapped, passphrase] { return unwrapVaultKey(wrapped, passphrase); };
    auto opening = onWorker(std::move(open));
    // unwrapVaultKey throws VaultDecryptException for a wrong passphrase, and holder_ is then left
    // as it was.
    SecretBytes key(co_await std::move(opening));
    ensureAlive(self);
    if (self->holder_.generation() != generation)
        throw VaultLockedException();
    self->holder_.unlock(key.bytes());
    Q_EMIT self->lockedChanged(true);
}

// Only the wrapping changes: the same vault key is sealed under the new passphrase, so existing
// items stay readable. It needs an unlocked vault and the old passphrase as well.
QCoro::Task<void> VaultStore::changePassphrase(QString oldPassphrase, QString newPassphrase)
{
    QPointer<VaultStore> self(this);
    auto backend = backend_;
    const VaultKeyHolder::Hold hold = holder_.hold();
    const std::optional<api::VaultKey> record = co_await backend->vaultKey();
    ensureAlive(self);
    hold.ensureCurrent();
    if (!record)
        throw VaultDecryptException();
    const WrappedKey current = wrappedOf(*record);
    const QByteArray held = hold.key();
    auto rewrap = [current, oldPassphrase, newPassphrase, held] {
        SecretBytes checked(unwrapVaultKey(current, oldPassphrase));
        // The record may open and still contain another key than the one in use; wrapping the held
        // key over it would then replace a different vault's key.
        if (checked.bytes() != held)
            throw VaultDecryptException();
        return wrapVaultKey(held, newPassphrase);
    };
    auto rewrapping = onWorker(std::move(rewrap));
    const WrappedKey next = co_await std::move(rewrapping);
    ensureAlive(self);
    hold.ensureCurrent();
    auto sending = backend->changeVaultKey(recordOf(next), current.wrapped);
    co_await std::move(sending);
}

QCoro::Task<api::VaultItem> VaultStore::add(VaultUpload upload)
{
    QPointer<VaultStore> self(this);
    auto backend = backend_;
    // The largest plain file is 104857572 bytes, 28 below the limit. Tested before the hold, so an
    // oversized file is refused as such even when locked.
    if (upload.bytes.size() + kOverhead > kMaxSealedBytes)
        throw VaultTooLargeException();
    const VaultKeyHolder::Hold hold = holder_.hold();
    const QByteArray key = hold.key();
    // The worker seals the upload's own buffer in place, without a copy.
    auto seal = [key, plain = std::move(upload.bytes)]() mutable { return vaultEncrypt(key, std::move(plain)); };
    auto sealing = onWorker(std::move(seal));
    const QByteArray sealed = co_await std::move(sealing);
    ensureAlive(self);
    hold.ensureCurrent();
    // One progress over the file and its thumbnail, by their sizes.
    const double whole = double(sealed.size()) + (upload.thumb.isEmpty() ? 0.0 : double(upload.thumb.size() + kOverhead));
    const auto partOf = [report = upload.onProgress, whole](double before, double size) -> VaultProgress {
        if (!report)
            return {};
        return [report, before, size, whole](double f) { report((before + std::clamp(f, 0.0, 1.0) * size) / whole); };
    };
    auto uploading = backend->uploadSealed(sealed, partOf(0, double(sealed.size())));
    const QString blob = co_await std::move(uploading);
    ensureAlive(self);
    QString thumb;
    if (!upload.thumb.isEmpty()) {
        hold.ensureCurrent();
        auto sealThumb = [key, thumbPlain = std::move(upload.thumb)]() mutable {
            return vaultEncrypt(key, std::move(thumbPlain));
        };
        auto sealingThumb = onWorker(std::move(sealThumb));
        const QByteArray sealedThumb = co_await std::move(sealingThumb);
        ensureAlive(self);
        hold.ensureCurrent();
        auto uploadingThumb = backend->uploadSealed(sealedThumb, partOf(double(sealed.size()), double(sealedThumb.size())));
        thumb = co_await std::move(uploadingThumb);
        ensureAlive(self);
    }
    // Last check before the item is recorded: after a lock no item is added, even if the uploads
    // finished.
    hold.ensureCurrent();
    const QString meta = encryptMeta(key, upload.meta);
    auto adding = backend->addVaultItem(blob, meta, sealed.size(), thumb);
    co_return co_await std::move(adding);
}

QCoro::Task<QList<api::VaultItem>> VaultStore::items()
{
    auto backend = backend_;
    co_return co_await backend->vaultItems();
}

QCoro::Task<QByteArray> VaultStore::open(QString address)
{
    QPointer<VaultStore> self(this);
    auto backend = backend_;
    const VaultKeyHolder::Hold hold = holder_.hold();
    auto fetching = backend->downloadSealed(address);
    QByteArray sealed = co_await std::move(fetching);
    ensureAlive(self);
    // A lock during the download stops here, before anything is decrypted.
    hold.ensureCurrent();
    const QByteArray key = hold.key();
    auto openSealed = [key, sealed = std::move(sealed)]() mutable { return vaultDecrypt(key, std::move(sealed)); };
    auto opening = onWorker(std::move(openSealed));
    co_return co_await std::move(opening);
}

QCoro::Task<std::optional<VaultMeta>> VaultStore::meta(QString sealedMeta)
{
    // Outside the try on purpose: a locked vault throws, while a record that cannot be opened or
    // parsed gives nullopt, so one damaged item need not break a whole list.
    const VaultKeyHolder::Hold hold = holder_.hold();
    try {
        co_return decryptMeta(hold.key(), sealedMeta);
    } catch (const AppError&) {
        co_return std::nullopt;
    }
}

// Needs no key, so it also works while the vault is locked.
QCoro::Task<void> VaultStore::remove(QString itemID)
{
    auto backend = backend_;
    auto deleting = backend->deleteVaultItem(std::move(itemID));
    co_await std::move(deleting);
}

QCoro::Task<void> VaultStore::erase()
{
    QPointer<VaultStore> self(this);
    auto backend = backend_;
    auto erasing = backend->resetVault();
    co_await std::move(erasing);
    // Reached only when the reset succeeded; if it throws, the vault stays unlocked.
    if (self)
        lock();
}

void VaultStore::lock()
{
    const bool was = holder_.unlocked();
    // Called even when already locked, because raising the generation is what cancels a setUp or
    // unlock in progress. The signal goes out only on a real change, after the key is released.
    holder_.lock();
    if (was)
        Q_EMIT lockedChanged(false);
}

} // namespace kesh::vault

#include "moc_vault_store.cpp"
