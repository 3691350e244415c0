/*
 * Converts vault keys and items from reply JSON, and keys back to JSON in two forms. Texts and the
 * key's iter are read leniently, while an item's numbers are read strictly.
 */
#include "src/api/vault/vault_records.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"
#include "src/util/ordered_json.h"

#include <QJsonArray>

namespace kesh::api {

VaultKey VaultKey::fromJson(const QJsonObject& key)
{
    // A count that is not a number reads as the default rather than failing.
    const QJsonValue iter = key.value("iter");
    // An iter of "5000", being a text, gives 200000, while the number 5000 is kept.
    return {json::textForm(key.value("salt")), iter.isDouble() ? json::whole(iter) : 200000,
            json::textForm(key.value("wrapped"))};
}

QJsonObject VaultKey::toJson() const
{
    return {{"salt", salt}, {"iter", iter}, {"wrapped", wrapped}};
}

// QJsonObject would write iter before salt, so the ordered type is used to give salt, iter,
// wrapped.
QByteArray VaultKey::toJsonText() const
{
    return OrderedJsonObject{{QStringLiteral("salt"), salt}, {QStringLiteral("iter"), iter}, {QStringLiteral("wrapped"), wrapped}}.toJson();
}

VaultItem VaultItem::fromJson(const QJsonObject& o)
{
    return shapeChecked([&o] {
        return VaultItem{json::textForm(o.value("id")), json::textForm(o.value("blob")), json::textForm(o.value("thumb")),
                         json::textForm(o.value("meta")), json::strictWhole(o, "size"), json::strictWhole(o, "createdAt")};
    });
}

QList<VaultItem> VaultItem::listFrom(const QJsonValue& reply)
{
    QList<VaultItem> out;
    for (const QJsonValue& e : reply.toObject().value("items").toArray()) {
        // Elements that are not objects or lack an id are skipped, but a kept one with a malformed
        // size still fails the whole list.
        if (e.isObject() && !json::textForm(e.toObject().value("id")).isEmpty())
            out.append(fromJson(e.toObject()));
    }
    return out;
}

} // namespace kesh::api
