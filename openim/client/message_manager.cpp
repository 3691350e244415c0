/*
 * Turns message operations into named calls on the manager's channel and decodes the replies. The
 * members are plain functions, not coroutines: they copy their arguments into a ValueMap, start
 * the call through invoke, and wrap its task in ignoreResult or in recordResult, often by way of
 * send or create. A failed call therefore surfaces when the returned task is awaited. The two
 * listener pointers are the only members written here; the other operations leave the manager
 * unchanged.
 */
#include "openim/client/message_manager.h"

namespace openim {

namespace {
// Builds the pair of keys that addresses one message inside one conversation. Members with a
// parameter named message hide this helper, so it can be called by its short name only where no
// such parameter exists.
ValueMap message(const QString& conversationID, const QString& clientMsgID)
{
    return ValueMap{{QStringLiteral("conversationID"), conversationID}, {QStringLiteral("clientMsgID"), clientMsgID}};
}

// Shared by both history queries, so their argument maps cannot drift apart. A null
// startClientMsgID is sent as an empty, non-null text, which keeps the key in the map;
// conversationID gets no such replacement.
ValueMap history(const QString& conversationID, const QString& startClientMsgID, qint64 count, qint64 lastMinSeq)
{
    return ValueMap{{QStringLiteral("conversationID"), conversationID},
                    {QStringLiteral("startClientMsgID"), startClientMsgID.isNull() ? QString("") : startClientMsgID},
                    {QStringLiteral("count"), count},
                    {QStringLiteral("lastMinSeq"), lastMinSeq}};
}
} // namespace

// The pointer is stored before the call goes out, so an event that arrives while the call is
// pending already finds the new listener. It also stays stored when the call fails, because
// nothing here rolls it back. The listener is not owned and must outlive its registration.
QCoro::Task<> MessageManager::setAdvancedMsgListener(OnAdvancedMsgListener* listener)
{
    advancedMsgListener_ = listener;
    ValueMap arguments;
    // A null listener has no id to read, so the key is left out; the call itself is still made and
    // the stored pointer is cleared.
    if (listener)
        arguments.set(QStringLiteral("id"), listener->id());
    return ignoreResult(channel_.invoke(QStringLiteral("setAdvancedMsgListener"), std::move(arguments)));
}

// Unlike the advanced listener, this one has no id, so the same call is sent for a listener and
// for null. Only the stored pointer tells the two cases apart.
QCoro::Task<> MessageManager::setCustomBusinessListener(OnCustomBusinessListener* listener)
{
    customBusinessListener_ = listener;
    return ignoreResult(channel_.invoke(QStringLiteral("setCustomBusinessListener")));
}

// The count goes out as given, with no range check here, so a zero or negative value reaches the
// other side unchanged.
QCoro::Task<> MessageManager::setAppBadge(qint64 count)
{
    return ignoreResult(channel_.invoke(QStringLiteral("setAppBadge"), ValueMap{{QStringLiteral("count"), count}}));
}

// Common path of both send variants, which differ only in the method name. Both target keys are
// present in the map whichever one the caller fills: a null userID with groupID "g1" is sent as ""
// and "g1". The message is converted before this returns, so the caller's object need not live
// until the reply, and it is not updated either; the state after sending is in the returned
// Message.
QCoro::Task<Message> MessageManager::send(const QString& method, const Message& message,
                                          const OfflinePushInfo& offlinePushInfo, const QString& userID,
                                          const QString& groupID, bool isOnlineOnly)
{
    return recordResult<Message>(channel_.invoke(method, ValueMap{{QStringLiteral("message"), message.toValue()},
                                                                  {QStringLiteral("offlinePushInfo"), offlinePushInfo.toValue()},
                                                                  {QStringLiteral("userID"), userID.isNull() ? QString("") : userID},
                                                                  {QStringLiteral("groupID"), groupID.isNull() ? QString("") : groupID},
                                                                  {QStringLiteral("isOnlineOnly"), isOnlineOnly}}));
}

// Common path of the create and insert operations, whose reply is a Message record. Use it for a
// new operation only if its reply has that shape; the search and history calls decode other
// records and so go to recordResult directly.
QCoro::Task<Message> MessageManager::create(const QString& method, ValueMap arguments)
{
    return recordResult<Message>(channel_.invoke(method, std::move(arguments)));
}

// userID and groupID are neighbouring texts of the same type, so swapped arguments compile without
// complaint. Nothing here checks that exactly one of them is filled.
QCoro::Task<Message> MessageManager::sendMessage(const Message& message, const OfflinePushInfo& offlinePushInfo,
                                                 const QString& userID, const QString& groupID, bool isOnlineOnly)
{
    return send(QStringLiteral("sendMessage"), message, offlinePushInfo, userID, groupID, isOnlineOnly);
}

QCoro::Task<Message> MessageManager::sendMessageNotOss(const Message& message, const OfflinePushInfo& offlinePushInfo,
                                                       const QString& userID, const QString& groupID,
                                                       bool isOnlineOnly)
{
    return send(QStringLiteral("sendMessageNotOss"), message, offlinePushInfo, userID, groupID, isOnlineOnly);
}

// The reply is dropped, so success shows only as a task that finishes without throwing.
QCoro::Task<> MessageManager::revokeMessage(const QString& conversationID, const QString& clientMsgID)
{
    return ignoreResult(channel_.invoke(QStringLiteral("revokeMessage"), message(conversationID, clientMsgID)));
}

// Sends the same two keys as deleteMessageFromLocalAndSvr; the method name alone decides which
// deletion is asked for.
QCoro::Task<> MessageManager::deleteMessageFromLocalStorage(const QString& conversationID, const QString& clientMsgID)
{
    return ignoreResult(
        channel_.invoke(QStringLiteral("deleteMessageFromLocalStorage"), message(conversationID, clientMsgID)));
}

QCoro::Task<> MessageManager::deleteMessageFromLocalAndSvr(const QString& conversationID, const QString& clientMsgID)
{
    return ignoreResult(
        channel_.invoke(QStringLiteral("deleteMessageFromLocalAndSvr"), message(conversationID, clientMsgID)));
}

// Takes no conversation or message id, so the request has no limiting argument; "ManagerName",
// added by invoke, is the only key sent.
QCoro::Task<> MessageManager::deleteAllMsgFromLocal()
{
    return ignoreResult(channel_.invoke(QStringLiteral("deleteAllMsgFromLocal")));
}

QCoro::Task<> MessageManager::deleteAllMsgFromLocalAndSvr()
{
    return ignoreResult(channel_.invoke(QStringLiteral("deleteAllMsgFromLocalAndSvr")));
}

// Here message is the parameter, not the helper above. The receiver comes before the sender, and
// both are plain texts, so a swapped pair would go unnoticed by the compiler. The stored form of
// the message is the returned one; the argument stays as it was.
QCoro::Task<Message> MessageManager::insertSingleMessageToLocalStorage(const Message& message,
                                                                       const QString& receiverID,
                                                                       const QString& senderID)
{
    return create(QStringLiteral("insertSingleMessageToLocalStorage"),
                  ValueMap{{QStringLiteral("message"), message.toValue()},
                           {QStringLiteral("receiverID"), receiverID},
                           {QStringLiteral("senderID"), senderID}});
}

// Same path as the single-chat insert, but the target travels under "groupID" instead of
// "receiverID".
QCoro::Task<Message> MessageManager::insertGroupMessageToLocalStorage(const Message& message, const QString& groupID,
                                                                      const QString& senderID)
{
    return create(QStringLiteral("insertGroupMessageToLocalStorage"),
                  ValueMap{{QStringLiteral("message"), message.toValue()},
                           {QStringLiteral("groupID"), groupID},
                           {QStringLiteral("senderID"), senderID}});
}

// msgTip is optional: null leaves the key out, while an empty text is still sent as "". Callers
// that mean to clear the tip must not pass null for it.
QCoro::Task<> MessageManager::typingStatusUpdate(const QString& userID, const QString& msgTip)
{
    ValueMap arguments{{QStringLiteral("userID"), userID}};
    putText(arguments, QStringLiteral("msgTip"), msgTip);
    return ignoreResult(channel_.invoke(QStringLiteral("typingStatusUpdate"), std::move(arguments)));
}

QCoro::Task<Message> MessageManager::createTextMessage(const QString& text)
{
    return create(QStringLiteral("createTextMessage"), ValueMap{{QStringLiteral("text"), text}});
}

// The ids and the user infos are sent as two separate lists, and this method does not compare
// them, so the caller has to keep them in step. An empty list is sent as an empty list, not left
// out.
QCoro::Task<Message> MessageManager::createTextAtMessage(const QString& text, const QStringList& atUserIDList,
                                                         const QList<AtUserInfo>& atUserInfoList,
                                                         const Opt<Message>& quoteMessage)
{
    ValueMap arguments{{QStringLiteral("text"), text},
                       {QStringLiteral("atUserIDList"), strings(atUserIDList)},
                       {QStringLiteral("atUserInfoList"), toValueList(atUserInfoList)}};
    // The key's presence tells whether there is a quote, so it is set only for a filled optional
    // instead of sending an empty record.
    if (quoteMessage)
        arguments.set(QStringLiteral("quoteMessage"), quoteMessage->toValue());
    return create(QStringLiteral("createTextAtMessage"), std::move(arguments));
}

QCoro::Task<Message> MessageManager::createImageMessage(const QString& imagePath)
{
    return create(QStringLiteral("createImageMessage"), ValueMap{{QStringLiteral("imagePath"), imagePath}});
}

// Sends the same "imagePath" key as createImageMessage. How the path is to be read is told by the
// method name alone, so the path is passed on unchanged and is not resolved here.
QCoro::Task<Message> MessageManager::createImageMessageFromFullPath(const QString& imagePath)
{
    return create(QStringLiteral("createImageMessageFromFullPath"), ValueMap{{QStringLiteral("imagePath"), imagePath}});
}

// The file is not opened here: path and duration are forwarded as the caller gives them, so a
// duration that does not fit the sound is not noticed at this point.
QCoro::Task<Message> MessageManager::createSoundMessage(const QString& soundPath, qint64 duration)
{
    return create(QStringLiteral("createSoundMessage"),
                  ValueMap{{QStringLiteral("soundPath"), soundPath}, {QStringLiteral("duration"), duration}});
}

QCoro::Task<Message> MessageManager::createSoundMessageFromFullPath(const QString& soundPath, qint64 duration)
{
    return create(QStringLiteral("createSoundMessageFromFullPath"),
                  ValueMap{{QStringLiteral("soundPath"), soundPath}, {QStringLiteral("duration"), duration}});
}

// Three of the four parameters are texts, with the duration between them, so mixing up videoPath
// and videoType compiles. The map is the same as in createVideoMessageFromFullPath; a key added to
// one is normally needed in the other.
QCoro::Task<Message> MessageManager::createVideoMessage(const QString& videoPath, const QString& videoType,
                                                        qint64 duration, const QString& snapshotPath)
{
    return create(QStringLiteral("createVideoMessage"), ValueMap{{QStringLiteral("videoPath"), videoPath},
                                                                 {QStringLiteral("videoType"), videoType},
                                                                 {QStringLiteral("duration"), duration},
                                                                 {QStringLiteral("snapshotPath"), snapshotPath}});
}

QCoro::Task<Message> MessageManager::createVideoMessageFromFullPath(const QString& videoPath, const QString& videoType,
                                                                    qint64 duration, const QString& snapshotPath)
{
    return create(QStringLiteral("createVideoMessageFromFullPath"),
                  ValueMap{{QStringLiteral("videoPath"), videoPath},
                           {QStringLiteral("videoType"), videoType},
                           {QStringLiteral("duration"), duration},
                           {QStringLiteral("snapshotPath"), snapshotPath}});
}

// fileName is sent separately and is not derived from filePath, so a file can be shown under
// another name than the one it has on disk.
QCoro::Task<Message> MessageManager::createFileMessage(const QString& filePath, const QString& fileName)
{
    return create(QStringLiteral("createFileMessage"),
                  ValueMap{{QStringLiteral("filePath"), filePath}, {QStringLiteral("fileName"), fileName}});
}

QCoro::Task<Message> MessageManager::createFileMessageFromFullPath(const QString& filePath, const QString& fileName)
{
    return create(QStringLiteral("createFileMessageFromFullPath"),
                  ValueMap{{QStringLiteral("filePath"), filePath}, {QStringLiteral("fileName"), fileName}});
}

// The messages are embedded as full records, not as ids, so the request grows with the list. Title
// and summaries come from the caller; the summaries are not computed from the messages here.
QCoro::Task<Message> MessageManager::createMergerMessage(const QList<Message>& messageList, const QString& title,
                                                         const QStringList& summaryList)
{
    return create(QStringLiteral("createMergerMessage"),
                  ValueMap{{QStringLiteral("messageList"), toValueList(messageList)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("summaryList"), strings(summaryList)}});
}

QCoro::Task<Message> MessageManager::createForwardMessage(const Message& message)
{
    return create(QStringLiteral("createForwardMessage"), ValueMap{{QStringLiteral("message"), message.toValue()}});
}

// Longitude comes before latitude, the reverse of the common spoken order. Both are doubles, so a
// swapped pair compiles and is sent under the wrong keys.
QCoro::Task<Message> MessageManager::createLocationMessage(const QString& description, double longitude,
                                                           double latitude)
{
    return create(QStringLiteral("createLocationMessage"), ValueMap{{QStringLiteral("description"), description},
                                                                    {QStringLiteral("longitude"), longitude},
                                                                    {QStringLiteral("latitude"), latitude}});
}

// The three texts are forwarded without being parsed, so data may hold a format of the
// application's own. The keys are set even when a text is null, unlike arguments that go through
// putText.
QCoro::Task<Message> MessageManager::createCustomMessage(const QString& data, const QString& extension,
                                                         const QString& description)
{
    return create(QStringLiteral("createCustomMessage"), ValueMap{{QStringLiteral("data"), data},
                                                                  {QStringLiteral("extension"), extension},
                                                                  {QStringLiteral("description"), description}});
}

// The text travels as "quoteText" here, not as "text" as in createTextMessage and
// createTextAtMessage. The quoted message is required and goes along as a full record.
QCoro::Task<Message> MessageManager::createQuoteMessage(const QString& text, const Message& quoteMessage)
{
    return create(QStringLiteral("createQuoteMessage"),
                  ValueMap{{QStringLiteral("quoteText"), text}, {QStringLiteral("quoteMessage"), quoteMessage.toValue()}});
}

// The record is sent under "cardMessage", which matches neither the parameter name nor the type
// name.
QCoro::Task<Message> MessageManager::createCardMessage(const CardElem& card)
{
    return create(QStringLiteral("createCardMessage"), ValueMap{{QStringLiteral("cardMessage"), card.toValue()}});
}

// data is optional: index 3 with null data sends only "index", while index 3 with "" sends both
// keys.
QCoro::Task<Message> MessageManager::createFaceMessage(qint64 index, const QString& data)
{
    ValueMap arguments{{QStringLiteral("index"), index}};
    putText(arguments, QStringLiteral("data"), data);
    return create(QStringLiteral("createFaceMessage"), std::move(arguments));
}

// The parameter list goes out under the longer key "richMessageInfoList", the same key that
// createAdvancedQuoteMessage uses; the text key differs between the two.
QCoro::Task<Message> MessageManager::createAdvancedTextMessage(const QString& text, const QList<RichMessageInfo>& list)
{
    return create(QStringLiteral("createAdvancedTextMessage"),
                  ValueMap{{QStringLiteral("text"), text}, {QStringLiteral("richMessageInfoList"), toValueList(list)}});
}

QCoro::Task<Message> MessageManager::createAdvancedQuoteMessage(const QString& text, const Message& quoteMessage,
                                                                const QList<RichMessageInfo>& list)
{
    return create(QStringLiteral("createAdvancedQuoteMessage"),
                  ValueMap{{QStringLiteral("quoteText"), text},
                           {QStringLiteral("quoteMessage"), quoteMessage.toValue()},
                           {QStringLiteral("richMessageInfoList"), toValueList(list)}});
}

// The map is filled step by step because sourcePath may be missing: null leaves its key out, while
// the three picture records are set in each call. The pictures share one type, so their order in
// the call matters and the compiler cannot check it.
QCoro::Task<Message> MessageManager::createImageMessageByURL(const QString& sourcePath,
                                                             const PictureInfo& sourcePicture,
                                                             const PictureInfo& bigPicture,
                                                             const PictureInfo& snapshotPicture)
{
    ValueMap arguments;
    putText(arguments, QStringLiteral("sourcePath"), sourcePath);
    arguments.set(QStringLiteral("sourcePicture"), sourcePicture.toValue());
    arguments.set(QStringLiteral("bigPicture"), bigPicture.toValue());
    arguments.set(QStringLiteral("snapshotPicture"), snapshotPicture.toValue());
    return create(QStringLiteral("createImageMessageByURL"), std::move(arguments));
}

// Takes a filled record in place of separate path and duration arguments, as do the video and file
// variants below; each sends it under its own key.
QCoro::Task<Message> MessageManager::createSoundMessageByURL(const SoundElem& soundElem)
{
    return create(QStringLiteral("createSoundMessageByURL"), ValueMap{{QStringLiteral("soundElem"), soundElem.toValue()}});
}

QCoro::Task<Message> MessageManager::createVideoMessageByURL(const VideoElem& videoElem)
{
    return create(QStringLiteral("createVideoMessageByURL"), ValueMap{{QStringLiteral("videoElem"), videoElem.toValue()}});
}

QCoro::Task<Message> MessageManager::createFileMessageByURL(const FileElem& fileElem)
{
    return create(QStringLiteral("createFileMessageByURL"), ValueMap{{QStringLiteral("fileElem"), fileElem.toValue()}});
}

// Sends one filter record, while findMessageList sends a list of search parameters; both decode
// the reply as a SearchResult.
QCoro::Task<SearchResult> MessageManager::searchLocalMessages(const SearchLocalMessagesFilter& filter)
{
    return recordResult<SearchResult>(
        channel_.invoke(QStringLiteral("searchLocalMessages"), ValueMap{{QStringLiteral("filter"), filter.toValue()}}));
}

QCoro::Task<> MessageManager::clearConversationAndDeleteAllMsg(const QString& conversationID)
{
    return ignoreResult(channel_.invoke(QStringLiteral("clearConversationAndDeleteAllMsg"),
                                        ValueMap{{QStringLiteral("conversationID"), conversationID}}));
}

// One call gives one page. The starting message id, the count and lastMinSeq come from the caller,
// since the manager keeps no paging position between calls.
QCoro::Task<AdvancedMessage> MessageManager::getAdvancedHistoryMessageList(const QString& conversationID,
                                                                           const QString& startClientMsgID,
                                                                           qint64 count, qint64 lastMinSeq)
{
    return recordResult<AdvancedMessage>(channel_.invoke(QStringLiteral("getAdvancedHistoryMessageList"),
                                                         history(conversationID, startClientMsgID, count, lastMinSeq)));
}

// Sends exactly the arguments of getAdvancedHistoryMessageList; the direction lies in the method
// name, so a change to history affects both.
QCoro::Task<AdvancedMessage> MessageManager::getAdvancedHistoryMessageListReverse(const QString& conversationID,
                                                                                  const QString& startClientMsgID,
                                                                                  qint64 count, qint64 lastMinSeq)
{
    return recordResult<AdvancedMessage>(channel_.invoke(QStringLiteral("getAdvancedHistoryMessageListReverse"),
                                                         history(conversationID, startClientMsgID, count, lastMinSeq)));
}

// An empty list is still sent as a call and is not answered here with an empty result.
QCoro::Task<SearchResult> MessageManager::findMessageList(const QList<SearchParams>& searchParams)
{
    return recordResult<SearchResult>(channel_.invoke(
        QStringLiteral("findMessageList"), ValueMap{{QStringLiteral("searchParams"), toValueList(searchParams)}}));
}

QCoro::Task<> MessageManager::setMessageLocalEx(const QString& conversationID, const QString& clientMsgID,
                                                const QString& localEx)
{
    // The helper returns a fresh map on each call, so adding a third key here does not affect the
    // revoke and delete requests built from it. localEx is set even when null, unlike an argument
    // passed through putText.
    ValueMap arguments = message(conversationID, clientMsgID);
    arguments.set(QStringLiteral("localEx"), localEx);
    return ignoreResult(channel_.invoke(QStringLiteral("setMessageLocalEx"), std::move(arguments)));
}

} // namespace openim
