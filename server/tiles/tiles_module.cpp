// Map tiles for the client's map view, drawn on first request and then read
// from "<dataDir>/tiles/<z>/<x>/<y>.png". Tiles are public: no token.
#include "server/core/dev_server.h"
#include "server/tiles/tile_picture.h"

#include <QDir>
#include <QFile>
#include <QHttpServerResponse>
#include <QSaveFile>

namespace devserver {

namespace {

QByteArray cachedTile(DevServer& server, const tiles::TileAddress& t)
{
    const QString folder = QStringLiteral("%1/tiles/%2/%3").arg(server.dataDir()).arg(t.z).arg(t.x);
    const QString path = QStringLiteral("%1/%2.png").arg(folder).arg(t.y);
    QFile cached(path);
    if (cached.open(QIODevice::ReadOnly)) {
        const QByteArray png = cached.readAll();
        if (png.startsWith("\x89PNG"))
            return png;
    }
    const QByteArray png = tiles::drawTile(t);
    QSaveFile out(path);
    if (!QDir().mkpath(folder) || !out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit())
        server.log(QStringLiteral("tiles: could not keep %1").arg(path));
    return png;
}

} // namespace

void installTilesModule(DevServer& server)
{
    server.http().route("/tiles/<arg>/<arg>/<arg>", QHttpServerRequest::Method::Get,
                        [&server](const QString& z, const QString& x, const QString& y, const QHttpServerRequest&) {
                            const auto tile = tiles::parseTile(z, x, y);
                            if (!tile)
                                return DevServer::errorReply(QHttpServerResponder::StatusCode::NotFound,
                                                             QStringLiteral("no such tile"));
                            QHttpServerResponse reply(QByteArrayLiteral("image/png"), cachedTile(server, *tile));
                            reply.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("max-age=86400"));
                            return reply;
                        });
}

} // namespace devserver
