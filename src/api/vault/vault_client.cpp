/*
 * Sends the requests for the vault's key and its items. Bodies are written with a fixed member
 * order and go out as finished text through reqEncoded, because QJsonObject would sort the members
 * by name; requests without a body use req. Nothing is encrypted or decrypted here, so wrapped
 * keys, blobs and meta texts pass through as given.
 */
#include "src/api/vault/vault_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/ordered_json.h"

#include <QJsonArray>

namespace kesh::api {

VaultClient BizApi::vault() const
{
    return VaultClient(*this);
}

QCoro::Task<std::optional<VaultKey>> VaultClient::vaultKey()
{
    const QString path = QStringLiteral("/vault");
    const QJsonValue reply = co_await biz_.req("GET", path);
    // A reply that is not an object yields an undefined value here, so it reads as no key, just
    // like a null or missing one.
    const QJsonValue key = reply.toObject().value("key");
    if (!key.isObject())
        co_return std::nullopt;
    co_return VaultKey::fromJson(key.toObject());
}

QCoro::Task<QJsonValue> VaultClient::setupVault(VaultKey key)
{
    const QString path = QStringLiteral("/vault");
    // A QCoro task starts when it is created, so the request is already under way before the
    // await.
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("POST", path, key.toJsonText());
    co_return co_await std::move(sending);
}

QCoro::Task<QJsonValue> VaultClient::changeVaultKey(VaultKey key, QString oldWrapped)
{
    const QString path = QStringLiteral("/vault");
    // The members of the new key come in the order toJsonText uses, with oldWrapped added last.
    const OrderedJsonObject body{{"salt", key.salt}, {"iter", key.iter}, {"wrapped", key.wrapped}, {"oldWrapped", oldWrapped}};
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("PUT", path, body.toJson());
    co_return co_await std::move(sending);
}

QCoro::Task<QJsonValue> VaultClient::resetVault()
{
    const QString path = QStringLiteral("/vault");
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QList<VaultItem>> VaultClient::vaultItems()
{
    const QString path = QStringLiteral("/vault/items");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return VaultItem::listFrom(reply);
}

QCoro::Task<VaultItem> VaultClient::addVaultItem(QString blob, QString meta, qint64 size, QString thumb)
{
    const QString path = QStringLiteral("/vault/items");
    // The body puts thumb before meta, but the parameters have it last. Both are QString, so
    // swapped arguments would still compile.
    const OrderedJsonObject body{{"blob", blob}, {"thumb", thumb}, {"meta", meta}, {"size", size}};
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("POST", path, body.toJson());
    const QJsonValue reply = co_await std::move(sending);
    // The item is built from the reply and not from the arguments.
    co_return VaultItem::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> VaultClient::deleteVaultItem(QString itemID)
{
    const QString path = QStringLiteral("/vault/items/") + encPath(itemID);
    co_return co_await biz_.req("DELETE", path);
}

} // namespace kesh::api
