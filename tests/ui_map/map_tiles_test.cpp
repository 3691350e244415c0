// Tiles from the development server and from loopback stand-ins: the picture,
// the refused addresses, the User-Agent, cancellation and the later retry.
#include "src/api/http_client.h"
#include "src/ui/map/map_view.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QHttpServer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kesh::map;
using kesh::test::await;

namespace {

// Waits for the reply, so tests read in order. An empty token sends no Authorization header at
// all, which is how the signed-out case is made.
kesh::api::HttpResponse get(const QString& url, const QString& token = {})
{
    kesh::api::HttpRequest request;
    request.url = QUrl(url);
    if (!token.isEmpty())
        request.headers.append({"Authorization", "Bearer " + token.toUtf8()});
    return await(kesh::api::sharedHttpClient().send(request));
}

// Runs a development server for each test with one user, amy, and a token of the kind that the
// tile address accepts.
class ServerTiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        // A value left in the surrounding environment must not reach the tests, one of which
        // expects the default tile address to be this server's.
        qunsetenv("KESH_TILES");
        fixture.server().createUser("amy", "Amy");
        token = fixture.server().issueToken("amy", devserver::TokenKind::Im);
    }
    kesh::test::DevServerFixture fixture;
    QString token;
};

TEST_F(ServerTiles, ServesA256PixelPictureToSignedInUsersOnly)
{
    // A real token of the same user but of the other kind: being issued by the server is not
    // enough to get a tile.
    const QString chatToken = fixture.server().issueToken("amy", devserver::TokenKind::Chat);
    for (const QString& wrong : {QString(), QStringLiteral("nonsense"), chatToken}) {
        const auto refused = get(fixture.httpsBase() + "/tiles/3/6/3.png", wrong);
        EXPECT_EQ(refused.status, 401) << wrong.toStdString();
        // The refusal must not carry a picture in its body.
        EXPECT_TRUE(QImage::fromData(refused.body, "PNG").isNull());
    }
    const auto first = get(fixture.httpsBase() + "/tiles/3/6/3.png", token);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.header("Content-Type"), "image/png");
    const QImage image = QImage::fromData(first.body, "PNG");
    EXPECT_EQ(image.size(), QSize(256, 256));
    // Neighbours differ; the same tile again is the same picture.
    EXPECT_NE(get(fixture.httpsBase() + "/tiles/3/6/4.png", token).body, first.body);
    EXPECT_EQ(get(fixture.httpsBase() + "/tiles/3/6/3.png", token).body, first.body);
    EXPECT_EQ(get(fixture.httpsBase() + "/tiles/0/0/0.png", token).status, 200);
    // 262143 is 2^18 - 1, the last column and row of the deepest zoom.
    EXPECT_EQ(get(fixture.httpsBase() + "/tiles/18/262143/262143.png", token).status, 200);
    // Kept in memory only: asking for tiles fills no disk.
    EXPECT_FALSE(QFile::exists(fixture.dataDir() + "/tiles"));
}

// A cache smaller than two tiles keeps drawing them right as it drops them.
TEST(ServerTileCache, ATinyCacheStillServesEveryTile)
{
    QTemporaryDir dir;
    devserver::DevServerOptions options;
    // Port 0 lets the system choose a free port, so the address is read only after start().
    options.port = 0;
    options.dataDir = dir.path();
    options.inMemoryDatabase = true;
    // One byte is less than a single picture, so a drawn tile does not fit the limit.
    options.tileCacheBytes = 1;
    devserver::DevServer server(options);
    ASSERT_TRUE(server.start(devserver::installAllModules));
    qputenv("KESH_SERVER", server.address().toUtf8());
    qputenv("KESH_CA_CERT", server.caCertificatePath().toUtf8());
    server.createUser("amy", "Amy");
    const QString token = server.issueToken("amy", devserver::TokenKind::Im);
    const QString base = "https://" + server.address();
    const QByteArray first = get(base + "/tiles/3/6/3.png", token).body;
    const QByteArray second = get(base + "/tiles/3/6/4.png", token).body;
    EXPECT_EQ(QImage::fromData(first, "PNG").size(), QSize(256, 256));
    EXPECT_NE(first, second);
    // The first tile is asked for again after another one was drawn. Equal bytes show that
    // dropping a tile does not change how it looks.
    EXPECT_EQ(get(base + "/tiles/3/6/3.png", token).body, first);
}

