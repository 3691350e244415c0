/*
 * Sends the bot requests as coroutines through the req call of biz_ and turns the replies into bot
 * records. Settings, creation, update and token replies must be objects, or replyObject throws
 * ReplyShapeError. The peer, list and callback readers instead turn a non-object into an empty
 * result.
 */
#include "src/api/bots/bots_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

namespace kesh::api {

namespace {
// Settings, update, delete and token reset share this path. The encoded ID stays one segment, so
// the "/token" suffix can't be confused with part of it.
QString botPath(const QString& id)
{
    return QStringLiteral("/bots/mine/") + encPath(id);
}
} // namespace

BotsClient BizApi::bots() const
{
    return BotsClient(*this);
}

// An empty optional means the reply didn't mark the user as a bot. A failed request is not turned
// into that result here.
QCoro::Task<std::optional<BotProfile>> BotsClient::botPeer(QString userID)
{
    const QString path = QStringLiteral("/bots/peer?id=") + encQuery(userID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return botPeerFrom(reply);
}

// An empty search text is still sent, as "q=".
QCoro::Task<BotList> BotsClient::botSquare(QString q)
{
    const QString path = QStringLiteral("/bots/square?q=") + encQuery(q);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return BotList::fromJson(reply);
}

QCoro::Task<BotList> BotsClient::myBots()
{
    const QString path = QStringLiteral("/bots/mine");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return BotList::fromJson(reply);
}

QCoro::Task<BotSettings> BotsClient::botSettings(QString id)
{
    const QString path = botPath(id);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return BotSettings::fromJson(replyObject(reply));
}

QCoro::Task<BotCreated> BotsClient::createBot(QString name, QString username)
{
    const QString path = QStringLiteral("/bots/mine");
    const QJsonValue payload = QJsonObject{{"name", name}, {"username", username}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return BotCreated::fromJson(replyObject(reply));
}

// Only the members in changes are sent, and the result is read from the reply, so it shows the
// settings as the server returned them.
QCoro::Task<BotSettings> BotsClient::updateBot(QString id, QJsonObject changes)
{
    const QString path = botPath(id);
    const QJsonValue payload = changes;
    const QJsonValue reply = co_await biz_.req("PUT", path, true, &payload);
    co_return BotSettings::fromJson(replyObject(reply));
}

QCoro::Task<QJsonValue> BotsClient::deleteBot(QString id)
{
    const QString path = botPath(id);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QString> BotsClient::resetBotToken(QString id)
{
    const QString path = botPath(id) + QStringLiteral("/token");
    // The request has nothing to say but still carries an empty JSON object as its body.
    const QJsonValue payload = QJsonObject{};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    const QJsonValue token = replyObject(reply).value("token");
    // A missing or null token yields the text "null", not an empty string, so an isEmpty test
    // doesn't detect it.
    co_return token.isUndefined() || token.isNull() ? QStringLiteral("null") : json::textForm(token);
}

QCoro::Task<QJsonValue> BotsClient::addBotToChat(QString bot, QString groupID, QString start)
{
    const QString path = QStringLiteral("/bots/add-to-chat");
    QJsonObject body{{"bot", bot}, {"groupID", groupID}};
    // The start text is optional and is left out of the body when empty.
    if (!start.isEmpty())
        body.insert("start", start);
    const QJsonValue payload = body;
    co_return co_await biz_.req("POST", path, true, &payload);
}

// The conversation and message IDs travel with the data in the body, so none of the three needs
// URL encoding.
QCoro::Task<BotCallbackResult> BotsClient::botCallback(QString conversationID, QString clientMsgID, QString data)
{
    const QString path = QStringLiteral("/bots/callback");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"clientMsgID", clientMsgID}, {"data", data}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return BotCallbackResult::fromJson(reply);
}

} // namespace kesh::api
