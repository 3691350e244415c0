/*
 * Sends live-sharing calls through the held BizApi as JSON requests and turns the replies into the
 * records of live_records.h, or hands the raw JSON back. The coroutines take their arguments by
 * value, since a reference could dangle once they suspend. Each payload is a named local because
 * req gets its address: it stays valid in the coroutine frame while the request is awaited.
 */
#include "src/api/live/live_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

#include <QJsonArray>

namespace kesh::api {

LiveClient BizApi::live() const
{
    return LiveClient(*this);
}

QCoro::Task<QList<LiveShare>> LiveClient::liveShares()
{
    const QString path = QStringLiteral("/live-shares");
    const QJsonValue reply = co_await biz_.req("GET", path);
    const QList<LiveShare> shares = parseLiveShares(reply);
    co_return shares;
}

QCoro::Task<LiveShareDetail> LiveClient::liveShare(QString shareID)
{
    const QString path = QStringLiteral("/live-shares/") + encPath(shareID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    const LiveShareDetail detail = LiveShareDetail::fromJson(reply);
    co_return detail;
}

QCoro::Task<std::optional<LiveShare>> LiveClient::inviteLive(QString peer, qint64 minutes)
{
    const QString path = QStringLiteral("/live-shares");
    const QJsonValue payload = QJsonObject{{"peer", peer}, {"minutes", minutes}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    const std::optional<LiveShare> share = LiveShare::fromJson(reply);
    co_return share;
}

// Id "a1" with op "stop" posts to /live-shares/a1/stop without a body. One arg call sets both
// parts, so a percent sign in the encoded id is not read as a place marker.
QCoro::Task<QJsonValue> LiveClient::liveOp(QString shareID, QString op)
{
    // op is one of a few fixed words; encoding leaves them unchanged and keeps
    // anything else from reaching another path.
    const QString path = QStringLiteral("/live-shares/%1/%2").arg(encPath(shareID), encPath(op));
    co_return co_await biz_.req("POST", path);
}

QCoro::Task<QJsonValue> LiveClient::putLivePoint(LiveFix fix, std::optional<qint64> battery)
{
    const QString path = QStringLiteral("/live-point");
    QJsonObject body{{"lat", fix.lat}, {"lng", fix.lng}, {"acc", fix.accuracy}};
    // Without a reading the key is left out, not sent as null.
    if (battery)
        body.insert("battery", *battery);
    const QJsonValue payload = body;
    co_return co_await biz_.req("PUT", path, true, &payload);
}

} // namespace kesh::api
