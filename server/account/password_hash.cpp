/*
 * Hashes and checks passwords with PBKDF2 and makes random digits and tickets, all on OpenSSL.
 * hashPassword() writes the iteration count and salt next to the hash, and verifyPassword() reads
 * them back to repeat the same derivation.
 */
#include "server/account/password_hash.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace devserver {

namespace {
// Applies to new hashes; stored ones carry their own count, so changing this leaves them
// verifiable.
constexpr int kIterations = 60000;
// verifyPassword() demands exactly this length, so changing it makes existing hashes fail.
constexpr int kHashBytes = 32;

// Ends the process when OpenSSL has no randomness, so callers need no error path.
QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n) != 1)
        qFatal("no secure random source");
    return bytes;
}

// Returns an empty array on failure, which verifyPassword() rejects by its size.
QByteArray derive(const QString& secret, const QByteArray& salt, int iterations)
{
    const QByteArray utf8 = secret.toUtf8();
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}
} // namespace

QString hashPassword(const QString& secret)
{
    const QByteArray salt = randomBytes(16);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(derive(secret, salt, kIterations).toHex()));
}

bool verifyPassword(const QString& secret, const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    const QByteArray actual = derive(secret, QByteArray::fromHex(parts[2].toLatin1()), iterations);
    // The sizes come first because CRYPTO_memcmp reads kHashBytes from both buffers; its time does
    // not depend on where they differ.
    return expected.size() == kHashBytes && actual.size() == kHashBytes
        && CRYPTO_memcmp(expected.constData(), actual.constData(), kHashBytes) == 0;
}

QString randomDigits(int n)
{
    QString out;
    while (out.size() < n) {
        const unsigned char b = static_cast<unsigned char>(randomBytes(1).at(0));
        // 250 is a multiple of 10, so each digit keeps 25 byte values: 137 gives 7, while 253 is
        // drawn again.
        if (b < 250) // unbiased
            out += QChar(u'0' + b % 10);
    }
    return out;
}

QString randomTicket()
{
    return QString::fromLatin1(randomBytes(16).toHex());
}

} // namespace devserver
