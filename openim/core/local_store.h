#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace openim {

class Sdk;
class WalCheckpointer;

// The signed-in user's local data: messages and conversations as JSON records
// with the columns the queries need, in SQLite under dataDir. Worker thread only.
class LocalStore {
public:
    explicit LocalStore(Sdk& sdk);
    ~LocalStore();

    // Opens (creating when new) the user's database; *fresh tells whether it was new.
    bool open(const QString& dataDir, const QString& userId, bool* fresh);
    void close();
    bool isOpen() const { return !connection_.isEmpty(); }

    QSqlQuery run(const QString& sql, std::initializer_list<QVariant> binds) const;

    // Groups the writes made while it lives into one transaction (nested ones
    // join the outermost). Rolled back unless committed; never held across co_await.
    class Transaction {
    public:
        explicit Transaction(LocalStore& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        LocalStore& store_;
        bool done_ = false;
    };

    // Stored message bodies exactly as kept (compact JSON), for answers that
    // splice them in without parsing. The buffers live on between calls so a
    // large answer reuses its memory.
    struct RawRows {
        QByteArray bytes;              // the bodies back to back
        std::vector<qsizetype> ends;   // where each body ends in bytes
        std::vector<qint64> seqs;      // each body's seq
        qsizetype size() const { return qsizetype(ends.size()); }
        QByteArrayView body(qsizetype i) const
        {
            const qsizetype begin = i == 0 ? 0 : ends[size_t(i - 1)];
            return QByteArrayView(bytes).sliced(begin, ends[size_t(i)] - begin);
        }
    };
    // Runs a query whose columns are (body, seq) and collects its rows. The
    // result stays valid until the next call.
    const RawRows& rawRows(const char* sql, std::initializer_list<QVariant> binds);
    // A buffer for building answers, empty, with the capacity of earlier answers.
    QByteArray& answerBuffer();

    // Sends waiting for the server's answer, by client message id: the echo
    // of such a message is recorded by the answer's own write.
    void beginSending(const QString& clientMsgId) { sending_.insert(clientMsgId); }
    void endSending(const QString& clientMsgId) { sending_.remove(clientMsgId); }
    bool isSending(const QString& clientMsgId) const { return sending_.contains(clientMsgId); }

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
    void installCheckpointer(const QString& path);

    Sdk& sdk_;
    QString connection_;
    int transactionDepth_ = 0;
    RawRows rows_;
    QByteArray answer_;
    QSet<QString> sending_;
    std::unique_ptr<WalCheckpointer> checkpointer_;
};

// The conversation id of a message as seen by self.
QString conversationIdOf(const QJsonObject& message, const QString& self);
// The peer of a one-to-one conversation id as seen by self; empty when self is
// on neither end.
QString peerOf(const QString& conversationId, const QString& self);
// Text that local search matches against.
QString searchTextOf(const QJsonObject& message);

} // namespace openim