TEST_F(ServerTiles, RefusesAddressesOutsideTheRangeOrMalformed)
{
    // Besides tiles out of range, these are spellings that a lenient number parser might accept:
    // "01", "+1", "1e1", an escaped slash or space. 4294967296 is 2^32 and would turn into a valid
    // 0 if it were cut to 32 bits.
    const char* paths[] = {
        "/tiles/19/0/0.png",   "/tiles/-1/0/0.png",   "/tiles/3/8/0.png",     "/tiles/3/0/8.png",
        "/tiles/3/-1/0.png",   "/tiles/3/0/0.jpg",    "/tiles/3/a/0.png",     "/tiles/3/0/0",
        "/tiles/3/01/0.png",   "/tiles/3/0/.png",     "/tiles/3/0/0.png.png", "/tiles/99999999999/0/0.png",
        "/tiles/3/0",          "/tiles/3/0/0/0.png",  "/tiles/3/0%2F1/0.png", "/tiles/%20/0/0.png",
        "/tiles/3/0/+1.png",   "/tiles/3/0/1e1.png",  "/tiles//0/0.png",      "/tiles/3/4294967296/0.png",
    };
    for (const char* path : paths) {
        const auto reply = get(fixture.httpsBase() + path, token);
        EXPECT_EQ(reply.status, 404) << path;
        // A refused address is answered with a JSON object, also when the path does not look like
        // a tile at all.
        EXPECT_TRUE(QJsonDocument::fromJson(reply.body).isObject()) << path << reply.body.constData();
    }
    // Shows that the 404s above come from the addresses and not from the token or the server.
    EXPECT_EQ(get(fixture.httpsBase() + "/tiles/3/0/0.png", token).status, 200);
}

TEST_F(ServerTiles, TheMapShowsTheServersTilesOffline)
{
    MapSettings settings = MapSettings::defaults();
    EXPECT_EQ(settings.tileTemplate, fixture.httpsBase() + "/tiles/{z}/{x}/{y}.png");
    // The settings take a function instead of a fixed token; without a token this server answers
    // 401.
    settings.bearer = [this] { return token; };
    MapView view(settings);
    view.resize(500, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isReady(); }, 5000));
    view.moveCamera({39.9, 116.4}, 12);
    const QList<TileKey> wanted = view.visibleTiles();
    // 500 by 400 pixels is more than one 256-pixel tile each way, so at least 2 by 2 tiles are
    // touched. The check also keeps the wait below from passing on an empty list.
    ASSERT_GE(wanted.size(), 4);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(wanted.begin(), wanted.end(), [&](const TileKey& k) { return view.tiles().tile(k); }); },
        20000));
    for (const TileKey& k : wanted)
        EXPECT_EQ(view.tiles().tile(k)->size(), QSize(256, 256));
    // The middle of the 500 by 400 view must show a drawn tile and not the grey of an empty area.
    EXPECT_NE(view.grab().toImage().pixelColor(250, 200), MapView::placeholderColor());
}

// A tile server that takes requests and never answers.
class SilentServer : public QObject {
public:
    SilentServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Takes every waiting connection, since several may have arrived by the time the
            // signal is handled.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++open;
                // An entry appears with the first bytes and stays after the socket closes. heads
                // therefore counts the requests ever received, while open counts the connections
                // still alive.
                connect(s, &QTcpSocket::readyRead, this, [this, s] { heads[s] += s->readAll(); });
                connect(s, &QTcpSocket::disconnected, this, [this] { --open; });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    QStringList requestLines() const
    {
        QStringList out;
        for (const QByteArray& h : heads)
            out.append(QString::fromLatin1(h.left(h.indexOf('\r'))));
        return out;
    }
    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> heads;
    int open = 0;
};

