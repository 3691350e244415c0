/*
 * Declares the bot requests as awaitable tasks over one BizApi held by value. The results are
 * records from bot_records.h, plain text or a JSON value. Arguments are taken by value, so a
 * suspended call can keep its own copies after the caller's have gone.
 */
#pragma once

#include "src/api/biz_api.h"
#include "src/api/bots/bot_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Bots: profiles, the bot square, the own bots and button callbacks.
class BotsClient {
public:
    explicit BotsClient(BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<std::optional<BotProfile>> botPeer(QString userID);
    QCoro::Task<BotList> botSquare(QString q);
    QCoro::Task<BotList> myBots();
    QCoro::Task<BotSettings> botSettings(QString id);
    QCoro::Task<BotCreated> createBot(QString name, QString username);
    QCoro::Task<BotSettings> updateBot(QString id, QJsonObject changes);
    QCoro::Task<QJsonValue> deleteBot(QString id);
    QCoro::Task<QString> resetBotToken(QString id);
    QCoro::Task<QJsonValue> addBotToChat(QString bot, QString groupID, QString start);
    QCoro::Task<BotCallbackResult> botCallback(QString conversationID, QString clientMsgID, QString data);

private:
    // Own copy, moved in by the constructor, so the client holds no reference to the caller's
    // BizApi object.
    BizApi biz_;
};

} // namespace kesh::api
