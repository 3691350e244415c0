/*
 * Derives the lock's password hash with PBKDF2 over OpenSSL's HMAC. deriveLockHash decodes the
 * salt, runs the slow computation in its own thread and resumes the awaiting coroutine when that
 * thread ends, so the event loop stays responsive. A failure in the worker comes back as a flag
 * and is thrown again on the caller's side.
 */
#include "src/im/lock/pbkdf2.h"

#include <QThread>

#include <qcoro/qcorothread.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace kesh::im {

namespace {

constexpr int kBlock = 32;

// One deleter serves both handle types, so each early throw below still frees them.
struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

} // namespace

QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations)
{
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac)
        throw std::runtime_error("HMAC is not available");
    std::unique_ptr<EVP_MAC_CTX, MacFree> ctx(EVP_MAC_CTX_new(mac.get()));
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    static const unsigned char kEmpty = 0;
    // OpenSSL reads a null key as "keep the current one", so an empty password needs a real
    // address with length 0.
    const auto* key = password.isEmpty() ? &kEmpty : reinterpret_cast<const unsigned char*>(password.constData());
    if (!ctx || EVP_MAC_init(ctx.get(), key, size_t(password.size()), params) != 1)
        throw std::runtime_error("HMAC could not be keyed");

    std::array<unsigned char, kBlock> u{};
    std::array<unsigned char, kBlock> t{};
    size_t len = 0;
    // The block number 1 in four big-endian bytes, which PBKDF2 appends to the salt in the first
    // round only.
    const unsigned char index[4] = {0, 0, 0, 1};
    if (EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(salt.constData()), size_t(salt.size())) != 1
        || EVP_MAC_update(ctx.get(), index, sizeof index) != 1 || EVP_MAC_final(ctx.get(), u.data(), &len, u.size()) != 1)
        throw std::runtime_error("HMAC failed");
    t = u;
    // The first round is done above, so 60,000 iterations mean 59,999 passes here. Each one hashes
    // the previous result and folds it into t by XOR.
    for (int i = 1; i < iterations; ++i) {
        // A null key keeps the key of the first round.
        if (EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) != 1 || EVP_MAC_update(ctx.get(), u.data(), u.size()) != 1
            || EVP_MAC_final(ctx.get(), u.data(), &len, u.size()) != 1)
            throw std::runtime_error("HMAC failed");
        for (int j = 0; j < kBlock; ++j)
            t[size_t(j)] ^= u[size_t(j)];
    }
    return QByteArray(reinterpret_cast<const char*>(t.data()), kBlock);
}

QString pbkdf2Sha256(const QString& password, const QByteArray& salt)
{
    return QString::fromLatin1(pbkdf2HmacSha256(password.toUtf8(), salt, kLockIterations).toHex());
}

QByteArray unhexSalt(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() / 2);
    // The bound leaves out a trailing single digit: "0aff3" gives the two bytes 0x0a and 0xff.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        bool ok = false;
        const uint v = text.mid(i, 2).toUInt(&ok, 16);
        out.append(char(ok ? v : 0));
    }
    return out;
}

QCoro::Task<QString> deriveLockHash(QString password, QString saltHex)
{
    // Shared with the worker, which writes them; they are read only after the thread has ended, so
    // no lock is needed.
    auto result = std::make_shared<QString>();
    auto failed = std::make_shared<bool>(false);
    std::unique_ptr<QThread> worker(QThread::create([result, failed, password, salt = unhexSalt(saltHex)] {
        // An exception leaving the thread function would end the whole process.
        try {
            *result = pbkdf2Sha256(password, salt);
        } catch (...) {
            *failed = true;
        }
    }));
    worker->start();
    co_await qCoro(worker.get()).waitForFinished();
    // The finished signal is sent just before the thread really ends, and destroying a QThread
    // that is still running aborts the program.
    worker->wait();
    if (*failed)
        throw std::runtime_error("the key derivation failed");
    co_return *result;
}

} // namespace kesh::im
