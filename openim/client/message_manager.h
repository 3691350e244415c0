/*
 * Gives the client one entry point for messages, with a named ManagerChannel and three listener
 * pointers as its state. Calls that build, send, look up or remove messages return a QCoro task,
 * so results and exceptions reach the caller by awaiting it. The usual path is a create call,
 * whose Message then goes to sendMessage, or to sendMessageNotOss when the media are already
 * uploaded. Many arguments are taken by const reference, defaults included: awaiting in the same
 * expression keeps temporaries alive, while a stored task needs its arguments to outlive it.
 */
#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include "openim/client/listeners.h"
#include "openim/client/manager_channel.h"
#include "openim/client/message_records.h"

namespace openim {

// Messages: creating every kind, sending, history, search and local storage.
class MessageManager {
public:
    explicit MessageManager(const kesh::rt::MethodChannel* channel)
        : channel_(channel, QStringLiteral("messageManager"))
    {
    }

    // Sends the listener's id; events for another id are not delivered to it.
    QCoro::Task<> setAdvancedMsgListener(OnAdvancedMsgListener* listener);
    // Null until a listener has been set, so test it before calling through it.
    OnAdvancedMsgListener* advancedMsgListener() const { return advancedMsgListener_; }
    // Local only: the progress of sends reaches this listener.
    void setMsgSendProgressListener(OnMsgSendProgressListener* listener) { progressListener_ = listener; }
    OnMsgSendProgressListener* msgSendProgressListener() const { return progressListener_; }
    // A task, unlike setMsgSendProgressListener, which has taken effect when it returns; await
    // this one to learn of a failure.
    QCoro::Task<> setCustomBusinessListener(OnCustomBusinessListener* listener);
    OnCustomBusinessListener* customBusinessListener() const { return customBusinessListener_; }
    QCoro::Task<> setAppBadge(qint64 count);

    // The server's copy of the sent message. userID for a one-to-one chat,
    // groupID for a group (the other one empty).
    QCoro::Task<Message> sendMessage(const Message& message, const OfflinePushInfo& offlinePushInfo,
                                     const QString& userID = {}, const QString& groupID = {},
                                     bool isOnlineOnly = false);
    // The same for messages whose media are already uploaded (created ...ByURL).
    QCoro::Task<Message> sendMessageNotOss(const Message& message, const OfflinePushInfo& offlinePushInfo,
                                           const QString& userID = {}, const QString& groupID = {},
                                           bool isOnlineOnly = false);
    // Both identifiers are plain strings, so the compiler can't notice a swap: the conversation
    // comes first here and in the two single-message delete calls.
    QCoro::Task<> revokeMessage(const QString& conversationID, const QString& clientMsgID);
    QCoro::Task<> deleteMessageFromLocalStorage(const QString& conversationID, const QString& clientMsgID);
    QCoro::Task<> deleteMessageFromLocalAndSvr(const QString& conversationID, const QString& clientMsgID);
    QCoro::Task<> deleteAllMsgFromLocal();
    QCoro::Task<> deleteAllMsgFromLocalAndSvr();
    // The receiver comes before the sender, the reverse of the sendID, recvID order in Message;
    // swapped arguments still compile.
    QCoro::Task<Message> insertSingleMessageToLocalStorage(const Message& message, const QString& receiverID,
                                                           const QString& senderID);
    QCoro::Task<Message> insertGroupMessageToLocalStorage(const Message& message, const QString& groupID,
                                                          const QString& senderID);
    QCoro::Task<> typingStatusUpdate(const QString& userID, const QString& msgTip = {});

