/*
 * Declares the chat-message requests as coroutines on one class that holds a single BizApi by
 * value. Arguments are taken by value, so a suspended call owns its strings, lists and dates even
 * when the caller passed temporaries. A coroutine frame copies the arguments but not the client
 * itself, which it reaches only through its this pointer. Results are raw JSON where the caller
 * reads the reply, and typed records elsewhere.
 */
#pragma once

#include "src/api/biz_api.h"
#include "src/api/messages/message_records.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace kesh::api {

// Messages: deleting, editing, pins, reactions, read receipts, search,
// scheduled messages, burn timers and link previews.
class MessagesClient {
public:
    explicit MessagesClient(BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<QJsonValue> deleteMessages(QString conversationID, QList<qint64> seqs, bool both);
    QCoro::Task<QJsonValue> editMessage(QString conversationID, qint64 seq, QString text);
    QCoro::Task<QHash<QString, QString>> fetchEdits(QString conversationID, QStringList clientMsgIDs);
    // The pin limit fails with PinLimitException.
    QCoro::Task<> pinMessage(QString conversationID, QString clientMsgID, qint64 seq, bool forAll);
    // The id comes after the flag, so naming one pin means spelling out all as well:
    // unpinMessage(c, scope, false, id).
    QCoro::Task<QJsonValue> unpinMessage(QString conversationID, QString scope, bool all = false, QString clientMsgID = {});
    QCoro::Task<QJsonObject> queryMsgPins(QString conversationID, QString version);
    QCoro::Task<QJsonObject> reactToMessage(QString conversationID, QString clientMsgID, qint64 seq, QString emoji);
    QCoro::Task<QJsonObject> queryMsgReactions(QString conversationID, QStringList clientMsgIDs, bool mine, QString version);
    QCoro::Task<QJsonValue> reportRead(QString conversationID);
    QCoro::Task<ReadCounts> readCounts(QString conversationID, QList<qint64> seqs);
    QCoro::Task<Readers> readers(QString conversationID, qint64 seq);
    QCoro::Task<QHash<QString, GroupRead>> latestReads(QList<std::pair<QString, qint64>> items);
    // The text q is the last default, so a text search has to pass kind and limit too, as in
    // searchMessages(c, before, {}, 30, q).
    QCoro::Task<MsgPage> searchMessages(QString conversationID, qint64 before, QString kind = {}, int limit = 30,
                                        QString q = {});
    QCoro::Task<QList<ScheduledMsg>> scheduledMsgs(QString conversationID);
    QCoro::Task<ScheduledMsg> addScheduledMsg(QString conversationID, QDateTime at, ScheduledContent message);
    QCoro::Task<QJsonValue> rescheduleMsg(QString id, QDateTime at);
    QCoro::Task<QJsonValue> deleteScheduledMsg(QString id);
    QCoro::Task<QJsonValue> sendScheduledNow(QString id);
    QCoro::Task<QJsonValue> setBurn(QString peerID, qint64 seconds);
    QCoro::Task<qint64> burnSeconds(QString peerID);
    // Never fails: none on any failure. Cached per exact URL text.
    QCoro::Task<std::optional<LinkPreview>> linkPreview(QString url);
    // What a search text finds among stickers: (sticker ids, legacy words).
    using StickerMatcher = std::function<std::pair<QStringList, QStringList>(const QString& q)>;
    // Static, so it is set without a client and belongs to no single instance. Both halves of the
    // matcher's result are QStringLists, so swapping ids and words would still compile.
    static void setStickerMatcher(StickerMatcher matcher);

private:
    BizApi biz_;
};

} // namespace kesh::api
