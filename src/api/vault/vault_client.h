/*
 * Declares the vault requests as coroutines over a held BizApi value; the client must outlive the
 * ones still running.
 */
#pragma once

#include "src/api/biz_api.h"
#include "src/api/vault/vault_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// The file vault: its wrapped key and its items.
class VaultClient {
public:
    explicit VaultClient(BizApi biz) : biz_(std::move(biz)) {}

    // Empty when the reply holds no key object.
    QCoro::Task<std::optional<VaultKey>> vaultKey();
    QCoro::Task<QJsonValue> setupVault(VaultKey key);
    // key is the new key, and oldWrapped is sent beside it in the same request.
    QCoro::Task<QJsonValue> changeVaultKey(VaultKey key, QString oldWrapped);
    QCoro::Task<QJsonValue> resetVault();
    QCoro::Task<QList<VaultItem>> vaultItems();
    // Takes thumb last, after the size.
    QCoro::Task<VaultItem> addVaultItem(QString blob, QString meta, qint64 size, QString thumb);
    QCoro::Task<QJsonValue> deleteVaultItem(QString itemID);

private:
    BizApi biz_;
};

} // namespace kesh::api
