/*
 * Describes the records as field lists, which OPENIM_DECLARE_RECORD turns into types. Each list is
 * a macro that applies another macro, F, to one (type, name) pair per field. Lists can be built on
 * each other: SearchFriendsInfo is the friend list plus relationship, so a field added to the
 * friend list shows up in both records. UserInfo nests three of the other records, so those have
 * to be declared above it.
 */
#pragma once

#include "openim/client/record.h"

// Records of users and friends (OpenIM client API).
namespace openim {

// F gets the type first and the name second. Nothing but spaces stands between the entries, so
// whatever F expands to must bring its own punctuation. Each line except the last needs its
// trailing backslash, or the list ends early.
#define OPENIM_PUBLIC_USER_INFO_FIELDS(F)                                                                      \
    F(Text, userID) F(Text, nickname) F(Text, faceURL) F(Int, gender) F(Int, appMangerLevel) F(Text, ex)
// The list is passed by its bare name, so it is not expanded here; the record macro supplies F.
// The list must already be defined at this point.
OPENIM_DECLARE_RECORD(PublicUserInfo, OPENIM_PUBLIC_USER_INFO_FIELDS)

#define OPENIM_FRIEND_INFO_FIELDS(F)                                                                           \
    F(Text, userID) F(Text, nickname) F(Text, faceURL) F(Int, gender) F(Text, phoneNumber) F(Int, birth)      \
    F(Text, email) F(Text, remark) F(Text, ex) F(Int, createTime) F(Int, addSource) F(Text, operatorUserID)
OPENIM_DECLARE_RECORD(FriendInfo, OPENIM_FRIEND_INFO_FIELDS)

// A friend found by searchFriends, with its relationship to the user.
#define OPENIM_SEARCH_FRIENDS_INFO_FIELDS(F) OPENIM_FRIEND_INFO_FIELDS(F) F(Int, relationship)
OPENIM_DECLARE_RECORD(SearchFriendsInfo, OPENIM_SEARCH_FRIENDS_INFO_FIELDS)

#define OPENIM_BLACKLIST_INFO_FIELDS(F)                                                                        \
    F(Text, userID) F(Text, nickname) F(Text, faceURL) F(Int, gender) F(Int, createTime) F(Int, addSource)    \
    F(Text, operatorUserID) F(Text, ex)
OPENIM_DECLARE_RECORD(BlacklistInfo, OPENIM_BLACKLIST_INFO_FIELDS)

#define OPENIM_USER_INFO_FIELDS(F)                                                                             \
    F(Text, userID) F(Text, nickname) F(Text, faceURL) F(Int, gender) F(Text, phoneNumber) F(Int, birth)      \
    F(Text, email) F(Text, ex) F(Int, createTime) F(Text, remark) F(Int, globalRecvMsgOpt)                    \
    F(Int, allowAddFriend) F(Int, allowBeep) F(Int, allowVibration) F(Int, forbidden) F(Int, appMangerLevel)  \
    F(Rec<PublicUserInfo>, publicInfo) F(Rec<FriendInfo>, friendInfo) F(Rec<BlacklistInfo>, blackInfo)
OPENIM_DECLARE_RECORD(UserInfo, OPENIM_USER_INFO_FIELDS)

// The result of checkFriend for one user: 1 means a friend (not blocked).
#define OPENIM_FRIENDSHIP_INFO_FIELDS(F) F(Text, userID) F(Int, result)
OPENIM_DECLARE_RECORD(FriendshipInfo, OPENIM_FRIENDSHIP_INFO_FIELDS)

// handleResult: 0 waiting, 1 accepted, -1 rejected.
#define OPENIM_FRIEND_APPLICATION_INFO_FIELDS(F)                                                               \
    F(Text, fromUserID) F(Text, fromNickname) F(Text, fromFaceURL) F(Int, fromGender) F(Text, toUserID)       \
    F(Text, toNickname) F(Text, toFaceURL) F(Int, toGender) F(Int, handleResult) F(Text, reqMsg)              \
    F(Int, createTime) F(Text, handlerUserID) F(Text, handleMsg) F(Int, handleTime) F(Text, ex)
OPENIM_DECLARE_RECORD(FriendApplicationInfo, OPENIM_FRIEND_APPLICATION_INFO_FIELDS)

#define OPENIM_USER_STATUS_INFO_FIELDS(F) F(Text, userID) F(Int, status) F(List<qint64>, platformIDs)
OPENIM_DECLARE_RECORD(UserStatusInfo, OPENIM_USER_STATUS_INFO_FIELDS)

} // namespace openim
