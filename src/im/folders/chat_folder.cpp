/*
 * Decides which conversations belong to a chat folder, and edits, reads and writes the folder
 * records. A conversation's JSON is first reduced to ChatFacts, and the overloads taking
 * QJsonObject go through that step before the shared inFolder rule decides. Listing and counting
 * both rest on that rule, so a change to it reaches folderChats and folderUnread alike.
 */
#include "src/im/folders/chat_folder.h"

#include "src/i18n/i18n.h"
#include "src/util/json_values.h"

#include <QDateTime>
#include <QJsonArray>

namespace kesh::folders {
namespace {

OrderedJsonArray textList(const QStringList& list)
{
    OrderedJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

bool isMuted(const QJsonObject& c)
{
    return json::whole(c.value(QLatin1String("recvMsgOpt"))) != 0;
}

bool takesByType(const ChatFolder& f, bool group)
{
    return group ? f.groups : f.privates;
}

} // namespace

ChatFolder ChatFolder::fromJson(const QJsonObject& o)
{
    // Values are matched to fields by position, so they must follow the declaration order in
    // ChatFolder; two swapped flags would still compile.
    return {json::textForm(o, "id"),
            json::textForm(o, "name"),
            json::isTrue(o, "privates"),
            json::isTrue(o, "groups"),
            json::texts(o.value(QLatin1String("include"))),
            json::texts(o.value(QLatin1String("exclude"))),
            json::isTrue(o, "noMuted"),
            json::isTrue(o, "noRead")};
}

OrderedJsonObject ChatFolder::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("privates"), privates},
            {QStringLiteral("groups"), groups},
            {QStringLiteral("include"), textList(include)},
            {QStringLiteral("exclude"), textList(exclude)},
            {QStringLiteral("noMuted"), noMuted},
            {QStringLiteral("noRead"), noRead}};
}

// The id cannot be changed through here, so a copy still matches its original when looked up by
// id.
ChatFolder ChatFolder::copyWith(std::optional<QString> name_, std::optional<bool> privates_, std::optional<bool> groups_,
                                std::optional<QStringList> include_, std::optional<QStringList> exclude_,
                                std::optional<bool> noMuted_, std::optional<bool> noRead_) const
{
    return {id,
            name_.value_or(name),
            privates_.value_or(privates),
            groups_.value_or(groups),
            include_.value_or(include),
            exclude_.value_or(exclude),
            noMuted_.value_or(noMuted),
            noRead_.value_or(noRead)};
}

ChatFolder ChatFolder::withChat(const QString& c, bool add) const
{
    // Leaving both lists first avoids duplicates and keeps a chat from being in both. A removed
    // chat goes to exclude only when the type rule would bring it back: taking "sg_1" out of a
    // folder with groups on excludes it, while with groups off it just leaves include.
    QStringList in = include;
    QStringList out = exclude;
    in.removeAll(c);
    out.removeAll(c);
    if (add)
        in.append(c);
    else if (takesByType(*this, c.startsWith(QLatin1String("sg_"))))
        out.append(c);
    return copyWith(std::nullopt, std::nullopt, std::nullopt, in, out);
}

QList<ChatFolder> parseFolders(const QJsonValue& v)
{
    return json::listOf<ChatFolder>(v, &ChatFolder::fromJson);
}

QByteArray foldersJsonText(const QList<ChatFolder>& folders)
{
    OrderedJsonArray a;
    for (const ChatFolder& f : folders)
        a.append(f.toJson());
    return a.toJson();
}

ChatFacts chatFacts(const QJsonObject& c)
{
    // Type 3 marks a group here, while withChat goes by the "sg_" prefix of the id. The two have
    // to agree, or a chat taken out by hand could still match the type rule.
    return {json::textOnly(c, "conversationID"), json::whole(c.value(QLatin1String("conversationType"))) == 3, isMuted(c),
            json::whole(c.value(QLatin1String("unreadCount")))};
}

QList<ChatFacts> chatFacts(const QList<QJsonObject>& conversations)
{
    QList<ChatFacts> out;
    out.reserve(conversations.size());
    for (const QJsonObject& c : conversations)
        out.append(chatFacts(c));
    return out;
}

// The order of the tests sets the priority: exclude beats include, and include beats the type and
// the noMuted and noRead filters. A muted chat in include therefore shows in a folder with noMuted
// on.
bool inFolder(const ChatFolder& f, const ChatFacts& c)
{
    if (f.exclude.contains(c.id))
        return false;
    if (f.include.contains(c.id))
        return true;
    if (!takesByType(f, c.group))
        return false;
    if (f.noMuted && c.muted)
        return false;
    if (f.noRead && c.unread == 0)
        return false;
    return true;
}

QList<qsizetype> folderChatIndexes(const ChatFolder& f, const QList<ChatFacts>& chats)
{
    QList<qsizetype> out;
    for (qsizetype i = 0; i < chats.size(); ++i) {
        if (inFolder(f, chats[i]))
            out.append(i);
    }
    return out;
}

int folderUnread(const ChatFolder& f, const QList<ChatFacts>& chats)
{
    int n = 0;
    for (const ChatFacts& c : chats) {
        // Counts chats, not messages: unmuted chats with 5 and 2 unread give 2.
        if (c.unread > 0 && !c.muted && inFolder(f, c))
            ++n;
    }
    return n;
}

bool inFolder(const ChatFolder& f, const QJsonObject& c)
{
    return inFolder(f, chatFacts(c));
}

QList<QJsonObject> folderChats(const ChatFolder& f, const QList<QJsonObject>& conversations)
{
    QList<QJsonObject> out;
    // facts runs parallel to conversations, so an index found in one is valid in the other.
    const QList<ChatFacts> facts = chatFacts(conversations);
    for (qsizetype i : folderChatIndexes(f, facts))
        out.append(conversations[i]);
    return out;
}

int folderUnread(const ChatFolder& f, const QList<QJsonObject>& conversations)
{
    return folderUnread(f, chatFacts(conversations));
}

QString newFolderID(qint64 micros)
{
    // For example, 1000 becomes "rs", from 27 * 36 + 28.
    return QString::number(micros, 36);
}

QString newFolderID()
{
    return newFolderID(QDateTime::currentMSecsSinceEpoch() * 1000);
}

QList<ChatFolder> suggestedFolders(const QList<ChatFolder>& current)
{
    const QList<ChatFolder> candidates{
        {QString(), t(QStringLiteral("im.folders.unread")), true, true, {}, {}, false, true},
        {QString(), t(QStringLiteral("im.folders.privates")), true, false, {}, {}, false, false},
        {QString(), t(QStringLiteral("im.folders.groups")), false, true, {}, {}, false, false},
    };
    QList<ChatFolder> out;
    for (const ChatFolder& c : candidates) {
        // Names are compared as t returns them now, so once a folder is renamed its suggestion
        // comes back.
        const bool taken = std::any_of(current.begin(), current.end(), [&](const ChatFolder& f) { return f.name == c.name; });
        if (!taken)
            out.append(c);
    }
    return out;
}

} // namespace kesh::folders
