/*
 * Derives a conversation's identifier from a message's session type and user or group ids, and
 * extracts the group id from a merged join notification. The merged check runs from the content
 * type inwards and gives up at the first member that is missing or of the wrong type.
 */
#include "src/im/msg/conversation_id.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "src/im/msg/message_kinds.h"

namespace kesh::im::msg {

QString singleConversationId(const QString& a, const QString& b)
{
    // Sorting makes the id independent of direction: u2 writing to u1 and u1 writing to u2 both
    // give si_u1_u2.
    return a < b ? QStringLiteral("si_") + a + QLatin1Char('_') + b : QStringLiteral("si_") + b + QLatin1Char('_') + a;
}

QString conversationIdOf(const openim::Message& message)
{
    if (message.sessionType.value_or(0) == SessionType::single)
        return singleConversationId(message.sendID.value_or(QString()), message.recvID.value_or(QString()));
    // Any session type other than single lands here, a missing one included.
    return QStringLiteral("sg_") + message.groupID.value_or(QString());
}

std::optional<QString> mergedJoinGroup(const openim::Message& message)
{
    const qint64 type = message.contentType.value_or(0);
    if (type != ContentType::memberInvited && type != ContentType::memberEnter)
        return std::nullopt;
    if (!message.notificationElem || !message.notificationElem->detail)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(message.notificationElem->detail->toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject detail = doc.object();
    const QJsonValue total = detail.value(QLatin1String("renkaTotal"));
    // JSON numbers arrive as doubles: 5 and 5.0 pass, 5.5 and the text "5" do not.
    if (!total.isDouble() || std::trunc(total.toDouble()) != total.toDouble())
        return std::nullopt;
    const QJsonValue group = detail.value(QLatin1String("group"));
    if (!group.isObject())
        return std::nullopt;
    const QJsonValue id = group.toObject().value(QLatin1String("groupID"));
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    return id.toString();
}

} // namespace kesh::im::msg
