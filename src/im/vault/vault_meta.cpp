/*
 * Converts an item's record to and from its sealed text: JSON, then vaultEncrypt, then base64, and
 * the same steps backwards when reading.
 */
#include "src/im/vault/vault_meta.h"

#include "src/im/vault/vault_crypto.h"
#include "src/util/json_strict.h"
#include "src/util/json_values.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace kesh::vault {

VaultMeta VaultMeta::fromJson(const QJsonObject& o)
{
    VaultMeta m;
    m.name = json::textForm(o, "name");
    m.type = json::textForm(o, "type");
    try {
        m.w = json::strictWhole(o, "w");
        m.h = json::strictWhole(o, "h");
        m.size = json::strictWhole(o, "size");
    } catch (const JsonTypeError& e) {
        throw VaultFormatException(QStringLiteral("vault meta: %1").arg(QString::fromUtf8(e.what())));
    }
    return m;
}

OrderedJsonObject VaultMeta::toJson() const
{
    OrderedJsonObject o{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
    // Zero means unknown and is left out.
    if (w > 0)
        o.insert(QStringLiteral("w"), w);
    if (h > 0)
        o.insert(QStringLiteral("h"), h);
    if (size > 0)
        o.insert(QStringLiteral("size"), size);
    return o;
}

QString encryptMeta(const QByteArray& vaultKey, const VaultMeta& meta)
{
    return base64Encode(vaultEncrypt(vaultKey, meta.toJson().toJson()));
}

VaultMeta decryptMeta(const QByteArray& vaultKey, const QString& text)
{
    const QByteArray plain = vaultDecrypt(vaultKey, base64Decode(text));
    // An explicit decoder is used because its error flag shows broken bytes, which would otherwise
    // turn into replacement characters and pass as text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(plain);
    if (utf8.hasError())
        throw VaultFormatException(QStringLiteral("vault meta is not UTF-8"));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        throw VaultFormatException(QStringLiteral("vault meta is not JSON"));
    // Valid JSON that is not an object, such as an array, is read as an empty object and does not
    // throw here.
    return VaultMeta::fromJson(doc.isObject() ? doc.object() : QJsonObject());
}

} // namespace kesh::vault
