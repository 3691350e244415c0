/*
 * Converts administrator rights, administrators and invitation details from JSON to structs, and
 * the rights back again. The rights also work by name: operator[] and withRight go through toJson,
 * so its keys define the valid names. A right missing from the JSON reads as false, while
 * GroupAdmin and InviteInfo read their texts and numbers with strict readers inside shapeChecked,
 * so a member of the wrong kind fails.
 */
#include "src/api/groups/group_records.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"
#include "src/util/ordered_json.h"

#include <QHashFunctions>

namespace kesh::api {

AdminRights AdminRights::fromJson(const QJsonObject& o)
{
    // The values are positional and must follow the member order of the struct; two swapped rights
    // would still compile.
    return {json::isTrue(o, "changeInfo"),  json::isTrue(o, "deleteMessages"), json::isTrue(o, "banUsers"),
            json::isTrue(o, "inviteUsers"), json::isTrue(o, "addAdmins"),      json::isTrue(o, "pinMessages")};
}

QJsonObject AdminRights::toJson() const
{
    return {{"changeInfo", changeInfo}, {"deleteMessages", deleteMessages}, {"banUsers", banUsers},
            {"inviteUsers", inviteUsers}, {"addAdmins", addAdmins}, {"pinMessages", pinMessages}};
}

QByteArray AdminRights::toJsonText() const
{
    // QJsonObject sorts its keys, so the fixed key order needs OrderedJsonObject.
    return OrderedJsonObject{{QStringLiteral("changeInfo"), changeInfo}, {QStringLiteral("deleteMessages"), deleteMessages},
                             {QStringLiteral("banUsers"), banUsers},     {QStringLiteral("inviteUsers"), inviteUsers},
                             {QStringLiteral("addAdmins"), addAdmins},   {QStringLiteral("pinMessages"), pinMessages}}
        .toJson();
}

bool AdminRights::operator[](const QString& name) const
{
    return json::isTrue(toJson().value(name));
}

AdminRights AdminRights::withRight(const QString& name, bool value) const
{
    QJsonObject o = toJson();
    if (o.contains(name))
        o.insert(name, value);
    return fromJson(o);
}

size_t qHash(const AdminRights& r, size_t seed)
{
    // Covers the same six members as the defaulted ==, so equal rights hash alike.
    return qHashMulti(seed, r.changeInfo, r.deleteMessages, r.banUsers, r.inviteUsers, r.addAdmins, r.pinMessages);
}

GroupAdmin GroupAdmin::fromJson(const QJsonObject& o)
{
    return shapeChecked([&o] {
        return GroupAdmin{json::strictText(o, "userID"), json::strictWhole(o, "roleLevel"),
                          AdminRights::fromJson(json::strictObject(o.value("rights"), "rights")),
                          json::strictText(o, "title"), json::strictText(o, "promotedBy")};
    });
}

InviteInfo InviteInfo::fromJson(const QJsonObject& o)
{
    return shapeChecked([&o] {
        return InviteInfo{json::requiredText(o, "groupID"), json::strictText(o, "groupName"),
                          json::strictWhole(o, "memberCount"), json::isTrue(o, "needApply")};
    });
}

} // namespace kesh::api
