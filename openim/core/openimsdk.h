/*
 * Declares the functions through which a host program drives the library, using plain C types so
 * that other languages can bind to them. Most calls take a callback and an operationID, which is
 * also a parameter of the callback, so that a caller can match answers to calls. The create
 * functions instead return a message as text, which the send functions take as an argument.
 * Changes that nobody asked for arrive through the listeners, one for each area. Many parameters
 * share the type const char*, so the compiler does not notice two of them in the wrong order.
 */
#pragma once

/* C interface of the IM core library. Asynchronous calls return at once and
 * answer later through their callback, from the library's own threads; text
 * results are allocated with malloc and freed by the caller. */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OPENIMSDK_BUILD)
/* Keeps the function exported when the library is compiled with hidden visibility as the default;
   a new declaration without the macro would then not be found by programs linking to it. Programs
   that merely include the header get the empty form. */
#define OPENIMSDK_API __attribute__((visibility("default")))
#else
#define OPENIMSDK_API
#endif

/* There is no user pointer, so a caller that needs its own context has to look it up by
   operationID. As the callback runs on a library thread, data it shares with the caller needs
   locking. */
typedef void (*BaseCb)(const char* operationID, int errCode, const char* errMsg, const char* data);
/* The extra progress argument makes this a different function type from BaseCb; casting one to the
   other and calling it is undefined behaviour. */
typedef void (*SendCb)(const char* operationID, int errCode, const char* errMsg, const char* data, int progress);
/* Carries no operationID, since events do not belong to a call. The core numbers group, friend and
   user events in one range: it passes codes 5 to 15 to the group listener, 16 to 24 to the friend
   listener, and 43 and 44 to the user listener. */
typedef void (*ListenerCb)(int eventCode, const char* data);

/* Gives its result as the return value, not through a callback, and takes the listener as its
   first argument. */
OPENIMSDK_API unsigned char init_sdk(ListenerCb listener, const char* operationID, const char* config);
/* Has no callback, so nothing is reported beyond the return of the call. */
OPENIMSDK_API void un_init_sdk(const char* operationID);
OPENIMSDK_API void im_login(BaseCb cb, const char* operationID, const char* userID, const char* token);
OPENIMSDK_API void im_logout(BaseCb cb, const char* operationID);
/* Flags are passed as int because the interface avoids a bool type; the same holds for
   isOnlineOnly and filterBlack below. */
OPENIMSDK_API void set_app_background_status(BaseCb cb, const char* operationID, int isBackground);
OPENIMSDK_API void network_status_changed(BaseCb cb, const char* operationID);
/* Answers directly, without a callback. */
OPENIMSDK_API long long get_login_status(const char* operationID);
/* Takes two callbacks: cb for the answer and listener for events. The listener gets no
   operationID, so uploads that run side by side and share one function cannot be told apart by its
   arguments alone, unless the data does so. */
OPENIMSDK_API void upload_file(BaseCb cb, const char* operationID, const char* req, ListenerCb listener);
/* The time is long long because long has just 32 bits on some platforms. */
OPENIMSDK_API void update_fcm_token(BaseCb cb, const char* operationID, const char* fcmToken, long long expireTime);
OPENIMSDK_API void logs(BaseCb cb, const char* operationID, int logLevel, const char* file, int line, const char* msgs, const char* err, const char* keyAndValue);
OPENIMSDK_API void set_group_listener(ListenerCb listener);
/* The core sends new and changed conversations here as arrays, input status as an object, and the
   total unread count as a bare number. */
OPENIMSDK_API void set_conversation_listener(ListenerCb listener);
/* The core reports new messages, revoked messages and online-only messages here. An online-only
   message is not stored, so this event is the one chance to see it. */
OPENIMSDK_API void set_advanced_msg_listener(ListenerCb listener);
OPENIMSDK_API void set_user_listener(ListenerCb listener);
OPENIMSDK_API void set_friend_listener(ListenerCb listener);
/* Receives the server's "notice" pushes, which the core hands on without storing them. */
OPENIMSDK_API void set_custom_business_listener(ListenerCb listener);
OPENIMSDK_API void get_all_conversation_list(BaseCb cb, const char* operationID);
OPENIMSDK_API void get_conversation_list_split(BaseCb cb, const char* operationID, int offset, int count);
/* In the core's records session type 3 is a group, whose source is the group id; a one-to-one chat
   has type 1 and the peer's user id. */
