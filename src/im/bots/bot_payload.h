#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "openim/client/message_records.h"
#include "src/util/ordered_json.h"

// The "kesh.bot" and "kesh.typing" custom messages: readers, the parse memo,
// the text of a bot message and the typing label.
namespace kesh::bots {

// Offsets and lengths count UTF-16 code units of the payload text.
struct BotEntity {
    QString type;
    qint64 offset = 0;
    qint64 length = 1;
    QString url;
    QString language;
    bool operator==(const BotEntity&) const = default;
};

struct BotReply {
    QString clientMsgID;
    QString senderName;
    QString text;
    bool operator==(const BotReply&) const = default;
};

struct BotButton {
    QString text;
    QString data;
    QString url;
    // A url button opens its link and never sends its data.
    bool isUrl() const { return !url.isEmpty(); }
    bool operator==(const BotButton&) const = default;
};

struct BotPayload {
    QString text;
    QList<BotEntity> entities;
    std::optional<BotReply> reply;
    QList<QList<BotButton>> keyboard;
    bool operator==(const BotPayload&) const = default;
};

// Reads a "kesh.bot" data text; none for anything else.
std::optional<BotPayload> parseBotPayload(const QString& data);

// The payload of a custom message, answered from a process-wide memo keyed by
// the data text (emptied when it holds more than 500 entries on a miss).
std::optional<BotPayload> botPayloadOf(const openim::Message& message);
// Entries in the memo (for tests).
qsizetype botMemoSize();
void clearBotMemo();

// The text of a bot message: its customElem description when set, else the
// payload text; none for a message that is no bot message.
std::optional<QString> botTextOf(const openim::Message& message);

// The custom element of a bot message, members in the order written.
OrderedJsonObject botCustomElem(const QString& data, const BotPayload& payload);
// A copy of the message turned into a bot message; every other field stays.
openim::Message asBotMessage(const openim::Message& message, const QString& data, const BotPayload& payload);

// The action of a "kesh.typing" message ("typing" when empty), else none.
std::optional<QString> typingActionOf(const openim::Message& message);
// The display text of a typing signal, with the bot's name when given.
QString typingLabel(const QString& action, const std::optional<QString>& name = std::nullopt);
// The text key of an action.
QString typingKey(const QString& action);

} // namespace kesh::bots
