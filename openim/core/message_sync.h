#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <qcoro/qcorotask.h>

namespace openim {

class Sdk;

// Conversation settings kept on the server and shared by the user's devices.
const QStringList& sharedConversationSettings();

// Applies messages and notices from the server to the local store and raises
// the listener events; catches up by sequence number after (re)connecting.
class MessageSync : public QObject {
public:
    enum class Mode { Live, CatchUp, Silent };
    // A conversation's "groupAtType": bit 1 the user was mentioned, bit 2 everybody was.
    enum Mention { AtMe = 1, AtAll = 2 };

    MessageSync(Sdk& sdk, QObject* parent);

    void onPush(const QString& type, const QJsonValue& data);
    void startCatchUp();

    // Applies one server message; returns true when it was new locally.
    bool apply(const QJsonObject& message, Mode mode);
    // Fetches a seq range of a conversation and applies it silently (history).
    QCoro::Task<int> backfill(QString conversationId, qint64 begin, qint64 end);

    // Creates the conversation record when missing; returns it.
    QJsonObject ensureConversation(const QString& conversationId, int sessionType, const QString& sourceId);
    // Recomputes latest message and unread count, saves, and raises
    // onNewConversation / onConversationChanged; then the total unread count.
    void touchConversation(const QString& conversationId, bool unhide = true);
    void conversationChanged(const QJsonObject& conversation);
    void publishTotalUnread();
    int totalUnread() const;

    // Marks every message of others in the conversation read; returns their ids.
    QStringList markLocalRead(const QString& conversationId);
    QJsonArray inputStates(const QString& conversationId, const QString& userId) const;

    // Takes the settings the user's devices share (from the server) into the
    // local conversation; returns true when something changed.
    bool applySettings(const QString& conversationId, const QJsonObject& settings);

private:
    QCoro::Task<> catchUp();
    // The messages of [begin, end] the core can read: a reply it cannot parse is
    // split until the unreadable message is alone, which is logged and left out.
    QCoro::Task<QJsonArray> pullReadable(QString conversationId, qint64 begin, qint64 end);
    QCoro::Task<> refreshInfo(QString conversationId);
    // Refetches the locally kept friend, block and joined-group lists.
    QCoro::Task<> refreshLists(bool friends, bool groups);
    // Sets atTextElem.isAtSelf of a received mention; returns its Mention bits.
    int markMentions(QJsonObject& message) const;
    void applyRevoke(const QJsonObject& notice, Mode mode);
    void onReceipt(const QJsonObject& receipt);
    // Own one-to-one messages up to readSeq become read (event 33 lists them).
    void markOwnRead(const QString& conversationId, const QString& reader, qint64 readSeq, qint64 readTime);
    // Own group messages up to readSeq count one more reader (attachedInfoElem.groupHasReadInfo).
    // readerMinSeq: the reader sees only the messages above it (it joined later).
    void countGroupRead(const QString& conversationId, const QString& reader, qint64 readSeq, qint64 readerMinSeq);
    void onCleared(const QJsonObject& data);
    void onEvent(const QJsonObject& event);

    Sdk& sdk_;
    bool syncing_ = false;
    bool again_ = false;
    int lastTotal_ = -1;
    QSet<QString> batch_; // conversations changed during a catch-up
    bool batching_ = false;
    QHash<QString, QJsonArray> inputStates_; // "<conversationID>/<userID>" -> platform ids
};

} // namespace openim
