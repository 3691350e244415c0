#pragma once

#include "src/im/vault/vault_crypto.h"

#include <memory>

namespace kesh::vault {

// The vault is locked (or was locked while the operation ran). Text "locked".
class VaultLockedException : public AppError {
public:
    VaultLockedException();
};

namespace detail {
struct HolderState {
    quint64 generation = 0;
};
} // namespace detail

// The unlocked vault key. Operations take a Hold for their whole run; lock()
// refuses new holds and raises the generation, and the key's bytes are zeroed
// once the last hold is gone.
class VaultKeyHolder {
public:
    class Hold {
    public:
        const QByteArray& key() const { return key_->bytes(); }
        // Whether no lock came since the hold was taken.
        bool current() const { return state_->generation == generation_; }
        // Throws VaultLockedException when a lock came since.
        void ensureCurrent() const;

    private:
        friend class VaultKeyHolder;
        using State = detail::HolderState;
        Hold(std::shared_ptr<const State> state, std::shared_ptr<const SecretBytes> key, quint64 generation)
            : state_(std::move(state)), key_(std::move(key)), generation_(generation)
        {
        }
        std::shared_ptr<const State> state_;
        std::shared_ptr<const SecretBytes> key_;
        quint64 generation_;
    };

    VaultKeyHolder();

    // Takes the key; a key that is not 32 bytes or is all zero is refused.
    void unlock(QByteArray key);
    void lock();
    bool unlocked() const;
    quint64 generation() const;
    // Throws VaultLockedException when locked.
    Hold hold() const;
    // Whether the key's bytes are still in memory (held or unlocked).
    bool keyInMemory() const { return !alive_.expired(); }

private:
    std::shared_ptr<detail::HolderState> state_;
    std::shared_ptr<const SecretBytes> key_;
    std::weak_ptr<const SecretBytes> alive_;
};

} // namespace kesh::vault
