#pragma once

#include "src/util/app_error.h"

#include <QByteArray>
#include <QString>

// The vault's cryptography: PBKDF2-HMAC-SHA-256 key derivation, AES-256-GCM
// sealing (nonce | cipher text | tag) and the wrapped vault key. These calls
// block (a derivation takes a noticeable time): the store runs them on a
// worker thread.
namespace kesh::vault {

inline constexpr int kKeyBytes = 32;
inline constexpr int kSaltBytes = 16;
inline constexpr int kNonceBytes = 12;
inline constexpr int kTagBytes = 16;
inline constexpr int kOverhead = kNonceBytes + kTagBytes;
inline constexpr int kWrapIterations = 200000;
// A record asking for more is refused: it would keep a worker busy for hours.
inline constexpr qint64 kMaxUnwrapIterations = 10000000;
// Largest plain file the vault takes.
inline constexpr qint64 kMaxSealedBytes = 104857600;

// Wrong key, altered bytes or a damaged record. Its text is "decrypt failed".
class VaultDecryptException : public AppError {
public:
    VaultDecryptException();
};

// A text that is not strict, padded, standard base64.
class VaultFormatException : public AppError {
public:
    explicit VaultFormatException(const QString& what);
};

// The iteration count of a record is outside 1..kMaxUnwrapIterations.
class VaultIterationsException : public AppError {
public:
    explicit VaultIterationsException(qint64 iter);
};

// Any other failure of the crypto library.
class VaultCryptoError : public AppError {
public:
    explicit VaultCryptoError(const QString& what);
};

// Bytes zeroed when destroyed.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(QByteArray bytes) : bytes_(std::move(bytes)) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& o) noexcept : bytes_(std::move(o.bytes_)) {}
    SecretBytes& operator=(SecretBytes&& o) noexcept;
    ~SecretBytes() { clear(); }

    const QByteArray& bytes() const { return bytes_; }
    bool allZero() const;
    void clear();

private:
    QByteArray bytes_;
};

// Zeroes a byte array in place (its own copy).
void cleanse(QByteArray& bytes);

// n bytes of the process-wide secure random generator.
QByteArray randomBytes(int n);

// RFC 4648 standard alphabet with padding; anything else throws VaultFormatException.
QByteArray base64Decode(const QString& text);
QString base64Encode(const QByteArray& bytes);

// PBKDF2-HMAC-SHA-256 of the passphrase's UTF-8 bytes, 32 bytes out; iter >= 1.
QByteArray deriveKek(const QString& passphrase, const QByteArray& salt, qint64 iter);

// Sealing and opening work in the buffer they are given: a buffer moved in
// (not shared) is transformed where it lies, so a large item costs no second
// copy; a shared one is copied first, as any write to it would.
QByteArray sealWithNonce(const QByteArray& key, QByteArray plain, const QByteArray& nonce);
QByteArray vaultEncrypt(const QByteArray& key, QByteArray plain);
QByteArray vaultDecrypt(const QByteArray& key, QByteArray sealed);

struct WrappedKey {
    QString salt; // base64
    qint64 iter = kWrapIterations;
    QString wrapped; // base64
};

WrappedKey wrapVaultKey(const QByteArray& vaultKey, const QString& passphrase);
// Refuses counts outside 1..kMaxUnwrapIterations before deriving anything.
QByteArray unwrapVaultKey(const WrappedKey& key, const QString& passphrase);

} // namespace kesh::vault
