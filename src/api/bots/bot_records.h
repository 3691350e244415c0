/*
 * Holds the plain value records for bot data, each filled by a static fromJson that reads one
 * reply or a part of it. The records own their contents and keep no link to the JSON. Several are
 * built by position, so reordering fields means changing the matching initializer too.
 */
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace kesh::api {

struct BotCommand {
    QString command;
    QString description;
};

struct BotProfile {
    QString id;
    QString username;
    QString name;
    QString face;
    QString description;
    QString about;
    QList<BotCommand> commands;
    bool disabled = false;
    bool manager = false;

    static BotProfile fromJson(const QJsonObject& o);
};

// The bot's profile when the "/bots/peer" reply says the user is a bot.
std::optional<BotProfile> botPeerFrom(const QJsonValue& reply);

struct SquareBot {
    BotProfile profile;
    bool featured = false;
    QString square; // "listed", "pending", "hidden" or empty
};

struct BotList {
    QList<SquareBot> bots;
    // Has a value only when the reply carried an object for it, so test it before use.
    std::optional<BotProfile> father;
    QString docs;

    static BotList fromJson(const QJsonValue& reply);
};

struct BotSettings {
    QString id;
    QString username;
    QString name;
    QString face;
    QString about;
    QString description;
    // The server's text as received, not limited to the three words listed for SquareBot.
    QString square;
    QList<BotCommand> commands;
    bool noGroups = false;
    bool allMessages = false;
    // Read from the member "public", which can't be a field name because it is a C++ keyword.
    bool isPublic = false;
    bool disabled = false;

    static BotSettings fromJson(const QJsonObject& o);
};

struct BotCreated {
    BotSettings bot;
    QString token;

    static BotCreated fromJson(const QJsonObject& o);
};

struct BotCallbackResult {
    QString text;
    QString url;
    bool showAlert = false;

    static BotCallbackResult fromJson(const QJsonValue& reply);
};

} // namespace kesh::api
