#pragma once

// Event codes, roles and paging shared by the social route families.
#include "openim/core/listener_events.h"
#include "server/im/im_module.h"

#include <QJsonArray>

namespace devserver::imrules {

// Listener event codes the core relays.
using namespace openim::events;

constexpr int roleOwner = 100;
constexpr int roleAdmin = 60;
constexpr int roleMember = 20;
constexpr int maxGroupMembers = 2000;

inline QJsonArray page(const QJsonArray& all, const QJsonObject& req)
{
    const qint64 offset = qMax<qint64>(0, reqInt(req, "offset", 0));
    const qint64 count = qBound(qint64(0), reqInt(req, "count", all.size()), qint64(1000));
    QJsonArray out;
    for (qint64 i = offset; i < all.size() && i < offset + count; ++i)
        out.append(all.at(int(i)));
    return out;
}

// Joins userId to the group at once (members told, one entry notice), or
// files its request to join for the staff to answer: what the group's join
// mode asks for. True when it joined. Fails with ImError like the IM routes.
bool joinOrApply(ImModule& im, const QString& groupId, const QString& userId, int source, const QString& reqMsg,
                 const QString& ex = QString());

} // namespace devserver::imrules
