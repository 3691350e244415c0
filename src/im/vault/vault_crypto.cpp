/*
 * Turns a passphrase into a key-encryption key, seals and opens byte buffers, and wraps the vault
 * key for storage. wrapVaultKey and unwrapVaultKey are mirror images: each runs deriveKek, then
 * the sealing or opening path, then wipes the derived key. A failed tag check ends in
 * VaultDecryptException, so a wrong passphrase and altered bytes look the same to the caller.
 * Buffers holding key material or half-processed data are zeroed with cleanse before the function
 * leaves them, so new exits must keep that order.
 */
#include "src/im/vault/vault_crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

namespace kesh::vault {

VaultDecryptException::VaultDecryptException() : AppError(0, QStringLiteral("decrypt failed")) {}

VaultFormatException::VaultFormatException(const QString& what) : AppError(0, what) {}

// The text carries the refused count, so 0 reads "vault key iteration count 0 is outside
// 1..10000000".
VaultIterationsException::VaultIterationsException(qint64 iter)
    : AppError(0, QStringLiteral("vault key iteration count %1 is outside 1..%2").arg(iter).arg(kMaxUnwrapIterations))
{
}

VaultCryptoError::VaultCryptoError(const QString& what) : AppError(0, what) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& o) noexcept
{
    // Without this test a self-move would wipe the very bytes it is about to take.
    if (this != &o) {
        clear();
        bytes_ = std::move(o.bytes_);
    }
    return *this;
}

// True for an empty buffer as well, since there is no non-zero byte to find; callers that care
// about length test it separately.
bool SecretBytes::allZero() const
{
    for (char c : bytes_) {
        if (c != 0)
            return false;
    }
    return true;
}

void SecretBytes::clear()
{
    // In place, also when a worker's copy shares the buffer: holds keep this
    // object alive for as long as any operation uses the key.
    if (!bytes_.isEmpty())
        OPENSSL_cleanse(const_cast<char*>(bytes_.constData()), size_t(bytes_.size()));
    bytes_.clear();
}

void cleanse(QByteArray& bytes)
{
    // After a detach only this array's new copy is zeroed. The length stays the same either way;
    // just the contents become zero.
    if (!bytes.isEmpty() && !bytes.isDetached())
        bytes.detach(); // never scribble over a buffer another array shares
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    // The buffer starts uninitialised, so a generator failure has to throw: returning it would
    // hand out leftover memory as random bytes. With n of 0 the generator is not called and the
    // result is empty.
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
        throw VaultCryptoError(QStringLiteral("secure random generator failed"));
    return out;
}

QByteArray base64Decode(const QString& text)
{
    const QByteArray ascii = text.toLatin1();
    // toLatin1 replaces characters it cannot represent, so converting back and comparing catches
    // them. Unpadded text such as "QQ" fails the length test; empty text passes and decodes to an
    // empty array. The re-encoding test below refuses "QR==", which decodes to the single byte
    // 0x41 but encodes back as "QQ==".
    if (ascii.size() % 4 != 0 || QString::fromLatin1(ascii) != text)
        throw VaultFormatException(QStringLiteral("invalid base64 text"));
    const auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // Only the canonical form: the same text comes back when encoded again.
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok || result.decoded.toBase64() != ascii)
        throw VaultFormatException(QStringLiteral("invalid base64 text"));
    return result.decoded;
}

QString base64Encode(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray deriveKek(const QString& passphrase, const QByteArray& salt, qint64 iter)
{
    // The count is cast to int for OpenSSL below, so anything above INT_MAX must be stopped here
    // or it would be cut to another number.
    if (iter < 1 || iter > INT_MAX)
        throw VaultIterationsException(iter);
    QByteArray pass = passphrase.toUtf8();
    QByteArray out(kKeyBytes, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                                     int(salt.size()), int(iter), EVP_sha256(), kKeyBytes,
                                     reinterpret_cast<unsigned char*>(out.data()));
    // Wiped before the result is looked at, so the UTF-8 copy of the passphrase is gone on the
    // failure path too.
    cleanse(pass);
    if (ok != 1)
        throw VaultCryptoError(QStringLiteral("key derivation failed"));
    return out;
}

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The deleter frees the context on every exit, including the throws in the middle of sealing and
// opening.
CipherCtx newCtx()
{
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw VaultCryptoError(QStringLiteral("cipher context"));
    return ctx;
}

const unsigned char* u(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }
// data() detaches a shared array, so writes through this pointer reach only the caller's own
// buffer; the const overload reads without copying.
unsigned char* u(QByteArray& b) { return reinterpret_cast<unsigned char*>(b.data()); }

// OpenSSL takes int lengths: feed big buffers in pieces.
constexpr qsizetype kChunk = 1 << 30;

} // namespace

