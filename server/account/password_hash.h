#pragma once

#include <QString>

namespace devserver {

// Salted PBKDF2-HMAC-SHA256 of what the client sends as its password, stored
// as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
QString hashPassword(const QString& secret);
bool verifyPassword(const QString& secret, const QString& stored);

// n decimal digits from a secure random source.
QString randomDigits(int n);
// 32 hex digits from a secure random source.
QString randomTicket();

} // namespace devserver
