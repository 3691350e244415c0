/*
 * Sends the group requests: administrators, settings, public search, invitation links and direct
 * invitations. The calls share one course: build an encoded path, add a JSON payload where there
 * is one, await biz_.req, then read the reply. Reading calls turn the reply into values or
 * records, and the setters return it untouched. For links, createInvite makes one, and getInvite
 * and joinByInvite take a token; a direct invitation goes out by inviteToGroup and is answered by
 * acceptGroupInvite or declineGroupInvite.
 */
#include "src/api/groups/groups_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

namespace kesh::api {

namespace {
// Only groupID is encoded here; rest is appended as it stands, so callers encode any id they put
// in it, as the "/admins/" paths do.
QString groupPath(const QString& groupID, const QString& rest)
{
    return QStringLiteral("/groups/") + encPath(groupID) + rest;
}

} // namespace

GroupsClient BizApi::groups() const
{
    return GroupsClient(*this);
}

QCoro::Task<QList<GroupAdmin>> GroupsClient::getGroupAdmins(QString groupID)
{
    const QString path = groupPath(groupID, QStringLiteral("/admins"));
    const QJsonValue reply = co_await biz_.req("GET", path);
    QList<GroupAdmin> out;
    // A missing "admins" gives an empty list, but a single entry that is not an object fails the
    // whole call rather than being dropped silently.
    for (const QJsonValue& e : replyObject(reply).value("admins").toArray()) {
        if (!e.isObject())
            throw ReplyShapeError(200, QStringLiteral("an administrator is not an object"));
        out.append(GroupAdmin::fromJson(e.toObject()));
    }
    co_return out;
}

QCoro::Task<QJsonValue> GroupsClient::putGroupAdmin(QString groupID, QString userID, std::optional<AdminRights> rights, QString title)
{
    const QString path = groupPath(groupID, QStringLiteral("/admins/") + encPath(userID));
    QJsonObject body;
    // Absent rights leave the key out of the body, which differs from sending AdminRights::none()
    // with its six false values. The title is sent in both cases, even when empty.
    if (rights)
        body.insert("rights", rights->toJson());
    body.insert("title", title);
    const QJsonValue payload = body;
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> GroupsClient::removeGroupAdmin(QString groupID, QString userID)
{
    const QString path = groupPath(groupID, QStringLiteral("/admins/") + encPath(userID));
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<bool> GroupsClient::getGroupMembersPin(QString groupID)
{
    const QString path = groupPath(groupID, QStringLiteral("/pin-setting"));
    const QJsonValue reply = co_await biz_.req("GET", path);
    // A reply without "membersPin" reads as false, the same as the setting being off.
    co_return json::isTrue(replyObject(reply).value("membersPin"));
}

QCoro::Task<QJsonValue> GroupsClient::setGroupMembersPin(QString groupID, bool on)
{
    const QString path = groupPath(groupID, QStringLiteral("/pin-setting"));
    const QJsonValue payload = QJsonObject{{"membersPin", on}};
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<bool> GroupsClient::getGroupHistoryHidden(QString groupID)
{
    const QString path = groupPath(groupID, QStringLiteral("/history"));
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return json::isTrue(replyObject(reply).value("hidden"));
}

QCoro::Task<QJsonValue> GroupsClient::setGroupHistoryHidden(QString groupID, bool hidden)
{
    const QString path = groupPath(groupID, QStringLiteral("/history"));
    const QJsonValue payload = QJsonObject{{"hidden", hidden}};
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<bool> GroupsClient::getGroupPublic(QString groupID)
{
    const QString path = groupPath(groupID, QStringLiteral("/public"));
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return json::isTrue(replyObject(reply).value("public"));
}

QCoro::Task<QJsonValue> GroupsClient::setGroupPublic(QString groupID, bool isPublic)
{
    const QString path = groupPath(groupID, QStringLiteral("/public"));
    const QJsonValue payload = QJsonObject{{"public", isPublic}};
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> GroupsClient::convertToChannel(QString groupID)
{
    // The group id stands in a channel path here, so groupPath does not apply.
    const QString path = QStringLiteral("/channels/%1/convert").arg(encPath(groupID));
    co_return co_await biz_.req("POST", path);
}

QCoro::Task<QList<QJsonObject>> GroupsClient::searchPublicGroups(QString q)
{
    // The search text is encoded before it enters the query, so that "&" or "=" in q does not
    // start another parameter. The offset is fixed at 0, so this call asks for the list from its
    // start.
    const QString path = QStringLiteral("/groups/public?q=%1&offset=0").arg(encQuery(q));
    const QJsonValue reply = co_await biz_.req("GET", path);
    QList<QJsonObject> out;
    for (const QJsonValue& e : replyObject(reply).value("groups").toArray()) {
        // As with the administrators, one entry of the wrong kind fails the whole search.
        if (!e.isObject())
            throw ReplyShapeError(200, QStringLiteral("a group is not an object"));
        out.append(e.toObject());
    }
    co_return out;
}

QCoro::Task<QJsonObject> GroupsClient::createInvite(QString groupID, int hours)
{
    const QString path = groupPath(groupID, QStringLiteral("/invites"));
    // Callers choose the lifetime in hours; maxUses goes out as 0 for each link.
    const QJsonValue payload = QJsonObject{{"expiresInHours", hours}, {"maxUses", 0}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<InviteInfo> GroupsClient::getInvite(QString token)
{
    const QString path = QStringLiteral("/invites/") + encPath(token);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return InviteInfo::fromJson(replyObject(reply));
}

QCoro::Task<QJsonObject> GroupsClient::joinByInvite(QString token)
{
    const QString path = QStringLiteral("/invites/%1/join").arg(encPath(token));
    const QJsonValue reply = co_await biz_.req("POST", path);
    co_return replyObject(reply);
}

QCoro::Task<kesh::InviteResult> GroupsClient::inviteToGroup(QString groupID, QStringList userIDs)
{
    const QString path = groupPath(groupID, QStringLiteral("/members/invite"));
    const QJsonValue payload = QJsonObject{{"userIDs", QJsonArray::fromStringList(userIDs)}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return kesh::InviteResult::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QList<kesh::GroupInvite>> GroupsClient::groupInvites()
{
    const QString path = QStringLiteral("/me/group-invites");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return kesh::GroupInvite::listFrom(reply);
}

QCoro::Task<QString> GroupsClient::acceptGroupInvite(QString id)
{
    const QString path = QStringLiteral("/group-invites/%1/accept").arg(encPath(id));
    const QJsonValue reply = co_await biz_.req("POST", path);
    co_return json::textForm(replyObjectOrEmpty(reply).value("groupID"));
}

QCoro::Task<QJsonValue> GroupsClient::declineGroupInvite(QString id)
{
    const QString path = QStringLiteral("/group-invites/%1/decline").arg(encPath(id));
    co_return co_await biz_.req("POST", path);
}

bool GroupsClient::needsInviteConsent(const QString& errorText)
{
    // The phrase may stand anywhere in the text, so words around it do not matter, but a reworded
    // message gives false.
    return errorText.contains(QStringLiteral("进群需要我同意"));
}

} // namespace kesh::api
