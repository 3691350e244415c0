/*
 * Declares the message structs as field lists that the record macros expand into optional members,
 * JSON conversions and comparison. Small element records come first, then Message, which has one
 * slot per element kind, then the elements and results that contain messages themselves. Incoming
 * JSON goes through fromValue, where a member either fills its field or is kept in extra; toValue
 * merges both again. Only the declarations are made here, so each record also needs
 * OPENIM_DEFINE_RECORD with the same field list in one .cpp file. No check ties contentType to the
 * element that is filled in, so readers have to test the slot.
 */
#pragma once

#include "openim/client/record.h"

// Messages with every element kind, and the records around them (OpenIM
// client API). Content types: 101 text, 102 picture, 103 voice, 104 video,
// 105 file, 106 text with mentions, 107 merged, 108 card, 109 location,
// 110 custom, 114 quote, 115 face, 117 advanced text, 1000 and above
// notifications.
namespace openim {

// A field list is a macro that applies F to a type and a name, so one list can produce the struct
// members, the readers and the writers without them drifting apart. F(Int, width) becomes an
// optional qint64 member called width, plus a reader and a writer for the JSON key "width". The
// name is the key, so renaming a field changes the JSON that is read and written. The order of the
// entries is the order in which toValue sets the members.
#define OPENIM_PICTURE_INFO_FIELDS(F)                                                                          \
    F(Text, uuid) F(Text, type) F(Int, size) F(Int, width) F(Int, height) F(Text, url)
// Example: from {"uuid": "a", "size": "12"} uuid becomes "a", but the Int reader refuses the
// string, so size stays missing and "12" goes to extra. toValue then writes "12" back under size.
// Once size is set to 12, the field wins over the entry in extra. Resetting size brings the old
// "12" back into the output, so removing such a member for good means clearing it in extra as
// well. A size of 12.7 is accepted and cut to 12.
OPENIM_DECLARE_RECORD(PictureInfo, OPENIM_PICTURE_INFO_FIELDS)

#define OPENIM_PICTURE_ELEM_FIELDS(F)                                                                          \
    F(Text, sourcePath) F(Rec<PictureInfo>, sourcePicture) F(Rec<PictureInfo>, bigPicture)                    \
    F(Rec<PictureInfo>, snapshotPicture)
OPENIM_DECLARE_RECORD(PictureElem, OPENIM_PICTURE_ELEM_FIELDS)

#define OPENIM_SOUND_ELEM_FIELDS(F)                                                                            \
    F(Text, uuid) F(Text, soundPath) F(Text, sourceUrl) F(Int, dataSize) F(Int, duration)
OPENIM_DECLARE_RECORD(SoundElem, OPENIM_SOUND_ELEM_FIELDS)

#define OPENIM_VIDEO_ELEM_FIELDS(F)                                                                            \
    F(Text, videoPath) F(Text, videoUUID) F(Text, videoUrl) F(Text, videoType) F(Int, videoSize)              \
    F(Int, duration) F(Text, snapshotPath) F(Text, snapshotUUID) F(Int, snapshotSize) F(Text, snapshotUrl)    \
    F(Int, snapshotWidth) F(Int, snapshotHeight)
OPENIM_DECLARE_RECORD(VideoElem, OPENIM_VIDEO_ELEM_FIELDS)

#define OPENIM_FILE_ELEM_FIELDS(F)                                                                             \
    F(Text, filePath) F(Text, uuid) F(Text, sourceUrl) F(Text, fileName) F(Int, fileSize)
OPENIM_DECLARE_RECORD(FileElem, OPENIM_FILE_ELEM_FIELDS)

#define OPENIM_AT_USER_INFO_FIELDS(F) F(Text, atUserID) F(Text, groupNickname)
OPENIM_DECLARE_RECORD(AtUserInfo, OPENIM_AT_USER_INFO_FIELDS)

// description: a JSON text {"name", "address"} or plain text.
#define OPENIM_LOCATION_ELEM_FIELDS(F) F(Text, description) F(Real, longitude) F(Real, latitude)
OPENIM_DECLARE_RECORD(LocationElem, OPENIM_LOCATION_ELEM_FIELDS)

#define OPENIM_CUSTOM_ELEM_FIELDS(F) F(Text, data) F(Text, extension) F(Text, description)
OPENIM_DECLARE_RECORD(CustomElem, OPENIM_CUSTOM_ELEM_FIELDS)

// detail: the JSON text of the notification.
#define OPENIM_NOTIFICATION_ELEM_FIELDS(F) F(Text, detail) F(Text, defaultTips)
OPENIM_DECLARE_RECORD(NotificationElem, OPENIM_NOTIFICATION_ELEM_FIELDS)

#define OPENIM_FACE_ELEM_FIELDS(F) F(Int, index) F(Text, data)
OPENIM_DECLARE_RECORD(FaceElem, OPENIM_FACE_ELEM_FIELDS)

#define OPENIM_GROUP_HAS_READ_INFO_FIELDS(F) F(Int, hasReadCount) F(Int, unreadCount)
OPENIM_DECLARE_RECORD(GroupHasReadInfo, OPENIM_GROUP_HAS_READ_INFO_FIELDS)

#define OPENIM_ATTACHED_INFO_ELEM_FIELDS(F)                                                                    \
    F(Rec<GroupHasReadInfo>, groupHasReadInfo) F(Bool, isPrivateChat) F(Int, hasReadTime) F(Int, burnDuration) \
    F(Bool, notSenderNotificationPush)
OPENIM_DECLARE_RECORD(AttachedInfoElem, OPENIM_ATTACHED_INFO_ELEM_FIELDS)

#define OPENIM_TEXT_ELEM_FIELDS(F) F(Text, content)
OPENIM_DECLARE_RECORD(TextElem, OPENIM_TEXT_ELEM_FIELDS)

#define OPENIM_CARD_ELEM_FIELDS(F) F(Text, userID) F(Text, nickname) F(Text, faceURL) F(Text, ex)
OPENIM_DECLARE_RECORD(CardElem, OPENIM_CARD_ELEM_FIELDS)

#define OPENIM_TYPING_ELEM_FIELDS(F) F(Text, msgTips)
OPENIM_DECLARE_RECORD(TypingElem, OPENIM_TYPING_ELEM_FIELDS)

#define OPENIM_MESSAGE_ENTITY_FIELDS(F) F(Text, type) F(Int, offset) F(Int, length) F(Text, url) F(Text, ex)
OPENIM_DECLARE_RECORD(MessageEntity, OPENIM_MESSAGE_ENTITY_FIELDS)

#define OPENIM_ADVANCED_TEXT_ELEM_FIELDS(F) F(Text, text) F(List<MessageEntity>, messageEntityList)
OPENIM_DECLARE_RECORD(AdvancedTextElem, OPENIM_ADVANCED_TEXT_ELEM_FIELDS)

// One rich part of an advanced text (createAdvancedTextMessage).
#define OPENIM_RICH_MESSAGE_INFO_FIELDS(F) F(Text, type) F(Int, offset) F(Int, length) F(Text, url) F(Text, info)
OPENIM_DECLARE_RECORD(RichMessageInfo, OPENIM_RICH_MESSAGE_INFO_FIELDS)

#define OPENIM_OFFLINE_PUSH_INFO_FIELDS(F)                                                                     \
    F(Text, title) F(Text, desc) F(Text, ex) F(Text, iOSPushSound) F(Bool, iOSBadgeCount)
OPENIM_DECLARE_RECORD(OfflinePushInfo, OPENIM_OFFLINE_PUSH_INFO_FIELDS)

struct AtTextElem;
// Message holds a QuoteElem, and a QuoteElem holds a Message, so one of them has to be named
// before it is complete. This works because Rec is an Opt, which stores only a pointer; a
// std::optional would need the full type here. Default-made records have null pointers, which ends
// the recursion. Copying a Message copies the whole chain of quoted messages, and comparing two
// messages can walk the chain too.
struct QuoteElem;
// A merged element holds a list of full messages, each of which may have a mergeElem of its own,
// so code that walks messages must expect nesting. Its struct is declared after Message, since the
// list stores messages by value.
struct MergeElem;

// status: 1 sending, 2 sent, 3 failed; sessionType: 1 one-to-one, 3 group.
#define OPENIM_MESSAGE_FIELDS(F)                                                                               \
    F(Text, clientMsgID) F(Text, serverMsgID) F(Int, createTime) F(Int, sendTime) F(Int, sessionType)         \
    F(Text, sendID) F(Text, recvID) F(Int, msgFrom) F(Int, contentType) F(Int, senderPlatformID)              \
    F(Text, senderNickname) F(Text, senderFaceUrl) F(Text, groupID) F(Text, localEx) F(Int, seq)              \
    F(Bool, isRead) F(Int, hasReadTime) F(Int, status) F(Bool, isReact) F(Bool, isExternalExtensions)         \
    F(Rec<OfflinePushInfo>, offlinePush) F(Text, attachedInfo) F(Text, ex)                                    \
    F(Rec<TextElem>, textElem) F(Rec<CardElem>, cardElem) F(Rec<PictureElem>, pictureElem)                    \
    F(Rec<SoundElem>, soundElem) F(Rec<VideoElem>, videoElem) F(Rec<FileElem>, fileElem)                      \
    F(Rec<AtTextElem>, atTextElem) F(Rec<LocationElem>, locationElem) F(Rec<CustomElem>, customElem)          \
    F(Rec<QuoteElem>, quoteElem) F(Rec<MergeElem>, mergeElem) F(Rec<NotificationElem>, notificationElem)      \
    F(Rec<FaceElem>, faceElem) F(Rec<AttachedInfoElem>, attachedInfoElem)                                     \
    F(Rec<AdvancedTextElem>, advancedTextElem) F(Rec<TypingElem>, typingElem)
// Test each slot before using it: the arrow operator of a missing Opt returns a null pointer. For
// a quote, check quoteElem, then its quoteMessage, and only then read clientMsgID. An element may
// arrive as a map or as its JSON text; both fill the slot, and it is written back as a map. A Text
// field also takes a whole number, so a groupID of 123 becomes "123" and is written as a string.
// toJsonText works from toValue directly, while toJson goes through QJsonObject, which sorts its
// keys.
OPENIM_DECLARE_RECORD(Message, OPENIM_MESSAGE_FIELDS)

#define OPENIM_AT_TEXT_ELEM_FIELDS(F)                                                                          \
    F(Text, text) F(List<QString>, atUserList) F(Bool, isAtSelf) F(List<AtUserInfo>, atUsersInfo)             \
    F(Rec<Message>, quoteMessage)
OPENIM_DECLARE_RECORD(AtTextElem, OPENIM_AT_TEXT_ELEM_FIELDS)

#define OPENIM_QUOTE_ELEM_FIELDS(F) F(Text, text) F(Rec<Message>, quoteMessage)
OPENIM_DECLARE_RECORD(QuoteElem, OPENIM_QUOTE_ELEM_FIELDS)

#define OPENIM_MERGE_ELEM_FIELDS(F) F(Text, title) F(List<QString>, abstractList) F(List<Message>, multiMessage)
OPENIM_DECLARE_RECORD(MergeElem, OPENIM_MERGE_ELEM_FIELDS)

// A read receipt of a one-to-one chat (onRecvC2CReadReceipt).
#define OPENIM_READ_RECEIPT_INFO_FIELDS(F)                                                                     \
    F(Text, userID) F(Text, groupID) F(List<QString>, msgIDList) F(Int, readTime) F(Int, msgFrom)             \
    F(Int, contentType) F(Int, sessionType)
OPENIM_DECLARE_RECORD(ReadReceiptInfo, OPENIM_READ_RECEIPT_INFO_FIELDS)

// A revoke notice (onNewRecvMessageRevoked).
#define OPENIM_REVOKED_INFO_FIELDS(F)                                                                          \
    F(Text, revokerID) F(Int, revokerRole) F(Text, revokerNickname) F(Text, clientMsgID) F(Int, revokeTime)   \
    F(Int, sourceMessageSendTime) F(Text, sourceMessageSendID) F(Text, sourceMessageSenderNickname)           \
    F(Int, sessionType)
OPENIM_DECLARE_RECORD(RevokedInfo, OPENIM_REVOKED_INFO_FIELDS)

// A page of history (getAdvancedHistoryMessageList).
#define OPENIM_ADVANCED_MESSAGE_FIELDS(F)                                                                      \
    F(List<Message>, messageList) F(Bool, isEnd) F(Int, errCode) F(Text, errMsg) F(Int, lastMinSeq)
OPENIM_DECLARE_RECORD(AdvancedMessage, OPENIM_ADVANCED_MESSAGE_FIELDS)

#define OPENIM_SEARCH_RESULT_ITEMS_FIELDS(F)                                                                   \
    F(Text, conversationID) F(Int, conversationType) F(Text, showName) F(Text, faceURL) F(Int, messageCount)  \
    F(List<Message>, messageList)
OPENIM_DECLARE_RECORD(SearchResultItems, OPENIM_SEARCH_RESULT_ITEMS_FIELDS)

// The result of searchLocalMessages (searchResultItems) and findMessageList (findResultItems).
#define OPENIM_SEARCH_RESULT_FIELDS(F)                                                                         \
    F(Int, totalCount) F(List<SearchResultItems>, searchResultItems) F(List<SearchResultItems>, findResultItems)
OPENIM_DECLARE_RECORD(SearchResult, OPENIM_SEARCH_RESULT_FIELDS)

// One conversation's messages to look up (findMessageList).
#define OPENIM_SEARCH_PARAMS_FIELDS(F) F(Text, conversationID) F(List<QString>, clientMsgIDList)
OPENIM_DECLARE_RECORD(SearchParams, OPENIM_SEARCH_PARAMS_FIELDS)

// What searchLocalMessages looks for (its "filter").
#define OPENIM_SEARCH_LOCAL_MESSAGES_FILTER_FIELDS(F)                                                          \
    F(Text, conversationID) F(List<QString>, keywordList) F(Int, keywordListMatchType)                        \
    F(List<QString>, senderUserIDList) F(List<qint64>, messageTypeList) F(Int, searchTimePosition)            \
    F(Int, searchTimePeriod) F(Int, pageIndex) F(Int, count)
OPENIM_DECLARE_RECORD(SearchLocalMessagesFilter, OPENIM_SEARCH_LOCAL_MESSAGES_FILTER_FIELDS)

} // namespace openim
