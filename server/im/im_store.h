#pragma once

#include "server/core/dev_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <optional>

namespace devserver {

// A refusal with an IM error code, turned into {"errCode","errMsg"} replies.
struct ImError {
    enum Code {
        Args = 1001,
        NoPermission = 1002,
        NotFound = 1004,
        TokenExpired = 1501,
        TokenInvalid = 1503,
        TokenRevoked = 1505,
        NotFriend = 1301,
        Blocked = 1302,
        GroupDismissed = 1401,
        NotInGroup = 1402,
        GroupMuted = 1403,
        MemberMuted = 1404,
        AlreadyDone = 1405,
        TooLarge = 1006,
        Repeated = 10204,
        Internal = 500,
    };
    int code;
    QString message;

    static ImError fromToken(const TokenCheck& check);
};

// Conversation ids: "si_<a>_<b>" with the two user ids sorted, "sg_<groupID>".
QString singleConversationId(const QString& a, const QString& b);
QString groupConversationId(const QString& groupId);

// A stored message as a row of the business API's message pages: the
// element of its content type as JSON text in "content".
QJsonObject searchRow(const QJsonObject& message);

// Thin prepared-statement helper over the server database.
class ImStore {
public:
    explicit ImStore(DevServer& server) : server_(server) {}
    bool createSchema();

    QSqlQuery run(const QString& sql, std::initializer_list<QVariant> binds) const;
    // The first column of the first row, or none. The statement is prepared
    // once and kept, as are those of execute().
    std::optional<QVariant> scalar(const QString& sql, std::initializer_list<QVariant> binds) const;
    // A statement without rows (insert, update, delete): the rows it changed, -1 when it failed.
    int execute(const QString& sql, std::initializer_list<QVariant> binds) const;
    // Lets go of the kept statements (before the database closes).
    void dropStatements() const
    {
        statements_.clear();
        failed_ = QSqlQuery();
    }

    // Users
    QJsonObject userJson(const QString& userId) const; // empty when unknown
    bool userExists(const QString& userId) const;

    // Messages: stores and assigns the next seq; throws ImError(Repeated) for a
    // clientMsgID already stored.
    QJsonObject storeMessage(QJsonObject message, const QString& conversationId);
    // The same in one transaction with what a send writes besides: the
    // conversation's members (made members when they are not) and the
    // sender's read mark at the new seq.
    QJsonObject storeSent(QJsonObject message, const QString& conversationId, const QStringList& members,
                          const QString& senderId);
    // Called after each message is stored (the search index follows).
    std::function<void()> stored;
    // One transaction around many sends (a group commit): storeSent keeps each
    // send apart inside it, so that a refused send undoes only itself.
    // beginBatch says whether the transaction began; endBatch commits, or
    // rolls the whole batch back and says so.
    bool beginBatch();
    bool endBatch();
    qint64 maxSeq(const QString& conversationId) const;
    QJsonArray messagesBySeq(const QString& conversationId, const QString& userId, qint64 begin, qint64 end) const;
    std::optional<QJsonObject> messageByClientId(const QString& conversationId, const QString& clientMsgId) const;
    void setHasReadSeq(const QString& userId, const QString& conversationId, qint64 seq);
    qint64 hasReadSeq(const QString& userId, const QString& conversationId) const;
    qint64 minSeq(const QString& userId, const QString& conversationId) const;
    void setMinSeq(const QString& userId, const QString& conversationId, qint64 seq);
    // Conversation ids the user belongs to.
    QStringList conversationsOf(const QString& userId) const;

    // Friendship
    bool isFriend(const QString& owner, const QString& other) const;
    bool isBlocked(const QString& owner, const QString& other) const;

    // Groups
    std::optional<QJsonObject> group(const QString& groupId) const;
    int roleOf(const QString& groupId, const QString& userId) const; // 0 = not a member
    QStringList groupMembers(const QString& groupId) const;
    QJsonObject memberJson(const QString& groupId, const QString& userId) const;
    // Whether the member holds an administrator right ("changeInfo", "banUsers",
    // ...): the owner holds all, ordinary members none, an administrator those
    // of its record, or every right but "addAdmins" when it has none.
    bool hasRight(const QString& groupId, const QString& userId, const QString& right) const;
    // Whether the user's preference "groupInviteApproval" is exactly true: others
    // bring it into groups only with its consent.
    bool joinsOnlyWithConsent(const QString& userId) const;

private:
    // A kept statement, ready for its binds.
    QSqlQuery& statement(const QString& sql, std::initializer_list<QVariant> binds) const;
    DevServer& server_;
    mutable QHash<QString, QSqlQuery> statements_;
    mutable QSqlQuery failed_;
    bool batching_ = false;
};

} // namespace devserver
