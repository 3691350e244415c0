/*
 * Forwards conversation calls to the core by method name over channel_, with arguments packed into
 * a ValueMap. Each reply passes through a helper that matches the declared result: ignoreResult
 * where there is no value, recordResult for one record, listResult for lists, textResult and
 * integerResult for scalars. None of the methods is itself a coroutine: the body runs when the
 * method is called and hands back the helper's task, so the reference parameters are read before
 * the method returns. The one piece of state changed here is listener_.
 */
#include "openim/client/conversation_manager.h"

namespace openim {

namespace {
// Builds the argument map for calls that take a conversation ID and nothing else, so the key is
// spelled once for them. Methods that need a second key write out their own map.
ValueMap conversation(const QString& conversationID)
{
    return ValueMap{{QStringLiteral("conversationID"), conversationID}};
}
} // namespace

QCoro::Task<> ConversationManager::setConversationListener(OnConversationListener* listener)
{
    // Stored before the call goes out, so listener() already returns the new pointer while the
    // task is pending, and keeps returning it if the call fails. The pointer is not sent to the
    // core; the invoke has no arguments. Nothing in this class deletes the listener, so its owner
    // must keep it alive while it is set.
    listener_ = listener;
    return ignoreResult(channel_.invoke(QStringLiteral("setConversationListener")));
}

QCoro::Task<QList<ConversationInfo>> ConversationManager::getAllConversationList()
{
    return listResult<ConversationInfo>(channel_.invoke(QStringLiteral("getAllConversationList")));
}

QCoro::Task<QList<ConversationInfo>> ConversationManager::getConversationListSplit(qint64 offset, qint64 count)
{
    // Called without arguments, this sends offset 0 and count 20, the defaults in the header. Both
    // values go out as given, with no range check here.
    return listResult<ConversationInfo>(
        channel_.invoke(QStringLiteral("getConversationListSplit"),
                        ValueMap{{QStringLiteral("offset"), offset}, {QStringLiteral("count"), count}}));
}

QCoro::Task<ConversationInfo> ConversationManager::getOneConversation(const QString& sourceID, qint64 sessionType)
{
    // The meaning of sourceID depends on sessionType: ("g1", 3) sends {sourceID: "g1",
    // sessionType: 3} and asks for the conversation of group g1, while type 1 would treat "g1" as
    // a user id.
    return recordResult<ConversationInfo>(
        channel_.invoke(QStringLiteral("getOneConversation"),
                        ValueMap{{QStringLiteral("sourceID"), sourceID}, {QStringLiteral("sessionType"), sessionType}}));
}

QCoro::Task<QList<ConversationInfo>> ConversationManager::getMultipleConversation(const QStringList& conversationIDList)
{
    return listResult<ConversationInfo>(
        channel_.invoke(QStringLiteral("getMultipleConversation"),
                        ValueMap{{QStringLiteral("conversationIDList"), strings(conversationIDList)}}));
}

QCoro::Task<> ConversationManager::setConversationDraft(const QString& conversationID, const QString& draftText)
{
    return ignoreResult(channel_.invoke(
        QStringLiteral("setConversationDraft"),
        ValueMap{{QStringLiteral("conversationID"), conversationID}, {QStringLiteral("draftText"), draftText}}));
}

QCoro::Task<> ConversationManager::hideConversation(const QString& conversationID)
{
    return ignoreResult(channel_.invoke(QStringLiteral("hideConversation"), conversation(conversationID)));
}

QCoro::Task<> ConversationManager::markConversationMessageAsRead(const QString& conversationID)
{
    return ignoreResult(channel_.invoke(QStringLiteral("markConversationMessageAsRead"), conversation(conversationID)));
}

QCoro::Task<std::optional<qint64>> ConversationManager::getTotalUnreadMsgCount()
{
    // The optional keeps a count of 0 apart from an answer that is not an integer, so callers
    // should test for a value before using it.
    return integerResult(channel_.invoke(QStringLiteral("getTotalUnreadMsgCount")));
}

QCoro::Task<QString> ConversationManager::getConversationIDBySessionType(const QString& sourceID, qint64 sessionType)
{
    return textResult(
        channel_.invoke(QStringLiteral("getConversationIDBySessionType"),
                        ValueMap{{QStringLiteral("sourceID"), sourceID}, {QStringLiteral("sessionType"), sessionType}}));
}

QCoro::Task<> ConversationManager::clearConversationAndDeleteAllMsg(const QString& conversationID)
{
    return ignoreResult(
        channel_.invoke(QStringLiteral("clearConversationAndDeleteAllMsg"), conversation(conversationID)));
}

QCoro::Task<> ConversationManager::deleteConversationAndDeleteAllMsg(const QString& conversationID)
{
    // Sends the same arguments as clearConversationAndDeleteAllMsg; only the method name tells the
    // core which of the two is meant.
    return ignoreResult(
        channel_.invoke(QStringLiteral("deleteConversationAndDeleteAllMsg"), conversation(conversationID)));
}

QCoro::Task<QString> ConversationManager::getAtAllTag()
{
    return textResult(channel_.invoke(QStringLiteral("getAtAllTag")));
}

QCoro::Task<> ConversationManager::hideAllConversations()
{
    return ignoreResult(channel_.invoke(QStringLiteral("hideAllConversations")));
}

QCoro::Task<> ConversationManager::changeInputStates(const QString& conversationID, bool focus)
{
    return ignoreResult(
        channel_.invoke(QStringLiteral("changeInputStates"),
                        ValueMap{{QStringLiteral("conversationID"), conversationID}, {QStringLiteral("focus"), focus}}));
}

QCoro::Task<QList<qint64>> ConversationManager::getInputStates(const QString& conversationID, const QString& userID)
{
    // The list elements are plain integers, not records, hence qint64 as the element type.
    return listResult<qint64>(
        channel_.invoke(QStringLiteral("getInputStates"),
                        ValueMap{{QStringLiteral("conversationID"), conversationID}, {QStringLiteral("userID"), userID}}));
}

QCoro::Task<> ConversationManager::setConversation(const QString& conversationID, const ValueMap& req)
{
    // The changes stay nested under "req" beside the ID: a req of {"groupAtType": 0} is sent as
    // {conversationID: ..., req: {groupAtType: 0}}.
    return ignoreResult(
        channel_.invoke(QStringLiteral("setConversation"),
                        ValueMap{{QStringLiteral("conversationID"), conversationID}, {QStringLiteral("req"), req}}));
}

} // namespace openim
