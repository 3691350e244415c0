#pragma once

#include "src/api/biz_api.h"
#include "src/api/square/feed_events.h"
#include "src/api/square/feed_records.h"
#include "src/api/square/square_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// The square: note feeds, search and topics, saving and following,
// collections, the square profile and blocks, feed settings and events, music.
class SquareClient {
public:
    explicit SquareClient(BizApi biz) : biz_(std::move(biz)) {}

    // Pages of square notes, read as {"posts", "next"}. The first page of
    // discover and videos sends an empty cursor; the others send none.
    QCoro::Task<QJsonObject> notesDiscover(QString cursor);
    QCoro::Task<QJsonObject> notesFriends(QString before = {});
    QCoro::Task<QJsonObject> notesVideos(QString cursor = {});
    QCoro::Task<QJsonObject> notesTopic(QString topic, QString before = {});
    QCoro::Task<QJsonObject> savedNotes(QString before = {});
    // type is a fixed word: "notes", "users" or "topics".
    QCoro::Task<QJsonObject> notesSearch(QString type, QString q, QString cursor = {});
    QCoro::Task<QList<TopicCount>> hotTopics();
    QCoro::Task<QJsonValue> saveNote(QString noteID, bool save);
    QCoro::Task<bool> followState(QString userID);
    QCoro::Task<bool> setFollow(QString userID, bool follow);
    // Learns the square profiles of the reply first.
    QCoro::Task<QStringList> followingList();
    QCoro::Task<QList<CollSummary>> myCollections();
    QCoro::Task<QList<CollSummary>> userCollections(QString userID);
    QCoro::Task<QJsonObject> collection(QString collectionID);
    QCoro::Task<QJsonObject> putCollection(QString collectionID, std::optional<QStringList> items = std::nullopt,
                                           std::optional<QString> name = std::nullopt);
    QCoro::Task<QJsonValue> deleteCollection(QString collectionID);
    QCoro::Task<QJsonValue> removeFromCollection(QString collectionID, QString noteID);
    QCoro::Task<SquareMe> squareMe();
    QCoro::Task<QList<SquareBlock>> squareBlocks();
    QCoro::Task<QJsonValue> squareBlock(QString userID);
    QCoro::Task<QJsonValue> squareUnblock(QString userID);
    QCoro::Task<bool> feedPersonalized();
    QCoro::Task<QJsonValue> setFeedPersonalized(bool on);
    // Sends the events as given; the sender keeps to kFeedEventSlice per call.
    QCoro::Task<QJsonValue> feedEvents(QList<OrderedJsonObject> events);
    QCoro::Task<QList<Track>> musicTracks();

private:
    BizApi biz_;
};

} // namespace kesh::api