    QCoro::Task<Message> createTextMessage(const QString& text);
    // quoteMessage is an Opt, so a Message can be passed directly and is deep-copied into it;
    // leaving the argument out gives an Opt without a value, not an empty Message.
    QCoro::Task<Message> createTextAtMessage(const QString& text, const QStringList& atUserIDList,
                                             const QList<AtUserInfo>& atUserInfoList = {},
                                             const Opt<Message>& quoteMessage = {});
    QCoro::Task<Message> createImageMessage(const QString& imagePath);
    // Takes the same parameters as createImageMessage, so picking the wrong one of the pair
    // compiles without a warning; the sound, video and file pairs are alike in this.
    QCoro::Task<Message> createImageMessageFromFullPath(const QString& imagePath);
    // duration in seconds.
    QCoro::Task<Message> createSoundMessage(const QString& soundPath, qint64 duration);
    QCoro::Task<Message> createSoundMessageFromFullPath(const QString& soundPath, qint64 duration);
    QCoro::Task<Message> createVideoMessage(const QString& videoPath, const QString& videoType, qint64 duration,
                                            const QString& snapshotPath);
    QCoro::Task<Message> createVideoMessageFromFullPath(const QString& videoPath, const QString& videoType,
                                                        qint64 duration, const QString& snapshotPath);
    QCoro::Task<Message> createFileMessage(const QString& filePath, const QString& fileName);
    QCoro::Task<Message> createFileMessageFromFullPath(const QString& filePath, const QString& fileName);
    QCoro::Task<Message> createMergerMessage(const QList<Message>& messageList, const QString& title,
                                             const QStringList& summaryList);
    QCoro::Task<Message> createForwardMessage(const Message& message);
    // Longitude comes before latitude, as in LocationElem: a point at 35.7 north, 139.7 east is
    // passed as 139.7, 35.7.
    QCoro::Task<Message> createLocationMessage(const QString& description, double longitude, double latitude);
    QCoro::Task<Message> createCustomMessage(const QString& data, const QString& extension,
                                             const QString& description);
    // Sends "quoteText" and "quoteMessage".
    QCoro::Task<Message> createQuoteMessage(const QString& text, const Message& quoteMessage);
    QCoro::Task<Message> createCardMessage(const CardElem& card);
    QCoro::Task<Message> createFaceMessage(qint64 index = -1, const QString& data = {});
    // The parts are RichMessageInfo records, whose last field is info; AdvancedTextElem in a
    // Message holds MessageEntity records, whose last field is ex. The two types don't convert
    // into each other.
    QCoro::Task<Message> createAdvancedTextMessage(const QString& text, const QList<RichMessageInfo>& list = {});
    QCoro::Task<Message> createAdvancedQuoteMessage(const QString& text, const Message& quoteMessage,
                                                    const QList<RichMessageInfo>& list = {});
    QCoro::Task<Message> createImageMessageByURL(const QString& sourcePath, const PictureInfo& sourcePicture,
                                                 const PictureInfo& bigPicture, const PictureInfo& snapshotPicture);
    // Takes the whole element record, the type Message carries in soundElem, so the caller fills
    // in fields such as sourceUrl; the video and file variants follow the same pattern.
    QCoro::Task<Message> createSoundMessageByURL(const SoundElem& soundElem);
    QCoro::Task<Message> createVideoMessageByURL(const VideoElem& videoElem);
    QCoro::Task<Message> createFileMessageByURL(const FileElem& fileElem);

    // Filter fields are optional, and toValue leaves out those that are unset: a missing pageIndex
    // is absent from the map, which differs from a pageIndex of 0.
    QCoro::Task<SearchResult> searchLocalMessages(const SearchLocalMessagesFilter& filter);
    QCoro::Task<> clearConversationAndDeleteAllMsg(const QString& conversationID);
    // count messages before startClientMsgID (empty: from the newest).
    QCoro::Task<AdvancedMessage> getAdvancedHistoryMessageList(const QString& conversationID,
                                                               const QString& startClientMsgID = QString(""),
                                                               qint64 count = 40, qint64 lastMinSeq = 0);
    // count messages after startClientMsgID.
    QCoro::Task<AdvancedMessage> getAdvancedHistoryMessageListReverse(const QString& conversationID,
                                                                      const QString& startClientMsgID = QString(""),
                                                                      qint64 count = 40, qint64 lastMinSeq = 0);
    // Takes one SearchParams per conversation: to look up messages a and b of one conversation and
    // c of another, pass two entries with the lists a, b and c.
    QCoro::Task<SearchResult> findMessageList(const QList<SearchParams>& searchParams);
    QCoro::Task<> setMessageLocalEx(const QString& conversationID, const QString& clientMsgID,
                                    const QString& localEx);

private:
    // Has the parameters of the two public send calls plus the method name, so a change to their
    // argument list belongs here too.
    QCoro::Task<Message> send(const QString& method, const Message& message, const OfflinePushInfo& offlinePushInfo,
                              const QString& userID, const QString& groupID, bool isOnlineOnly);
    // The map is taken by value, so a coroutine body would own it across suspensions; the
    // references taken by send have no such protection.
    QCoro::Task<Message> create(const QString& method, ValueMap arguments);

    ManagerChannel channel_;
    // The three listener pointers are borrowed: this class has no destructor that deletes them, so
    // a listener must live as long as it is set here.
    OnAdvancedMsgListener* advancedMsgListener_ = nullptr;
    OnMsgSendProgressListener* progressListener_ = nullptr;
    OnCustomBusinessListener* customBusinessListener_ = nullptr;
};

} // namespace openim
