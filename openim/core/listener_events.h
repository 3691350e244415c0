#pragma once

// The IM core's listener event codes, shared by the core, the binding that
// turns them into listener calls, the development server that pushes them and
// the tests. Each code belongs to one listener (in brackets).
namespace openim::events {

enum ListenerEvent : int {
    // [connection]
    Connecting = 0,
    ConnectSuccess = 1,
    ConnectFailed = 2,
    KickedOffline = 3,
    UserTokenExpired = 4,
    UserTokenInvalid = 57,
    // [group]
    JoinedGroupAdded = 5,
    JoinedGroupDeleted = 6,
    GroupMemberAdded = 7,
    GroupMemberDeleted = 8,
    GroupApplicationAdded = 9,
    GroupApplicationDeleted = 10,
    GroupInfoChanged = 11,
    GroupDismissed = 12,
    GroupMemberInfoChanged = 13,
    GroupApplicationAccepted = 14,
    GroupApplicationRejected = 15,
    // [friendship]
    FriendApplicationAdded = 16,
    FriendApplicationDeleted = 17,
    FriendApplicationAccepted = 18,
    FriendApplicationRejected = 19,
    FriendAdded = 20,
    FriendDeleted = 21,
    FriendInfoChanged = 22,
    BlackAdded = 23,
    BlackDeleted = 24,
    // [conversation]
    SyncStart = 25,
    SyncFinish = 26,
    SyncProgress = 27,
    SyncFailed = 28,
    NewConversation = 29,
    ConversationChanged = 30,
    TotalUnreadChanged = 31,
    InputStatusChanged = 55,
    // [advanced message]
    RecvNewMessage = 32,
    RecvC2CReadReceipt = 33,
    NewRecvMessageRevoked = 35,
    RecvOfflineNewMessage = 39,
    MsgDeleted = 40,
    RecvOnlineOnlyMessage = 56,
    // [user]
    SelfInfoUpdated = 43,
    UserStatusChanged = 44,
    // [custom business]
    RecvCustomBusiness = 45,
    // [upload file]
    UploadProgress = 100,
    UploadComplete = 101,
};

} // namespace openim::events
