/*
 * Fetches map tiles over HTTP and keeps them in a bounded cache. Each call to want() carries the
 * full set of tiles now needed: requests outside it are cancelled, and missing tiles are requested
 * unless they failed recently. A finished reply becomes either a cached pixmap with a ready signal
 * or a recorded failure time with a failed signal. The open request table decides which replies
 * still count.
 */
#include "src/ui/map/tile_loader.h"

#include "src/api/http_client.h"
#include "src/api/server_address.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>

namespace kesh::map {

TileLoader::TileLoader(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), cache_(std::max(1, options_.cacheTiles))
{
    clock_.start();
}

TileLoader::~TileLoader()
{
    const auto open = std::exchange(open_, {});
    for (const QPointer<QNetworkReply>& reply : open) {
        if (reply) {
            // Disconnecting comes first because abort() emits finished, which would otherwise call
            // back into this object during its destruction.
            reply->disconnect(this);
            if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
                reply->abort();
            reply->deleteLater();
        }
    }
}

void TileLoader::want(const QList<TileKey>& keys)
{
    const QSet<TileKey> wanted(keys.begin(), keys.end());
    for (auto it = open_.begin(); it != open_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // The reply is copied out before the erase, which invalidates the entry it came from.
        QPointer<QNetworkReply> reply = it.value();
        it = open_.erase(it);
        if (reply) {
            reply->disconnect(this);
            if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
                reply->abort();
            reply->deleteLater();
        }
    }
    const qint64 now = clock_.elapsed();
    for (const TileKey& key : keys) {
        if (!validTile(key) || cache_.contains(key) || open_.contains(key))
            continue;
        const auto failed = failedAt_.constFind(key);
        // A failed tile is left out until its waiting time has passed, so repeated calls while
        // panning don't hammer the server.
        if (failed != failedAt_.cend() && now - *failed < options_.retryMs)
            continue;
        request(key);
    }
}

int TileLoader::nextRetryMs() const
{
    if (failedAt_.isEmpty())
        return -1;
    const qint64 now = clock_.elapsed();
    // The shortest remaining wait wins: with a delay of 15000, a failure at 2000 and a clock of
    // 10000, that entry has 7000 left.
    qint64 best = options_.retryMs;
    for (qint64 at : failedAt_)
        best = std::min(best, std::max<qint64>(0, at + options_.retryMs - now));
    return int(best);
}

void TileLoader::insert(const TileKey& key, const QPixmap& tile)
{
    // A tile that has arrived no longer counts towards the next retry.
    failedAt_.remove(key);
    cache_.insert(key, new QPixmap(tile));
}

void TileLoader::request(const TileKey& key)
{
    kesh::api::HttpRequest tileRequest;
    tileRequest.url = QUrl(tileUrl(options_.urlTemplate, key));
    tileRequest.headers.append({QByteArrayLiteral("User-Agent"), options_.userAgent});
    // The token is attached only when the tile address without path and query equals the
    // application's own origin, so other tile servers never receive it. The callback runs for each
    // such request and so yields the current token.
    if (options_.bearer && tileRequest.url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery) == QUrl(kesh::api::origin())) {
        if (const QString token = options_.bearer(); !token.isEmpty())
            tileRequest.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    }
    auto& client = kesh::api::sharedHttpClient();
    QNetworkReply* reply = client.nam().get(client.prepare(tileRequest));
    open_.insert(key, reply);
    connect(reply, &QNetworkReply::finished, this, [this, key, reply] { finished(key, reply); });
}

void TileLoader::finished(const TileKey& key, QNetworkReply* reply)
{
    reply->deleteLater();
    const auto it = open_.find(key);
    // The key alone isn't enough: a tile can be cancelled and requested again, and only the reply
    // now on record may settle it.
    if (it == open_.end() || it.value() != reply)
        return;
    // Removed before the signals go out, so a slot that calls want() doesn't find this key still
    // open.
    open_.erase(it);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    if (reply->error() == QNetworkReply::NoError && status == 200)
        image.loadFromData(reply->readAll());
    // Network errors, statuses other than 200 and undecodable bodies all end here with a null
    // image.
    if (image.isNull()) {
        failedAt_.insert(key, clock_.elapsed());
        emit tileFailed(key);
        return;
    }
    // The painter cuts parent quarters in 256-pixel units, so a 512-pixel tile has to be reduced
    // first.
    if (image.size() != QSize(kTileSize, kTileSize))
        image = image.scaled(kTileSize, kTileSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    insert(key, QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    emit tileReady(key);
}

} // namespace kesh::map

#include "moc_tile_loader.cpp"
