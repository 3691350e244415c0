/*
 * Owns the unlocked key through a shared pointer and counts locks in a shared generation, so a
 * Hold can outlive the lock, even the holder, and still tell that it is stale.
 */
#include "src/im/vault/vault_key_holder.h"

namespace kesh::vault {

VaultLockedException::VaultLockedException() : AppError(0, QStringLiteral("locked")) {}

void VaultKeyHolder::Hold::ensureCurrent() const
{
    if (!current())
        throw VaultLockedException();
}

VaultKeyHolder::VaultKeyHolder() : state_(std::make_shared<detail::HolderState>()) {}

void VaultKeyHolder::unlock(QByteArray key)
{
    // An own buffer: the caller zeroes its copy when done with it.
    auto bytes = std::make_shared<const SecretBytes>(QByteArray(key.constData(), key.size()));
    cleanse(key);
    // A refused key leaves the previous one in place; the rejected copy is zeroed as its pointer
    // goes.
    if (bytes->bytes().size() != kKeyBytes || bytes->allZero())
        throw VaultCryptoError(QStringLiteral("refused an unusable vault key"));
    key_ = bytes;
    alive_ = bytes;
}

// Counts even when already locked, so an unlock still under way can notice it.
void VaultKeyHolder::lock()
{
    ++state_->generation;
    key_.reset();
}

bool VaultKeyHolder::unlocked() const
{
    return key_ != nullptr;
}

quint64 VaultKeyHolder::generation() const
{
    return state_->generation;
}

VaultKeyHolder::Hold VaultKeyHolder::hold() const
{
    if (!key_)
        throw VaultLockedException();
    return Hold(state_, key_, state_->generation);
}

} // namespace kesh::vault
