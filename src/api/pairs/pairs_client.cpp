/*
 * Sends the pair requests through BizApi and turns the replies of the reads into records, while
 * the actions hand back the raw reply. Each coroutine builds its path and body, awaits the request
 * and converts the result. Parameters are taken by value because the coroutine frame must own them
 * while the request is pending. The client itself is reached through `this`, which the frame does
 * not keep alive, so it has to outlive the running task.
 */
#include "src/api/pairs/pairs_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

#include <QJsonArray>

namespace kesh::api {

namespace {
// The id is encoded so that it stays one path segment: "a/b" becomes "/pairs/a%2Fb" and not two
// segments.
QString pairPath(const QString& pairID)
{
    return QStringLiteral("/pairs/") + encPath(pairID);
}

} // namespace

// The client holds its own copy of this BizApi, not a reference to it.
PairsClient BizApi::pairs() const
{
    return PairsClient(*this);
}

QCoro::Task<PairsStatus> PairsClient::pairs()
{
    const QString path = QStringLiteral("/pairs");
    const QJsonValue reply = co_await biz_.req("GET", path);
    const PairsStatus status = PairsStatus::fromJson(replyObjectOrEmpty(reply));
    co_return status;
}

QCoro::Task<QJsonValue> PairsClient::invitePair(QString to, QString kind, bool isPublic, QString since)
{
    const QString path = QStringLiteral("/pairs/invite");
    QJsonObject body{{"to", to}, {"kind", kind}};
    // An empty date is left out of the body and not sent as "".
    if (!since.isEmpty())
        body.insert("since", since);
    body.insert("public", isPublic);
    // req() takes the body by pointer, so the payload is a named local: it lives in the coroutine
    // frame until the awaited request is done.
    const QJsonValue payload = body;
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> PairsClient::cancelPair(QString to)
{
    const QString path = QStringLiteral("/pairs/cancel");
    const QJsonValue payload = QJsonObject{{"to", to}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> PairsClient::acceptPair(QString from, bool isPublic)
{
    const QString path = QStringLiteral("/pairs/accept");
    const QJsonValue payload = QJsonObject{{"from", from}, {"public", isPublic}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> PairsClient::declinePair(QString from)
{
    const QString path = QStringLiteral("/pairs/decline");
    const QJsonValue payload = QJsonObject{{"from", from}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> PairsClient::agreePair(QString pairID)
{
    const QString path = pairPath(pairID) + QStringLiteral("/agree");
    // An empty object is still passed as a body, unlike in endPair, which passes none.
    const QJsonValue payload = QJsonObject{};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> PairsClient::rejectPair(QString pairID)
{
    const QString path = pairPath(pairID) + QStringLiteral("/reject");
    const QJsonValue payload = QJsonObject{};
    co_return co_await biz_.req("POST", path, true, &payload);
}

// With a kind of "bestie" and an empty date the body is {"kind": "bestie"}. When both are empty,
// {} is still sent.
QCoro::Task<QJsonValue> PairsClient::proposePair(QString pairID, QString kind, QString since)
{
    const QString path = pairPath(pairID) + QStringLiteral("/propose");
    QJsonObject body;
    if (!kind.isEmpty())
        body.insert("kind", kind);
    if (!since.isEmpty())
        body.insert("since", since);
    const QJsonValue payload = body;
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> PairsClient::setPairPublic(QString pairID, bool isPublic)
{
    const QString path = pairPath(pairID) + QStringLiteral("/public");
    const QJsonValue payload = QJsonObject{{"public", isPublic}};
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> PairsClient::endPair(QString pairID)
{
    const QString path = pairPath(pairID);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<PairHistory> PairsClient::pairHistory(int tz)
{
    // The sign is kept: two hours east of UTC gives "?tz=120", five hours west "?tz=-300".
    const QString path = QStringLiteral("/pairs/history?tz=") + QString::number(tz);
    const QJsonValue reply = co_await biz_.req("GET", path);
    const PairHistory history = PairHistory::fromJson(replyObjectOrEmpty(reply));
    co_return history;
}

QCoro::Task<PairRecord> PairsClient::pairTimeline(QString pairID, int tz)
{
    // Concatenated: a second arg() would read the "%2F" of an encoded id as a marker.
    const QString path = QStringLiteral("/pairs/timeline/") + encPath(pairID) + QStringLiteral("?tz=") + QString::number(tz);
    const QJsonValue reply = co_await biz_.req("GET", path);
    // The parser's `ended` argument is left at its default, false, whichever pair was asked for.
    const PairRecord record = PairRecord::fromJson(replyObjectOrEmpty(reply));
    co_return record;
}

// Takes the id of an ended record, not a peer's user id. No PairHistory the caller holds is
// changed; PairHistory::withHidden gives the matching local copy.
QCoro::Task<QJsonValue> PairsClient::hidePairHistory(QString recordID, bool hidden)
{
    const QString path = QStringLiteral("/pairs/history/hide");
    const QJsonValue payload = QJsonObject{{"id", recordID}, {"hidden", hidden}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

// As with hiding, local data stays as it was; PairHistory::without gives a copy lacking the
// record.
QCoro::Task<QJsonValue> PairsClient::deletePairHistory(QString recordID)
{
    const QString path = QStringLiteral("/pairs/history/delete");
    const QJsonValue payload = QJsonObject{{"id", recordID}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QList<PublicPair>> PairsClient::publicPairs(QString userID)
{
    const QString path = QStringLiteral("/pairs/public/") + encPath(userID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    // The reply needs no replyObjectOrEmpty here: parsePublicPairs reads anything but an object as
    // an empty list.
    const QList<PublicPair> list = parsePublicPairs(reply);
    co_return list;
}

QCoro::Task<QHash<QString, Streak>> PairsClient::streaks()
{
    const QString path = QStringLiteral("/streaks");
    const QJsonValue reply = co_await biz_.req("GET", path);
    // Run inside shapeChecked because parseStreaks throws JsonTypeError on a count or expiry of
    // the wrong type.
    const QHash<QString, Streak> map = shapeChecked([&reply] { return parseStreaks(reply); });
    co_return map;
}

} // namespace kesh::api