OPENIMSDK_API void get_one_conversation(BaseCb cb, const char* operationID, int sessionType, const char* sourceID);
OPENIMSDK_API void get_multiple_conversation(BaseCb cb, const char* operationID, const char* conversationIDList);
OPENIMSDK_API void set_conversation(BaseCb cb, const char* operationID, const char* conversationID, const char* req);
/* The core leaves hidden conversations out of the total unread count, and a new message makes a
   hidden one visible again. */
OPENIMSDK_API void hide_conversation(BaseCb cb, const char* operationID, const char* conversationID);
OPENIMSDK_API void set_conversation_draft(BaseCb cb, const char* operationID, const char* conversationID, const char* draftText);
/* For a one-time query; later changes of the total also reach the conversation listener. */
OPENIMSDK_API void get_total_unread_msg_count(BaseCb cb, const char* operationID);
/* The result has to be freed like the other text results, even though it is a short tag. The core
   looks for "AtAllTag" in a message's mention list to tell that everybody was mentioned. */
OPENIMSDK_API char* get_at_all_tag(const char* operationID);
/* Takes the source before the session type, the reverse of get_one_conversation. */
OPENIMSDK_API char* get_conversation_id_by_session_type(const char* operationID, const char* sourceID, int sessionType);
OPENIMSDK_API void mark_conversation_message_as_read(BaseCb cb, const char* operationID, const char* conversationID);
OPENIMSDK_API void hide_all_conversations(BaseCb cb, const char* operationID);
OPENIMSDK_API void clear_conversation_and_delete_all_msg(BaseCb cb, const char* operationID, const char* conversationID);
OPENIMSDK_API void delete_conversation_and_delete_all_msg(BaseCb cb, const char* operationID, const char* conversationID);
OPENIMSDK_API void change_input_states(BaseCb cb, const char* operationID, const char* conversationID, int focus);
/* The core keeps input states per pair of conversation and user, so both ids are needed. */
OPENIMSDK_API void get_input_states(BaseCb cb, const char* operationID, const char* conversationID, const char* userID);
/* Like the create functions that follow, it returns the message at once as text that the caller
   frees; sending takes a separate call. */
OPENIMSDK_API char* create_text_message(const char* operationID, const char* text);
OPENIMSDK_API char* create_advanced_text_message(const char* operationID, const char* text, const char* richMessageInfoList);
OPENIMSDK_API char* create_text_at_message(const char* operationID, const char* text, const char* atUserIDList, const char* atUserInfoList, const char* quoteMessage);
/* Longitude comes before latitude. Both are double, so swapped values compile without a warning. */
OPENIMSDK_API char* create_location_message(const char* operationID, const char* description, double longitude, double latitude);
OPENIMSDK_API char* create_custom_message(const char* operationID, const char* data, const char* extension, const char* description);
OPENIMSDK_API char* create_quote_message(const char* operationID, const char* quoteText, const char* quoteMessage);
OPENIMSDK_API char* create_advanced_quote_message(const char* operationID, const char* quoteText, const char* quoteMessage, const char* richMessageInfoList);
OPENIMSDK_API char* create_card_message(const char* operationID, const char* cardMessage);
OPENIMSDK_API char* create_video_message_from_full_path(const char* operationID, const char* videoPath, const char* videoType, long long duration, const char* snapshotPath);
OPENIMSDK_API char* create_image_message_from_full_path(const char* operationID, const char* imagePath);
/* The header does not state the unit of duration. */
OPENIMSDK_API char* create_sound_message_from_full_path(const char* operationID, const char* soundPath, long long duration);
OPENIMSDK_API char* create_file_message_from_full_path(const char* operationID, const char* filePath, const char* fileName);
OPENIMSDK_API char* create_image_message(const char* operationID, const char* imagePath);
/* Four text arguments in a row: the source path, then the source, big and snapshot pictures. */
OPENIMSDK_API char* create_image_message_by_url(const char* operationID, const char* sourcePath, const char* sourcePicture, const char* bigPicture, const char* snapshotPicture);
OPENIMSDK_API char* create_sound_message_by_url(const char* operationID, const char* soundElem);
OPENIMSDK_API char* create_sound_message(const char* operationID, const char* soundPath, long long duration);
OPENIMSDK_API char* create_video_message_by_url(const char* operationID, const char* videoElem);
OPENIMSDK_API char* create_video_message(const char* operationID, const char* videoPath, const char* videoType, long long duration, const char* snapshotPath);
OPENIMSDK_API char* create_file_message_by_url(const char* operationID, const char* fileElem);
OPENIMSDK_API char* create_file_message(const char* operationID, const char* filePath, const char* fileName);
OPENIMSDK_API char* create_merger_message(const char* operationID, const char* messageList, const char* title, const char* summaryList);
OPENIMSDK_API char* create_face_message(const char* operationID, int index, const char* data);
OPENIMSDK_API char* create_forward_message(const char* operationID, const char* message);
/* Uses SendCb, which can report progress. With isOnlineOnly set, a receiving core raises an event
   for the message but keeps no copy. */
