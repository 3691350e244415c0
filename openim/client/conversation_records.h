#pragma once

#include "openim/client/message_records.h"
#include "openim/client/record.h"

// Records of conversations (OpenIM client API).
namespace openim {

// conversationType: 1 one-to-one, 3 group; recvMsgOpt 0 notifies.
// latestMsg arrives as a message or as its JSON text.
#define OPENIM_CONVERSATION_INFO_FIELDS(F)                                                                     \
    F(Text, conversationID) F(Int, conversationType) F(Text, userID) F(Text, groupID) F(Text, showName)       \
    F(Text, faceURL) F(Int, recvMsgOpt) F(Int, unreadCount) F(Rec<Message>, latestMsg)                        \
    F(Int, latestMsgSendTime) F(Text, draftText) F(Int, draftTextTime) F(Bool, isPinned)                      \
    F(Bool, isPrivateChat) F(Int, burnDuration) F(Bool, isMsgDestruct) F(Int, msgDestructTime) F(Text, ex)    \
    F(Bool, isNotInGroup) F(Int, groupAtType)
OPENIM_DECLARE_RECORD(ConversationInfo, OPENIM_CONVERSATION_INFO_FIELDS)

// The typing state of a conversation (onConversationUserInputStatusChanged).
#define OPENIM_INPUT_STATUS_CHANGED_DATA_FIELDS(F)                                                             \
    F(Text, conversationID) F(Text, userID) F(List<qint64>, platformIDs)
OPENIM_DECLARE_RECORD(InputStatusChangedData, OPENIM_INPUT_STATUS_CHANGED_DATA_FIELDS)

} // namespace openim
