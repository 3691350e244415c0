#pragma once

#include "src/util/ordered_json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kesh::folders {

// A named rule over the conversation list.
struct ChatFolder {
    QString id;
    QString name;
    bool privates = false;
    bool groups = false;
    QStringList include;
    QStringList exclude;
    bool noMuted = false;
    bool noRead = false;

    static ChatFolder fromJson(const QJsonObject& o);
    // All eight keys in field order.
    OrderedJsonObject toJson() const;
    ChatFolder copyWith(std::optional<QString> name = std::nullopt, std::optional<bool> privates = std::nullopt,
                        std::optional<bool> groups = std::nullopt, std::optional<QStringList> include = std::nullopt,
                        std::optional<QStringList> exclude = std::nullopt, std::optional<bool> noMuted = std::nullopt,
                        std::optional<bool> noRead = std::nullopt) const;
    // The folder with one conversation added by hand or taken out.
    ChatFolder withChat(const QString& conversationID, bool add) const;
    bool operator==(const ChatFolder&) const = default;
};

// Object elements of a JSON list through ChatFolder::fromJson; else [].
QList<ChatFolder> parseFolders(const QJsonValue& v);
QByteArray foldersJsonText(const QList<ChatFolder>& folders);

// What membership reads of a conversation, read once for many folders.
struct ChatFacts {
    QString id;
    bool group = false;
    bool muted = false;
    qint64 unread = 0;
};
ChatFacts chatFacts(const QJsonObject& conversation);
QList<ChatFacts> chatFacts(const QList<QJsonObject>& conversations);
bool inFolder(const ChatFolder& folder, const ChatFacts& chat);
// Positions in the given list of the folder's conversations, in order.
QList<qsizetype> folderChatIndexes(const ChatFolder& folder, const QList<ChatFacts>& chats);
int folderUnread(const ChatFolder& folder, const QList<ChatFacts>& chats);

// Conversations are OpenIM conversation records as JSON.
bool inFolder(const ChatFolder& folder, const QJsonObject& conversation);
QList<QJsonObject> folderChats(const ChatFolder& folder, const QList<QJsonObject>& conversations);
// Conversations of the folder with unread messages that are not muted.
int folderUnread(const ChatFolder& folder, const QList<QJsonObject>& conversations);
// The time in microseconds in base 36.
QString newFolderID(qint64 microsSinceEpoch);
QString newFolderID();
// Candidates whose name no current folder has.
QList<ChatFolder> suggestedFolders(const QList<ChatFolder>& current);

} // namespace kesh::folders
