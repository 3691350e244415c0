#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace kesh::im {

// PBKDF2 (RFC 8018) with HMAC-SHA-256, one output block of 32 bytes.
QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations);

// The lock's derivation: the password's UTF-8 bytes, 60,000 iterations, as
// 64 lower-case hexadecimal characters.
inline constexpr int kLockIterations = 60000;
QString pbkdf2Sha256(const QString& password, const QByteArray& salt);

// Hexadecimal text to bytes, two digits a byte; a trailing single digit is
// ignored, a pair that is not hexadecimal gives 0.
QByteArray unhexSalt(const QString& text);

// pbkdf2Sha256 of the password and the hexadecimal salt, run in a fresh
// worker thread.
QCoro::Task<QString> deriveLockHash(QString password, QString saltHex);

} // namespace kesh::im
