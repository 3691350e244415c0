/*
 * Builds reduced JSON copies of messages for forwarding and for favourites, and rewrites a message
 * into a quoted excerpt. Copying goes through portableJson: forwardable passes its result to
 * sentCopy, while favoriteFrom stores it as the payload beside the sender's name. quoteExcerpt
 * takes another path and edits the full JSON of the message. The functions share no state and need
 * no order of calls.
 */
#include "src/im/msg/portable.h"

#include "src/i18n/i18n.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/msg/rich_content.h"
#include "src/im/stickers/stickers.h"

namespace kesh::im::msg {

QJsonObject portableJson(const openim::Message& message)
{
    // An allow list: a key that is not named here stays out of every copy. The message's own "ex"
    // and "status" are absent, since the first is rebuilt below and the second is set by sentCopy.
    static const char* const kept[] = {"clientMsgID", "contentType",  "sendID",    "senderNickname", "senderFaceUrl",
                                       "sendTime",    "textElem",     "pictureElem", "videoElem",    "fileElem",
                                       "soundElem",   "locationElem", "cardElem",  "customElem",     "atTextElem",
                                       "quoteElem"};
    const QJsonObject all = message.toJson();
    QJsonObject out;
    for (const char* key : kept) {
        const auto it = all.constFind(QLatin1String(key));
        if (it != all.constEnd())
            out.insert(it.key(), it.value());
    }
    // The caption is tried first, so a message with both a caption and a sticker keeps only the
    // caption. Neither helper is handed the message's old "ex", which is how its other marks stay
    // behind. With neither, the copy has no "ex" key.
    std::optional<QString> ex;
    const QString caption = captionOf(message);
    if (!caption.isEmpty())
        ex = exWithCaption(std::nullopt, caption);
    else if (const std::optional<Sticker> sticker = stickerOf(message))
        ex = exWithSticker(QString(), *sticker);
    if (ex)
        out.insert(QStringLiteral("ex"), *ex);
    return out;
}

openim::Message sentCopy(QJsonObject json)
{
    // insert replaces an existing value, so a status already in json is lost. The parameter is a
    // copy, so the caller's object does not change.
    json.insert(QStringLiteral("status"), MsgStatus::sent);
    return openim::Message::fromJson(json);
}

openim::Message forwardable(const openim::Message& message)
{
    return sentCopy(portableJson(message));
}

openim::Message quoteExcerpt(const openim::Message& message, const QString& excerpt)
{
    // Starting from the full JSON keeps the identity fields of the quoted message; only its
    // content is exchanged.
    QJsonObject json = message.toJson();
    json.insert(QStringLiteral("contentType"), ContentType::text);
    json.insert(QStringLiteral("textElem"), QJsonObject{{QStringLiteral("content"), excerpt}});
    // These elements describe the whole message and would contradict the text type and the excerpt
    // set above.
    json.remove(QLatin1String("atTextElem"));
    json.remove(QLatin1String("quoteElem"));
    json.remove(QLatin1String("customElem"));
    return openim::Message::fromJson(json);
}

QJsonObject FavoriteInput::toJson() const
{
    return QJsonObject{{QStringLiteral("kind"), kind},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("payload"), payload},
                       {QStringLiteral("sourceID"), sourceID}};
}

namespace {

std::optional<QString> favoriteKindOf(const openim::Message& message)
{
    switch (message.contentType.value_or(0)) {
    case ContentType::text:
    case ContentType::atText:
    case ContentType::quote:
        return QStringLiteral("text");
    case ContentType::picture:
        return QStringLiteral("image");
    case ContentType::voice:
        return QStringLiteral("voice");
    case ContentType::video:
        return QStringLiteral("video");
    case ContentType::file:
        return QStringLiteral("file");
    case ContentType::card:
        return QStringLiteral("card");
    case ContentType::location:
        return QStringLiteral("location");
    // A custom message can be saved only if it parses as an article; a story reply, for example,
    // gives none.
    case ContentType::custom:
        if (parseArticle(message))
            return QStringLiteral("article");
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<FavoriteInput> favoriteFrom(const openim::Message& message, const QString& summary)
{
    std::optional<QString> kind = favoriteKindOf(message);
    if (!kind)
        return std::nullopt;
    // "link" comes only from here, never from the content type. The summary is searched, not the
    // message: a quote whose summary holds a web address becomes "link", while a picture with such
    // a summary stays "image".
    if (*kind == QLatin1String("text") && firstUrl(summary))
        kind = QStringLiteral("link");
    FavoriteInput input;
    input.kind = *kind;
    input.summary = summary;
    input.payload = QJsonObject{{QStringLiteral("message"), portableJson(message)},
                                {QStringLiteral("from"), message.senderNickname.value_or(QString())}};
    input.sourceID = message.clientMsgID.value_or(QString());
    return input;
}

QList<std::pair<QString, QString>> favoriteKinds()
{
    // Apart from the empty one, the keys are the strings favoriteFrom writes as kind, so both
    // places must change together.
    return {{QString(), t(QStringLiteral("favorites.kindAll"))},
            {QStringLiteral("text"), t(QStringLiteral("favorites.kindText"))},
            {QStringLiteral("link"), t(QStringLiteral("favorites.kindLink"))},
            {QStringLiteral("image"), t(QStringLiteral("favorites.kindImage"))},
            {QStringLiteral("video"), t(QStringLiteral("favorites.kindVideo"))},
            {QStringLiteral("file"), t(QStringLiteral("favorites.kindFile"))},
            {QStringLiteral("location"), t(QStringLiteral("favorites.kindLocation"))},
            {QStringLiteral("card"), t(QStringLiteral("favorites.kindCard"))},
            {QStringLiteral("article"), t(QStringLiteral("favorites.kindArticle"))}};
}

} // namespace kesh::im::msg