TEST(TileRequests, CarryTheUserAgentAndEndWhenTheTileLeavesTheView)
{
    SilentServer silent;
    ASSERT_TRUE(silent.server.isListening());
    // A token for the default server, which this tile server is not.
    TileLoader loader({silent.base() + "/t/{z}/{x}/{y}.png", mapUserAgent(bundleIdentifier()), 384, 15000,
                       [] { return QStringLiteral("secret"); }});
    const QList<TileKey> keys{{5, 1, 1}, {5, 1, 2}, {5, 2, 1}, {5, 2, 2}};
    loader.want(keys);
    // want() starts the requests at once, before the event loop runs.
    EXPECT_EQ(loader.openRequests(), 4);
    // Waits for the empty line that ends each request's headers, since a half-received head could
    // lack the User-Agent without being wrong.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return silent.heads.size() == 4 &&
               std::all_of(silent.heads.begin(), silent.heads.end(), [](const QByteArray& h) { return h.contains("\r\n\r\n"); });
    }, 10000));
    const QByteArray agent = "User-Agent: " + mapProductToken() + " (" + bundleIdentifier().toUtf8() + ")\r\n";
    for (const QByteArray& head : silent.heads) {
        EXPECT_TRUE(head.contains(agent)) << head.constData();
        EXPECT_FALSE(head.contains("secret")) << head.constData();
    }
    QStringList lines = silent.requestLines();
    // The heads are kept in a hash, which has no fixed order.
    lines.sort();
    EXPECT_EQ(lines, QStringList({"GET /t/5/1/1.png HTTP/1.1", "GET /t/5/1/2.png HTTP/1.1", "GET /t/5/2/1.png HTTP/1.1",
                                  "GET /t/5/2/2.png HTTP/1.1"}));

    // Two tiles left the view: their requests end, the others stay.
    loader.want({{5, 1, 2}, {5, 2, 2}});
    EXPECT_EQ(loader.openRequests(), 2);
    EXPECT_TRUE(loader.loading({5, 2, 2}));
    EXPECT_FALSE(loader.loading({5, 1, 1}));
    // Ending a request must also close its connection, which the server sees a little later as its
    // count falls from 4 to 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.open == 2; }, 10000));
    // Asking again for open tiles starts nothing new.
    loader.want({{5, 1, 2}, {5, 2, 2}});
    EXPECT_EQ(silent.heads.size(), 4);
}

TEST(TileRequests, AFailedTileStaysGreyAndIsAskedAgainLater)
{
    // Requests per tile, keyed like "6/32/31.png": the last route argument includes the file
    // ending.
    QHash<QString, int> asked;
    QByteArray png;
    {
        // One plain colour, so that a single pixel later tells a drawn tile from the grey area.
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(QColor(0, 128, 0));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
    }
    QHttpServer http;
    // Every tile fails on its first request and is served afterwards.
    http.route("/t/<arg>/<arg>/<arg>", [&](const QString& z, const QString& x, const QString& y) {
        // A missing key starts at 0, so the first request for each tile counts as 1 and is the one
        // that fails.
        const int n = ++asked[z + "/" + x + "/" + y];
        if (n == 1)
            return QHttpServerResponse(QHttpServerResponder::StatusCode::ServiceUnavailable);
        return QHttpServerResponse(QByteArrayLiteral("image/png"), png);
    });
    const quint16 port = http.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    MapSettings settings{QStringLiteral("http://127.0.0.1:%1/t/{z}/{x}/{y}.png").arg(port), mapUserAgent("test.bundle")};
    // A short wait before the retry, so the test does not have to sit through a long one.
    settings.tileRetryMs = 100;
    MapView view(settings);
    view.resize(300, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isReady(); }, 5000));
    view.moveCamera({0.1, 0.1}, 6);
    QSignalSpy failed(&view.tiles(), &TileLoader::tileFailed);
    // Column 180.1 / 360 * 64 = 32.02 gives 32, and the row just above the equator is 31. The
    // point lies a few pixels inside this tile; at exactly 0, 0 it would sit on the corner of four
    // tiles.
    const TileKey centre = tileAt({0.1, 0.1}, 6);
    const QString name = QStringLiteral("6/%1/%2.png").arg(centre.x).arg(centre.y);
    // The server's count rises before the reply is back, so the test also waits until the loader
    // no longer has the request open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.value(name) >= 1 && !view.tiles().loading(centre); }, 10000))
        << qPrintable(QStringList(asked.keys()).join(",")) << " " << qPrintable(name);
    // Failed: nothing cached, the area stays grey.
    EXPECT_FALSE(view.tiles().tile(centre));
    EXPECT_EQ(view.grab().toImage().pixelColor(view.screenPos({0.1, 0.1}).toPoint()), MapView::placeholderColor());
    EXPECT_GE(failed.size(), 1);
    // Later the view asks again by itself and draws the tile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.tiles().tile(centre) != nullptr; }, 10000));
    // One failure and one success: after the tile has arrived it is not asked for again.
    EXPECT_EQ(asked.value(name), 2);
    EXPECT_EQ(view.grab().toImage().pixelColor(view.screenPos({0.1, 0.1}).toPoint()), QColor(0, 128, 0));
}

} // namespace
