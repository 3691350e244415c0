#pragma once

#include <QJsonObject>
#include <QString>

namespace devserver {

class BotsModule;
class ImModule;

// The built-in demo bot: answers every one-to-one message with a typing signal
// and a bot message, and its buttons deterministically.
namespace demobot {

// The bot message data answering a message of the user.
QJsonObject replyPayload(const QJsonObject& incoming);
// The reply to a button press (data of a callback button of its message).
QJsonObject callbackAnswer(const QString& data);
// Called for every delivered message; answers the ones sent to the bot.
void onDelivered(ImModule& im, const QJsonObject& message);

} // namespace demobot
} // namespace devserver
