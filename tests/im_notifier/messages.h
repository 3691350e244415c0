/*
 * Builds small message and conversation records for the notifier tests. The custom and mention
 * builders start from textFrom and swap its text element for their own, so the addressing is set
 * in one place.
 */
#pragma once

#include <QStringList>

#include "openim/client/conversation_records.h"
#include "openim/client/message_records.h"

namespace kesh::im::test {

// A text message from `from` to "me", or to a group when groupID is given.
inline openim::Message textFrom(const QString& id, const QString& from, const QString& nickname,
                                const QString& groupID = {})
{
    openim::Message m;
    m.clientMsgID = id;
    m.sendID = from;
    m.senderNickname = nickname;
    m.contentType = 101;
    m.textElem.emplace().content = QStringLiteral("text of ") + id;
    // The session type and the target go together: 1 with a receiver, 3 with a group.
    if (groupID.isEmpty()) {
        m.sessionType = 1;
        m.recvID = QStringLiteral("me");
    } else {
        m.sessionType = 3;
        m.groupID = groupID;
    }
    return m;
}

inline openim::Message customFrom(const QString& from, const QString& data)
{
    openim::Message m = textFrom(QStringLiteral("c"), from, QStringLiteral("Ann"));
    // Cleared so that the record carries only the element matching its type.
    m.textElem.reset();
    m.contentType = 110;
    m.customElem.emplace().data = data;
    return m;
}

// The user list and the at-self flag are set independently, so a test can check either alone.
inline openim::Message mentionFrom(const QString& from, const QStringList& atUsers, bool atSelf,
                                   const QString& groupID = QStringLiteral("g1"))
{
    openim::Message m = textFrom(QStringLiteral("at"), from, QStringLiteral("Ann"), groupID);
    m.textElem.reset();
    m.contentType = 106;
    auto& at = m.atTextElem.emplace();
    at.text = QStringLiteral("hi all");
    at.atUserList = atUsers;
    at.isAtSelf = atSelf;
    return m;
}

// A nonzero recvMsgOpt, 1 or 2, is what the tests use for a muted conversation.
inline openim::ConversationInfo conversation(const QString& id, qint64 recvMsgOpt, const QString& showName = {})
{
    openim::ConversationInfo c;
    c.conversationID = id;
    c.recvMsgOpt = recvMsgOpt;
    c.showName = showName;
    return c;
}

} // namespace kesh::im::test
