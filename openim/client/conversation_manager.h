#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "openim/client/conversation_records.h"
#include "openim/client/listeners.h"
#include "openim/client/manager_channel.h"

namespace openim {

// Conversations, drafts, unread counts and typing states.
class ConversationManager {
public:
    explicit ConversationManager(const kesh::rt::MethodChannel* channel)
        : channel_(channel, QStringLiteral("conversationManager"))
    {
    }

    QCoro::Task<> setConversationListener(OnConversationListener* listener);
    OnConversationListener* listener() const { return listener_; }

    QCoro::Task<QList<ConversationInfo>> getAllConversationList();
    QCoro::Task<QList<ConversationInfo>> getConversationListSplit(qint64 offset = 0, qint64 count = 20);
    // sessionType: 1 one-to-one (sourceID a user id), 3 group (sourceID a group id).
    QCoro::Task<ConversationInfo> getOneConversation(const QString& sourceID, qint64 sessionType);
    QCoro::Task<QList<ConversationInfo>> getMultipleConversation(const QStringList& conversationIDList);
    QCoro::Task<> setConversationDraft(const QString& conversationID, const QString& draftText);
    QCoro::Task<> hideConversation(const QString& conversationID);
    QCoro::Task<> markConversationMessageAsRead(const QString& conversationID);
    // The total, or nothing when the core's answer is not an integer.
    QCoro::Task<std::optional<qint64>> getTotalUnreadMsgCount();
    QCoro::Task<QString> getConversationIDBySessionType(const QString& sourceID, qint64 sessionType);
    QCoro::Task<> clearConversationAndDeleteAllMsg(const QString& conversationID);
    QCoro::Task<> deleteConversationAndDeleteAllMsg(const QString& conversationID);
    QCoro::Task<QString> getAtAllTag();
    QCoro::Task<> hideAllConversations();
    QCoro::Task<> changeInputStates(const QString& conversationID, bool focus);
    // The platforms on which the user is typing in the conversation.
    QCoro::Task<QList<qint64>> getInputStates(const QString& conversationID, const QString& userID);
    // req: the fields to change, for example {"groupAtType": 0}.
    QCoro::Task<> setConversation(const QString& conversationID, const ValueMap& req);

private:
    ManagerChannel channel_;
    OnConversationListener* listener_ = nullptr;
};

} // namespace openim
