#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include "openim/core/catch_up.h"
#include "openim/core/read_marks.h"

#include <qcoro/qcorotask.h>

namespace openim {

class Sdk;

// Conversation settings kept on the server and shared by the user's devices.
const QStringList& sharedConversationSettings();

// Applies messages and notices from the server to the local store and raises
// the listener events; catching up (CatchUp) and read marks (ReadMarks) have
// their own classes.
class MessageSync : public QObject {
public:
    enum class Mode { Live, CatchUp, Silent };
    // A conversation's "groupAtType": bit 1 the user was mentioned, bit 2 everybody was.
    enum Mention { AtMe = 1, AtAll = 2 };

    MessageSync(Sdk& sdk, QObject* parent);

    void onPush(const QString& type, const QJsonValue& data);
    void startCatchUp() { catchUp_.start(); }

    // Applies one server message; returns true when it was new locally.
    bool apply(const QJsonObject& message, Mode mode);
    // Fetches a seq range of a conversation and applies it silently (history).
    QCoro::Task<int> backfill(QString conversationId, qint64 begin, qint64 end)
    {
        return catchUp_.backfill(std::move(conversationId), begin, end);
    }

    // Creates the conversation record when missing; returns it.
    QJsonObject ensureConversation(const QString& conversationId, int sessionType, const QString& sourceId);
    // Recomputes latest message and unread count, saves, and raises
    // onNewConversation / onConversationChanged; then the total unread count.
    void touchConversation(const QString& conversationId, bool unhide = true);
    void conversationChanged(const QJsonObject& conversation);
    void publishTotalUnread();
    int totalUnread() const;

    // Marks every message of others in the conversation read; returns their ids.
    QStringList markLocalRead(const QString& conversationId) { return reads_.markLocalRead(conversationId); }
    QJsonArray inputStates(const QString& conversationId, const QString& userId) const;

    // Takes the settings the user's devices share (from the server) into the
    // local conversation; returns true when something changed.
    bool applySettings(const QString& conversationId, const QJsonObject& settings);
    // Refetches the locally kept friend, block and joined-group lists.
    QCoro::Task<> refreshLists(bool friends, bool groups);

    // Takes the peer's or group's current name and picture into the conversation.
    QCoro::Task<> refreshInfo(QString conversationId);

private:
    // Sets atTextElem.isAtSelf of a received mention; returns its Mention bits.
    int markMentions(QJsonObject& message) const;
    void applyRevoke(const QJsonObject& notice, Mode mode);
    void onCleared(const QJsonObject& data);
    void onEvent(const QJsonObject& event);

    Sdk& sdk_;
    ReadMarks reads_;
    CatchUp catchUp_;
    int lastTotal_ = -1;
    QHash<QString, QJsonArray> inputStates_; // "<conversationID>/<userID>" -> platform ids
};

} // namespace openim
