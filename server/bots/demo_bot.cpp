/*
 * Answers one-to-one messages addressed to the demo bot and keeps no state between them.
 * onDelivered() filters a delivered message, sends an online-only typing signal and then the bot
 * message that replyPayload() builds from the text found by incomingText(). The keyboard in that
 * message carries data strings which callbackAnswer() turns into fixed replies, so the two have to
 * change together.
 */
#include "server/bots/demo_bot.h"

#include "server/bots/biz_route.h"
#include "server/bots/bots_module.h"
#include "server/im/im_module.h"

#include <QJsonArray>
#include <QUuid>

namespace devserver::demobot {

namespace {

QString incomingText(const QJsonObject& m)
{
    switch (m.value("contentType").toInt()) {
    case 101:
        return m.value("textElem").toObject().value("content").toString();
    case 106:
        return m.value("atTextElem").toObject().value("text").toString();
    case 114:
        return m.value("quoteElem").toObject().value("text").toString();
    default:
        return {};
    }
}

// Offset and length count QString units (UTF-16), as the callers derive them from size() and
// indexOf().
QJsonObject entity(const char* type, qsizetype offset, qsizetype length)
{
    return {{"type", type}, {"offset", qint64(offset)}, {"length", qint64(length)}};
}

} // namespace

QJsonObject replyPayload(const QJsonObject& incoming)
{
    const QString said = incomingText(incoming).trimmed();
    QString text;
    QJsonArray entities;
    // Commands must match the whole trimmed text: " /start " is a command, while "/start now" is
    // echoed like ordinary text.
    if (said == QLatin1String("/start")) {
        text = QStringLiteral("Welcome! I am the demo bot.\nTry the buttons below, or read the guide.");
        entities.append(entity("bold", 0, 8));
        // The offset is searched for in the text, so rewording the welcome keeps the link in place
        // as long as "guide" first occurs where the link belongs. The length 5 is that word's.
        QJsonObject guide = entity("text_link", text.indexOf(QLatin1String("guide")), 5);
        guide.insert("url", "https://example.com/guide");
        entities.append(guide);
    } else if (said == QLatin1String("/help")) {
        text = QStringLiteral("Commands:\n/start\n/help\n/menu");
        // "Commands:\n" is 10 characters long, so the block starts at the first slash and runs to
        // the end.
        entities.append(entity("pre", 10, text.size() - 10));
    } else if (said.isEmpty()) {
        text = QStringLiteral("I only read text.");
        entities.append(entity("italic", 0, text.size()));
    } else {
        const QString head = QStringLiteral("You said: ");
        text = head + said.left(1000);
        // The head has 10 characters. Bold covers 0 to 8 and leaves out the trailing space; the
        // code entity starts at 10. For "hi" the text has 12 characters and the code length is 2.
        entities.append(entity("bold", 0, head.size() - 1));
        entities.append(entity("code", head.size(), text.size() - head.size()));
    }
    const QJsonObject reply{{"clientMsgID", incoming.value("clientMsgID").toString()},
                            {"senderID", incoming.value("sendID").toString()},
                            {"senderName", incoming.value("senderNickname").toString()},
                            {"text", said.left(200)}};
    const QJsonArray keyboard{
        QJsonArray{QJsonObject{{"text", "Open the site"}, {"url", "https://example.com/"}}},
        QJsonArray{QJsonObject{{"text", "Toast"}, {"data", "toast"}}, QJsonObject{{"text", "Alert"}, {"data", "alert"}},
                   QJsonObject{{"text", "Docs"}, {"data", "link"}}},
    };
    return {{"type", "kesh.bot"}, {"text", text}, {"entities", entities}, {"reply", reply}, {"keyboard", keyboard}};
}

QJsonObject callbackAnswer(const QString& data)
{
    if (data == QLatin1String("toast"))
        return {{"text", "Hello from the demo bot"}};
    if (data == QLatin1String("alert"))
        return {{"text", "This is an alert"}, {"showAlert", true}};
    if (data == QLatin1String("link"))
        return {{"url", "https://example.com/docs"}};
    // Unknown data is echoed, cut to 64 characters, so a press always gets an answer.
    return {{"text", "Pressed: " + data.left(64)}};
}

void onDelivered(ImModule& im, const QJsonObject& message)
{
    const QString sender = message.value("sendID").toString();
    // The bot's own answers have the user as recvID, so they stop here and are not answered again.
    if (message.value("sessionType").toInt() != 1 || message.value("recvID").toString() != BotsModule::kDemoBotId)
        return;
    // Typing signals are online-only; without this check a user who merely types would get a
    // reply.
    if (message.value("isOnlineOnly").toBool() || message.value("contentType").toInt() >= 1000)
        return;
    const BotsModule* bots = BotsModule::of(im.server());
    // Other bots are not answered, otherwise two bots that reply to everything could keep each
    // other busy without end.
    if (!bots || sender.isEmpty() || bots->isBot(sender))
        return;
    const QJsonObject typing{{"contentType", 110},
                             {"sessionType", 1},
                             {"recvID", sender},
                             {"isOnlineOnly", true},
                             {"customElem", QJsonObject{{"data", bizroute::compact({{"type", "kesh.typing"}, {"action", "typing"}})},
                                                        {"description", ""},
                                                        {"extension", ""}}}};
    const QJsonObject payload = replyPayload(message);
    const QJsonObject answer{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                             {"contentType", 110},
                             {"sessionType", 1},
                             {"recvID", sender},
                             {"customElem", QJsonObject{{"data", bizroute::compact(payload)},
                                                        {"description", payload.value("text").toString()},
                                                        {"extension", ""}}}};
    // The typing signal goes first so that it precedes the answer it announces. A failure of
    // either delivery is logged and stays here, so it does not reach the code that delivered the
    // user's message.
    try {
        im.deliver(typing, BotsModule::kDemoBotId);
        im.deliver(answer, BotsModule::kDemoBotId);
    } catch (...) {
        im.server().log("demo bot: cannot answer " + sender);
    }
}

} // namespace devserver::demobot
