/*
 * Defines the data records that group calls and group events carry. Each record is described once,
 * as a macro listing field types and names, and OPENIM_DECLARE_RECORD turns that list into a type
 * that can be built from a Value and written back with toValue(). An application record holds
 * group and user data side by side, so it has groupFaceURL and userFaceURL where the other records
 * have a plain faceURL.
 */
#pragma once

#include "openim/client/record.h"

// Records of groups (OpenIM client API).
namespace openim {

// Applies the macro F to each pair of type and name. A line added in the middle needs its trailing
// backslash, and a // comment inside the list would swallow all that follows it.
#define OPENIM_GROUP_INFO_FIELDS(F)                                                                            \
    F(Text, groupID) F(Text, groupName) F(Text, notification) F(Text, introduction) F(Text, faceURL)          \
    F(Text, ownerUserID) F(Int, createTime) F(Int, memberCount) F(Int, status) F(Text, creatorUserID)         \
    F(Int, groupType) F(Text, ex) F(Int, needVerification) F(Int, lookMemberInfo) F(Int, applyMemberFriend)   \
    F(Int, notificationUpdateTime) F(Text, notificationUserID)
// The list is passed by name, without parentheses, so that the record macro can expand it with its
// own F.
OPENIM_DECLARE_RECORD(GroupInfo, OPENIM_GROUP_INFO_FIELDS)

// roleLevel: 100 owner, 60 administrator, below 60 member.
#define OPENIM_GROUP_MEMBERS_INFO_FIELDS(F)                                                                    \
    F(Text, groupID) F(Text, userID) F(Text, nickname) F(Text, faceURL) F(Int, roleLevel) F(Int, joinTime)    \
    F(Int, joinSource) F(Text, operatorUserID) F(Text, ex) F(Int, muteEndTime) F(Int, appManagerLevel)        \
    F(Text, inviterUserID)
OPENIM_DECLARE_RECORD(GroupMembersInfo, OPENIM_GROUP_MEMBERS_INFO_FIELDS)

#define OPENIM_GROUP_APPLICATION_INFO_FIELDS(F)                                                                \
    F(Text, groupID) F(Text, groupName) F(Text, notification) F(Text, introduction) F(Text, groupFaceURL)     \
    F(Int, createTime) F(Int, status) F(Text, creatorUserID) F(Int, groupType) F(Text, ownerUserID)           \
    F(Int, memberCount) F(Text, userID) F(Text, nickname) F(Text, userFaceURL) F(Int, gender)                 \
    F(Int, handleResult) F(Text, reqMsg) F(Text, handledMsg) F(Int, reqTime) F(Text, handleUserID)            \
    F(Int, handledTime) F(Text, ex) F(Text, inviterUserID) F(Int, joinSource)
OPENIM_DECLARE_RECORD(GroupApplicationInfo, OPENIM_GROUP_APPLICATION_INFO_FIELDS)

#define OPENIM_GROUP_INVITE_RESULT_FIELDS(F) F(Text, userID) F(Int, result)
OPENIM_DECLARE_RECORD(GroupInviteResult, OPENIM_GROUP_INVITE_RESULT_FIELDS)

} // namespace openim
