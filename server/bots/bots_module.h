#pragma once

#include "server/core/dev_server.h"

#include <QJsonObject>
#include <QObject>

#include <optional>

namespace devserver {

// Bots: IM user accounts with a public profile, commands, settings and a token
// (only its digest is kept), served under "/biz/bots".
class BotsModule : public QObject {
    Q_OBJECT
public:
    static inline const QString kDemoBotId = QStringLiteral("demobot");
    static inline const QString kDemoBotUsername = QStringLiteral("kesh_demo_bot");

    explicit BotsModule(DevServer& server);
    static BotsModule* of(DevServer& server);

    bool createSchema();
    bool isBot(const QString& userId) const;
    // The public profile, manager set when viewer owns the bot.
    std::optional<QJsonObject> profile(const QString& botId, const QString& viewer) const;
    // The owner's view: the profile fields plus the settings.
    std::optional<QJsonObject> settings(const QString& botId) const;
    QString ownerOf(const QString& botId) const;
    // The id of the bot with that username (any case), empty when none.
    QString idByUsername(const QString& username) const;
    // Adds the bot found by username to a group as an ordinary member, invited
    // by inviter; refuses unknown, disabled and group-shy bots.
    void joinGroup(const QString& username, const QString& groupId, const QString& inviter);

    // Makes a bot (and its IM account); gives its id and token.
    std::pair<QString, QString> create(const QString& owner, const QString& name, const QString& username,
                                       const QString& fixedId = {});

    DevServer& server() { return server_; }

private:
    DevServer& server_;
};

void installBotsModule(DevServer& server);

} // namespace devserver
