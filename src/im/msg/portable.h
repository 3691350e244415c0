#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

#include "openim/client/message_records.h"

// Portable copies of messages for forwarding and favourites, quoting a part
// of a message, and the favourite record saved on the server.
namespace kesh::im::msg {

// The message's portable fields only; "ex" holds nothing but the caption or
// the sticker key, so burn, view-once and forwarding marks never travel.
QJsonObject portableJson(const openim::Message& message);
// The record of a copy of json with "status" 2 (sent).
openim::Message sentCopy(QJsonObject json);
// What the forward action hands to the SDK.
openim::Message forwardable(const openim::Message& message);
// A text message carrying the excerpt in place of the message's content.
openim::Message quoteExcerpt(const openim::Message& message, const QString& excerpt);

struct FavoriteInput {
    QString kind; // text, link, image, voice, video, file, card, location or article
    QString summary;
    QJsonObject payload; // {"message": portable JSON, "from": sender name}
    QString sourceID;
    // {"kind", "summary", "payload", "sourceID"}.
    QJsonObject toJson() const;
};

// None for kinds that cannot be saved. summary: the message's summary text.
std::optional<FavoriteInput> favoriteFrom(const openim::Message& message, const QString& summary);
// (kind, label) of the favourites page's filter; the empty kind means all.
QList<std::pair<QString, QString>> favoriteKinds();

} // namespace kesh::im::msg
