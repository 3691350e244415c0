/*
 * Keeps secrets under string keys, either in the system's keychain through QtKeychain or in
 * memory. Each keychain operation sets up one job, starts it, suspends until its finished signal
 * and turns an error into a CredentialStoreError. The memory store answers without waiting and can
 * be told to fail.
 */
#include "src/platform/credential_store.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace kesh {

namespace {
std::unique_ptr<CredentialStore> gStore;

CredentialStoreError failure(const QKeychain::Job& job, const char* what)
{
    return CredentialStoreError(QStringLiteral("secure store: %1 failed: %2")
                                    .arg(QLatin1String(what), job.errorString())
                                    .toStdString());
}
} // namespace

CredentialStore& CredentialStore::I()
{
    // Built on the first call and then shared by later callers.
    if (!gStore)
        gStore = std::make_unique<KeychainCredentialStore>();
    return *gStore;
}

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    QKeychain::ReadPasswordJob job(service_);
    // The job lives in the coroutine frame, which destroys it; deleting itself as well would free
    // it twice.
    job.setAutoDelete(false);
    // Without a secure backend the job fails, rather than storing the secret in plain text.
    job.setInsecureFallback(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    // A missing entry is a normal answer, not a failure, so callers can tell it from an
    // unreachable store.
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        throw failure(job, "read");
    co_return job.textData();
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString secret)
{
    QKeychain::WritePasswordJob job(service_);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.setTextData(secret);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    if (job.error() != QKeychain::NoError)
        throw failure(job, "write");
}

QCoro::Task<> KeychainCredentialStore::remove(QString key)
{
    QKeychain::DeletePasswordJob job(service_);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    // Removing an entry that does not exist counts as done, so a repeated remove succeeds.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw failure(job, "remove");
}

void MemoryCredentialStore::check() const
{
    // Called first in each operation, so with failAll set the items stay unchanged.
    if (failAll)
        throw CredentialStoreError("secure store: no keyring is reachable");
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    check();
    const auto it = items_.constFind(key);
    co_return it == items_.constEnd() ? std::nullopt : std::optional(*it);
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QString secret)
{
    check();
    items_.insert(key, secret);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key)
{
    check();
    items_.remove(key);
    co_return;
}

} // namespace kesh
