#pragma once

#include "src/util/ordered_json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace kesh::vault {

// What the vault knows about an item; stored only sealed.
struct VaultMeta {
    QString name;
    QString type;
    qint64 w = 0;
    qint64 h = 0;
    qint64 size = 0;

    bool video() const { return type.startsWith(QLatin1String("video/")); }

    // "w", "h" or "size" present and not a number, or beyond the 64-bit range,
    // throws VaultFormatException.
    static VaultMeta fromJson(const QJsonObject& o);
    // name, type, then w, h and size only when above 0.
    OrderedJsonObject toJson() const;
    bool operator==(const VaultMeta&) const = default;
};

// Base64 of the sealed UTF-8 JSON of the record.
QString encryptMeta(const QByteArray& vaultKey, const VaultMeta& meta);
// Throws VaultFormatException (bad base64, UTF-8 or JSON) or VaultDecryptException.
VaultMeta decryptMeta(const QByteArray& vaultKey, const QString& text);

} // namespace kesh::vault
