#pragma once

#include "server/bots/biz_route.h"
#include "server/core/dev_server.h"

#include <QJsonObject>
#include <QObject>
#include <QSqlQuery>

namespace devserver {

class ImModule;

// Channels: IM groups marked {"channel":true} in their ex, with their settings,
// comments, reactions, views and scheduled posts under "/biz/channels".
class ChannelsModule : public QObject {
    Q_OBJECT
public:
    explicit ChannelsModule(DevServer& server);
    bool createSchema();

    DevServer& server() { return server_; }
    ImModule& im();
    QSqlQuery run(const QString& sql, std::initializer_list<QVariant> binds) const;

    // The channel's settings row as JSON; refuses unknown channels and, unless
    // public, callers who are not members. Gives the caller's role in "role".
    QJsonObject readable(const QString& groupId, const QString& me);
    // As readable, and the caller must be an administrator or the owner.
    QJsonObject administered(const QString& groupId, const QString& me);
    // A post number of the channel (after any conversion).
    qint64 post(const QJsonObject& channel, const QString& number);

    // Sends due scheduled posts.
    void sendDue();

private:
    DevServer& server_;
};

void installChannelsModule(DevServer& server);
// The routes of posts: stats, comments, reactions, views, scheduled posts.
void installChannelPostRoutes(ChannelsModule& channels);

} // namespace devserver
