/*
 * Converts story replies and story shares between the custom data of a message and a StoryReply.
 * parseStoryReply checks the message and hands its data to storyReplyFromData, and toData writes
 * the same keys back. The share flag selects which fields count: owner for a share, emoji or text
 * for a reply.
 */
#include "src/im/msg/story_reply.h"

#include "src/i18n/i18n.h"
#include "src/im/msg/custom_data.h"
#include "src/im/msg/message_kinds.h"
#include "src/util/ordered_json.h"

namespace kesh::im::msg {

QString StoryReply::summary() const
{
    const QString tag = t(QStringLiteral("story.tag"));
    if (share)
        return tag;
    // An emoji takes precedence over text. With both empty, trimming leaves the tag without its
    // trailing blank.
    return (tag + QLatin1Char(' ') + (isEmoji() ? emoji : text)).trimmed();
}

QString StoryReply::toData() const
{
    OrderedJsonObject o;
    if (share) {
        o.insert(QStringLiteral("type"), QStringLiteral("storyshare"));
        o.insert(QStringLiteral("story"), story);
        o.insert(QStringLiteral("owner"), owner);
        o.insert(QStringLiteral("thumb"), thumb);
        o.insert(QStringLiteral("kind"), kind);
    } else {
        o.insert(QStringLiteral("type"), QStringLiteral("storyreply"));
        o.insert(QStringLiteral("story"), story);
        o.insert(QStringLiteral("thumb"), thumb);
        o.insert(QStringLiteral("kind"), kind);
        // Only one of the two keys is written. A reply with neither gets an empty "text", which
        // storyReplyFromData refuses.
        if (isEmoji())
            o.insert(QStringLiteral("emoji"), emoji);
        else
            o.insert(QStringLiteral("text"), text);
    }
    return o.toJsonString();
}

std::optional<StoryReply> storyReplyFromData(const std::optional<QString>& data)
{
    // A quick search before parsing; the exact "type" is compared further down.
    if (!data || (!data->contains(QLatin1String("storyreply")) && !data->contains(QLatin1String("storyshare"))))
        return std::nullopt;
    const std::optional<QJsonObject> o = jsonObjectOf(*data);
    if (!o)
        return std::nullopt;
    // Both forms need a story id, so a missing, empty or non-string one rejects the data whatever
    // its type.
    const QJsonValue story = o->value(QLatin1String("story"));
    if (!story.isString() || story.toString().isEmpty())
        return std::nullopt;
    StoryReply r;
    r.story = story.toString();
    r.thumb = textField(*o, QLatin1String("thumb"));
    // Any value other than "video", a missing one included, becomes "img", so kind has just two
    // values after parsing.
    r.kind = textField(*o, QLatin1String("kind")) == QLatin1String("video") ? QStringLiteral("video")
                                                                             : QStringLiteral("img");
    const QString type = textField(*o, QLatin1String("type"));
    // A share returns before emoji and text are read, so those stay empty even if the data has
    // them.
    if (type == QLatin1String("storyshare")) {
        r.owner = textField(*o, QLatin1String("owner"));
        r.share = true;
        return r;
    }
    if (type != QLatin1String("storyreply"))
        return std::nullopt;
    r.emoji = textField(*o, QLatin1String("emoji"));
    const QString text = textField(*o, QLatin1String("text"));
    if (r.emoji.isEmpty() && text.isEmpty())
        return std::nullopt;
    // Text is kept only without an emoji: data with both yields the emoji alone, matching what
    // toData would write.
    if (r.emoji.isEmpty())
        r.text = text;
    return r;
}

std::optional<StoryReply> parseStoryReply(const openim::Message& message)
{
    if (message.contentType.value_or(0) != ContentType::custom || !message.customElem)
        return std::nullopt;
    return storyReplyFromData(message.customElem->data);
}

} // namespace kesh::im::msg
