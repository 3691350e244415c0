/*
 * Tells from a group's extension text whether it is a channel; missing, empty or unparsable text
 * and JSON that is not an object all mean it is not.
 */
#include "src/im/channels/channel_marker.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kesh::channels {

bool isChannelEx(const std::optional<QString>& ex)
{
    if (!ex || ex->isEmpty())
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(ex->toUtf8());
    // Compared with the JSON boolean, so 1 or "true" does not make a channel.
    return doc.isObject() && doc.object().value("channel") == QJsonValue(true);
}

bool isChannelGroup(const openim::GroupInfo& group)
{
    return isChannelEx(group.ex);
}

} // namespace kesh::channels
