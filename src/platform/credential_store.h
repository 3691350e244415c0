#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace kesh {

// The secure store is unreachable or refused an operation. There is no
// plain-text fallback: callers see this failure.
class CredentialStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's secure store of secrets, one text per key.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored secret, or none when the key holds nothing.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString secret) = 0;
    // Removing a missing key is not a failure.
    virtual QCoro::Task<> remove(QString key) = 0;

    // The store of the process: the system keyring unless a test replaced it.
    static CredentialStore& I();
};

// The system keyring (Secret Service on Linux, Keychain on macOS).
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("Kesh"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString secret) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString service_;
};

// Keeps secrets in memory only; for tests. failAll makes every operation fail
// as an unreachable keyring does.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString secret) override;
    QCoro::Task<> remove(QString key) override;

    const QHash<QString, QString>& items() const { return items_; }
    bool failAll = false;

private:
    void check() const;
    QHash<QString, QString> items_;
};

} // namespace kesh