// Encrypts at the front of the buffer, then shifts the result to make room for the nonce. Ten
// plain bytes give 38: nonce at 0..11, cipher text at 12..21, tag at 22..37.
QByteArray sealWithNonce(const QByteArray& key, QByteArray plain, const QByteArray& nonce)
{
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes)
        throw VaultCryptoError(QStringLiteral("bad key or nonce size"));
    CipherCtx ctx = newCtx();
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(key), u(nonce)) != 1)
        throw VaultCryptoError(QStringLiteral("cipher init"));
    const qsizetype n = plain.size();
    // Grows in place when the buffer is ours alone; GCM allows the cipher
    // text to overwrite the plain text it comes from.
    plain.resize(n + kOverhead);
    unsigned char* data = u(plain);
    // An empty plain text skips the loop and still gets a nonce and a tag, 28 bytes in all. A 2.5
    // GiB buffer takes three rounds: 1, 1 and 0.5 GiB.
    for (qsizetype pos = 0; pos < n; pos += kChunk) {
        const int len = int(std::min(kChunk, n - pos));
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), data + pos, &written, data + pos, len) != 1 || written != len) {
            cleanse(plain);
            throw VaultCryptoError(QStringLiteral("encryption failed"));
        }
    }
    unsigned char tag[kTagBytes];
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), data + n, &tail) != 1 || tail != 0
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) != 1) {
        cleanse(plain);
        throw VaultCryptoError(QStringLiteral("encryption failed"));
    }
    // The move comes first, because the nonce goes where the first twelve cipher bytes lie. The
    // two ranges overlap, hence memmove.
    std::memmove(data + kNonceBytes, data, size_t(n));
    std::memcpy(data, nonce.constData(), kNonceBytes);
    std::memcpy(data + kNonceBytes + n, tag, kTagBytes);
    return plain;
}

// Draws a fresh nonce per call. GCM loses its protection when a nonce repeats under one key, so
// callers should come through here and not pick their own.
QByteArray vaultEncrypt(const QByteArray& key, QByteArray plain)
{
    return sealWithNonce(key, std::move(plain), randomBytes(kNonceBytes));
}

QByteArray vaultDecrypt(const QByteArray& key, QByteArray sealed)
{
    // Exactly 28 bytes is valid and opens to an empty array; 27 cannot hold both nonce and tag.
    if (sealed.size() < kOverhead)
        throw VaultDecryptException();
    if (key.size() != kKeyBytes)
        throw VaultCryptoError(QStringLiteral("bad key size"));
    const qsizetype n = sealed.size() - kOverhead;
    unsigned char* data = u(sealed);
    CipherCtx ctx = newCtx();
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(key), data) != 1)
        throw VaultCryptoError(QStringLiteral("cipher init"));
    unsigned char tag[kTagBytes];
    // n is the cipher text's length, so the tag starts right after it: for 38 sealed bytes n is 10
    // and the tag sits at 22.
    std::memcpy(tag, data + kNonceBytes + n, kTagBytes);
    // The plain text is written where the cipher text lies, then moved to the
    // front once the tag has been checked.
    unsigned char* body = data + kNonceBytes;
    for (qsizetype pos = 0; pos < n; pos += kChunk) {
        const int len = int(std::min(kChunk, n - pos));
        int written = 0;
        if (EVP_DecryptUpdate(ctx.get(), body + pos, &written, body + pos, len) != 1 || written != len) {
            cleanse(sealed);
            throw VaultCryptoError(QStringLiteral("decryption failed"));
        }
    }
    int tail = 0;
    // Until this check passes the decrypted bytes are unverified, so on failure they are zeroed
    // and not returned. The OpenSSL error queue belongs to the thread and is emptied so a later
    // call does not find this stale error.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) != 1
        || EVP_DecryptFinal_ex(ctx.get(), body + n, &tail) != 1) {
        ERR_clear_error();
        cleanse(sealed);
        throw VaultDecryptException();
    }
    std::memmove(data, body, size_t(n));
    sealed.truncate(n);
    return sealed;
}

// The 32-byte key seals to 60 bytes, 80 base64 characters. The salt is new each time, and the
// iteration count travels in the record, so records stay readable if kWrapIterations changes.
WrappedKey wrapVaultKey(const QByteArray& vaultKey, const QString& passphrase)
{
    const QByteArray salt = randomBytes(kSaltBytes);
    QByteArray kek = deriveKek(passphrase, salt, kWrapIterations);
    const QByteArray sealed = vaultEncrypt(kek, vaultKey);
    cleanse(kek);
    return {base64Encode(salt), kWrapIterations, base64Encode(sealed)};
}

QByteArray unwrapVaultKey(const WrappedKey& key, const QString& passphrase)
{
    if (key.iter < 1 || key.iter > kMaxUnwrapIterations)
        throw VaultIterationsException(key.iter);
    const QByteArray salt = base64Decode(key.salt);
    const QByteArray sealed = base64Decode(key.wrapped);
    QByteArray kek = deriveKek(passphrase, salt, key.iter);
    QByteArray plain;
    // The derived key must be wiped before the exception goes on; a wrong passphrase takes this
    // path.
    try {
        plain = vaultDecrypt(kek, sealed);
    } catch (...) {
        cleanse(kek);
        throw;
    }
    cleanse(kek);
    // A valid tag proves the bytes are unaltered, not that they are a key, so the length is
    // checked as well.
    if (plain.size() != kKeyBytes) {
        cleanse(plain);
        throw VaultDecryptException();
    }
    return plain;
}

} // namespace kesh::vault