OPENIMSDK_API void send_message(SendCb cb, const char* operationID, const char* message, const char* userID, const char* groupID, const char* offlinePushInfo, int isOnlineOnly);
/* Has the same parameters and callback type as send_message, so the compiler will not notice one
   being used for the other. */
OPENIMSDK_API void send_message_not_oss(SendCb cb, const char* operationID, const char* message, const char* userID, const char* groupID, const char* offlinePushInfo, int isOnlineOnly);
OPENIMSDK_API void find_message_list(BaseCb cb, const char* operationID, const char* searchParams);
OPENIMSDK_API void get_advanced_history_message_list(BaseCb cb, const char* operationID, const char* req);
OPENIMSDK_API void get_advanced_history_message_list_reverse(BaseCb cb, const char* operationID, const char* req);
/* The message is named by its conversation and clientMsgID. When the core receives a revoke, it
   keeps the stored message and replaces its content type, so the entry does not vanish from the
   history. */
OPENIMSDK_API void revoke_message(BaseCb cb, const char* operationID, const char* conversationID, const char* clientMsgID);
OPENIMSDK_API void typing_status_update(BaseCb cb, const char* operationID, const char* userID, const char* msgTip);
OPENIMSDK_API void delete_message_from_local_storage(BaseCb cb, const char* operationID, const char* conversationID, const char* clientMsgID);
OPENIMSDK_API void delete_message(BaseCb cb, const char* operationID, const char* conversationID, const char* clientMsgID);
OPENIMSDK_API void delete_all_msg_from_local_and_svr(BaseCb cb, const char* operationID);
OPENIMSDK_API void delete_all_msg_from_local(BaseCb cb, const char* operationID);
/* The receiver comes before the sender, and in the group form below the group comes before the
   sender. */
OPENIMSDK_API void insert_single_message_to_local_storage(BaseCb cb, const char* operationID, const char* message, const char* receiverID, const char* senderID);
OPENIMSDK_API void insert_group_message_to_local_storage(BaseCb cb, const char* operationID, const char* message, const char* groupID, const char* senderID);
OPENIMSDK_API void search_local_messages(BaseCb cb, const char* operationID, const char* filter);
OPENIMSDK_API void set_message_local_ex(BaseCb cb, const char* operationID, const char* conversationID, const char* clientMsgID, const char* localEx);
OPENIMSDK_API void get_users_info(BaseCb cb, const char* operationID, const char* userIDList);
OPENIMSDK_API void set_self_info(BaseCb cb, const char* operationID, const char* req);
OPENIMSDK_API void get_self_user_info(BaseCb cb, const char* operationID);
OPENIMSDK_API void subscribe_users_status(BaseCb cb, const char* operationID, const char* userIDs);
OPENIMSDK_API void unsubscribe_users_status(BaseCb cb, const char* operationID, const char* userIDs);
OPENIMSDK_API void get_subscribe_users_status(BaseCb cb, const char* operationID);
OPENIMSDK_API void get_user_status(BaseCb cb, const char* operationID, const char* userIDs);
OPENIMSDK_API void get_specified_friends_info(BaseCb cb, const char* operationID, const char* userIDList, int filterBlack);
OPENIMSDK_API void get_friend_list(BaseCb cb, const char* operationID, int filterBlack);
/* filterBlack follows the paging values. All three are int, so a wrong order compiles: 100, 50, 1
   means offset 100, count 50 and the filter set. */
