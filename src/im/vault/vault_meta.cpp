#include "src/im/vault/vault_meta.h"

#include "src/im/vault/vault_crypto.h"
#include "src/util/json_values.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include <cmath>

namespace kesh::vault {
namespace {

qint64 number(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble())
        throw VaultFormatException(QStringLiteral("vault meta \"%1\" is not a number").arg(QLatin1String(key)));
    return json::whole(v);
}

} // namespace

VaultMeta VaultMeta::fromJson(const QJsonObject& o)
{
    VaultMeta m;
    m.name = json::textForm(o, "name");
    m.type = json::textForm(o, "type");
    m.w = number(o, "w");
    m.h = number(o, "h");
    m.size = number(o, "size");
    return m;
}

OrderedJsonObject VaultMeta::toJson() const
{
    OrderedJsonObject o{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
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
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(plain);
    if (utf8.hasError())
        throw VaultFormatException(QStringLiteral("vault meta is not UTF-8"));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        throw VaultFormatException(QStringLiteral("vault meta is not JSON"));
    return VaultMeta::fromJson(doc.isObject() ? doc.object() : QJsonObject());
}

} // namespace kesh::vault
