#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <optional>

namespace openim {

class Sdk;

// The signed-in user's local data: messages and conversations as JSON records
// with the columns the queries need, in SQLite under dataDir. Worker thread only.
class LocalStore {
public:
    explicit LocalStore(Sdk& sdk) : sdk_(sdk) {}
    ~LocalStore() { close(); }

    // Opens (creating when new) the user's database; *fresh tells whether it was new.
    bool open(const QString& dataDir, const QString& userId, bool* fresh);
    void close();
    bool isOpen() const { return !connection_.isEmpty(); }

    QSqlQuery run(const QString& sql, std::initializer_list<QVariant> binds) const;

    // Messages
    void saveMessage(const QJsonObject& message);
    std::optional<QJsonObject> message(const QString& clientMsgId) const;
    bool deleteMessage(const QString& clientMsgId);
    QJsonArray messages(QSqlQuery& query) const; // body column first
    int unreadCount(const QString& conversationId) const;
    QJsonObject latestMessage(const QString& conversationId) const;

    // Conversations
    std::optional<QJsonObject> conversation(const QString& conversationId) const;
    void saveConversation(const QJsonObject& conversation);
    void deleteConversation(const QString& conversationId);
    QJsonArray conversations(bool includeHidden) const;
    qint64 syncedSeq(const QString& conversationId) const;
    void setSyncedSeq(const QString& conversationId, qint64 seq);

    // Lists kept from the server (friends, block list, joined groups), by kind,
    // in the server's order; answered from while the server is unreachable.
    void replaceCached(const QString& kind, const QJsonArray& list, const QString& idKey);
    QJsonArray cached(const QString& kind) const;

    // Small key/value settings.
    QString value(const QString& key) const;
    void setValue(const QString& key, const QString& value);

private:
    QSqlDatabase db() const;

    Sdk& sdk_;
    QString connection_;
};

// The conversation id of a message as seen by self.
QString conversationIdOf(const QJsonObject& message, const QString& self);
// Text that local search matches against.
QString searchTextOf(const QJsonObject& message);

} // namespace openim