OPENIMSDK_API void get_friend_list_page(BaseCb cb, const char* operationID, int offset, int count, int filterBlack);
OPENIMSDK_API void search_friends(BaseCb cb, const char* operationID, const char* searchParam);
OPENIMSDK_API void check_friend(BaseCb cb, const char* operationID, const char* userIDList);
OPENIMSDK_API void add_friend(BaseCb cb, const char* operationID, const char* req);
OPENIMSDK_API void update_friends(BaseCb cb, const char* operationID, const char* req);
OPENIMSDK_API void delete_friend(BaseCb cb, const char* operationID, const char* userID);
OPENIMSDK_API void get_friend_application_list_as_recipient(BaseCb cb, const char* operationID, const char* req);
OPENIMSDK_API void get_friend_application_list_as_applicant(BaseCb cb, const char* operationID, const char* req);
OPENIMSDK_API void accept_friend_application(BaseCb cb, const char* operationID, const char* req);
OPENIMSDK_API void refuse_friend_application(BaseCb cb, const char* operationID, const char* req);
OPENIMSDK_API void get_friend_application_unhandled_count(BaseCb cb, const char* operationID, const char* req);
OPENIMSDK_API void add_black(BaseCb cb, const char* operationID, const char* userID, const char* ex);
OPENIMSDK_API void get_black_list(BaseCb cb, const char* operationID);
OPENIMSDK_API void remove_black(BaseCb cb, const char* operationID, const char* userID);
OPENIMSDK_API void create_group(BaseCb cb, const char* operationID, const char* req);
/* joinSource stands between the two texts reason and ex. */
OPENIMSDK_API void join_group(BaseCb cb, const char* operationID, const char* groupID, const char* reason, int joinSource, const char* ex);
OPENIMSDK_API void quit_group(BaseCb cb, const char* operationID, const char* groupID);
OPENIMSDK_API void dismiss_group(BaseCb cb, const char* operationID, const char* groupID);
OPENIMSDK_API void change_group_mute(BaseCb cb, const char* operationID, const char* groupID, int mute);
/* The length of the mute is given in seconds, while change_group_mute takes a plain flag. */
OPENIMSDK_API void change_group_member_mute(BaseCb cb, const char* operationID, const char* groupID, const char* userID, int seconds);
OPENIMSDK_API void set_group_member_info(BaseCb cb, const char* operationID, const char* info);
OPENIMSDK_API void get_joined_group_list(BaseCb cb, const char* operationID);
OPENIMSDK_API void get_joined_group_list_page(BaseCb cb, const char* operationID, int offset, int count);
OPENIMSDK_API void get_specified_groups_info(BaseCb cb, const char* operationID, const char* groupIDList);
OPENIMSDK_API void search_groups(BaseCb cb, const char* operationID, const char* searchParam);
OPENIMSDK_API void set_group_info(BaseCb cb, const char* operationID, const char* groupInfo);
/* Here the filter comes before offset and count, unlike in get_friend_list_page, where it comes
   last. */
OPENIMSDK_API void get_group_member_list(BaseCb cb, const char* operationID, const char* groupID, int filter, int offset, int count);
OPENIMSDK_API void get_group_member_owner_and_admin(BaseCb cb, const char* operationID, const char* groupID);
/* The two join times are long long and stand after the paging values, begin before end. */
OPENIMSDK_API void get_group_member_list_by_join_time_filter(BaseCb cb, const char* operationID, const char* groupID, int offset, int count, long long joinTimeBegin, long long joinTimeEnd, const char* excludeUserIDList);
OPENIMSDK_API void get_specified_group_members_info(BaseCb cb, const char* operationID, const char* groupID, const char* userIDList);
/* The reason comes before the user list, as in invite_user_to_group. */
OPENIMSDK_API void kick_group_member(BaseCb cb, const char* operationID, const char* groupID, const char* reason, const char* userIDList);
OPENIMSDK_API void transfer_group_owner(BaseCb cb, const char* operationID, const char* groupID, const char* userID);
OPENIMSDK_API void invite_user_to_group(BaseCb cb, const char* operationID, const char* groupID, const char* reason, const char* userIDList);
OPENIMSDK_API void get_group_application_list_as_recipient(BaseCb cb, const char* operationID, const char* req);
OPENIMSDK_API void get_group_application_list_as_applicant(BaseCb cb, const char* operationID, const char* req);
/* Takes the group, the applicant and the reply as separate texts, whereas the friend version packs
   its input into a single req. */
OPENIMSDK_API void accept_group_application(BaseCb cb, const char* operationID, const char* groupID, const char* userID, const char* handleMsg);
OPENIMSDK_API void refuse_group_application(BaseCb cb, const char* operationID, const char* groupID, const char* userID, const char* handleMsg);
OPENIMSDK_API void get_group_application_unhandled_count(BaseCb cb, const char* operationID, const char* req);
OPENIMSDK_API void search_group_members(BaseCb cb, const char* operationID, const char* searchParam);
/* The answer comes through the callback, not as a return value, despite the form of the name. */
OPENIMSDK_API void is_join_group(BaseCb cb, const char* operationID, const char* groupID);

#ifdef __cplusplus
}
#endif
