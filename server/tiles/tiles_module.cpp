// Map tiles for the client's map view, for signed-in users ("Authorization:
// Bearer" and the IM token): drawn on request and kept in a bounded memory
// cache, the least recently asked for going first.
#include "server/core/dev_server.h"
#include "server/tiles/tile_picture.h"

#include <QCache>
#include <QHttpServerResponse>

namespace devserver {

namespace {

class TileCache : public QObject {
public:
    explicit TileCache(DevServer& server)
        : QObject(&server), tiles_(qMax<qint64>(1, server.options().tileCacheBytes >> 10))
    {
    }

    QByteArray tile(const tiles::TileAddress& t)
    {
        const QString key = QStringLiteral("%1/%2/%3").arg(t.z).arg(t.x).arg(t.y);
        if (const QByteArray* png = tiles_.object(key))
            return *png;
        auto* png = new QByteArray(tiles::drawTile(t));
        const QByteArray copy = *png;
        // Costs in KiB; a tile larger than the whole cache is drawn but not kept.
        tiles_.insert(key, png, qMax<qint64>(1, png->size() >> 10));
        return copy;
    }

private:
    QCache<QString, QByteArray> tiles_;
};

} // namespace

void installTilesModule(DevServer& server)
{
    auto* cache = new TileCache(server);
    server.http().route("/tiles/<arg>/<arg>/<arg>", QHttpServerRequest::Method::Get,
                        [&server, cache](const QString& z, const QString& x, const QString& y,
                                         const QHttpServerRequest& request) {
                            using Status = QHttpServerResponder::StatusCode;
                            if (!server.bearerUser(request))
                                return DevServer::errorReply(Status::Unauthorized, QStringLiteral("sign in first"));
                            const auto tile = tiles::parseTile(z, x, y);
                            if (!tile)
                                return DevServer::errorReply(Status::NotFound, QStringLiteral("no such tile"));
                            QHttpServerResponse reply(QByteArrayLiteral("image/png"), cache->tile(*tile));
                            reply.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("private, max-age=86400"));
                            return reply;
                        });
}

} // namespace devserver
