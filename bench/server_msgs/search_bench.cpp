// Message search of the development server over 100,000 messages of one
// conversation, written as sends write them, through HTTPS on loopback. Run on demand: build with
// -DKESH_BENCH=ON, then bench/server_msgs/server_msgs_bench.
#include "server/im/im_module.h"
#include "tests/support/dev_server_fixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <memory>

namespace {

// A single World, built on first use, starts a development server, fills one conversation between
// alice and bob straight through the message store, and then searches it as alice over HTTPS. main
// calls firstSearch before the registered benchmarks, so the fill and the first query are printed
// on their own and the benchmark cases reuse the same filled store. The World lives in a static
// pointer but depends on the application object, so it is built after that object and reset before
// main returns.
constexpr int kMessages = 100000;

struct World {
    // Declared first, so destroyed last: the network manager goes before the server it talks to.
    kesh::test::DevServerFixture fixture;
    QNetworkAccessManager nam;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QString token;
    QString conv = devserver::singleConversationId("alice", "bob");

    World()
    {
        fixture.server().createUser("alice", "Alice");
        fixture.server().createUser("bob", "Bob");
        token = fixture.server().issueToken("alice", devserver::TokenKind::Im);
        tls.addCaCertificates(QSslCertificate::fromPath(fixture.caCertPath(), QSsl::Pem));
        devserver::ImStore& store = devserver::ImModule::of(fixture.server())->store();
        store.run("INSERT INTO im_user_conv (user_id, conversation_id) VALUES ('alice', ?), ('bob', ?)", {conv, conv});
        // Written as sends write them, the server's loop turning between
        // batches as between requests (the search index follows there).
        QElapsedTimer clock;
        clock.start();
        for (int seq = 1; seq <= kMessages; ++seq) {
            // Every tenth message is a picture, giving 10,000 pictures and 90,000 texts. Senders
            // alternate by odd and even seq, so the pictures all come from bob.
            const bool picture = seq % 10 == 0;
            QJsonObject m{{"clientMsgID", QStringLiteral("m%1").arg(seq)}, {"sendID", seq % 2 ? "alice" : "bob"},
                          {"sendTime", seq}, {"sessionType", 1}, {"contentType", picture ? 102 : 101}};
            if (picture)
                m["pictureElem"] = QJsonObject{{"sourcePicture", QJsonObject{{"url", "/m"}}}};
            else
                m["textElem"] = QJsonObject{{"content", QStringLiteral("message number %1 about topic %2").arg(seq).arg(seq % 97)}};
            store.storeMessage(m, conv);
            if (seq % 500 == 0)
                QCoreApplication::processEvents();
        }
        // Includes the 200 turns of the event loop made above, but not the idle wait below.
        writeMs = clock.elapsed();
        // The server idles a moment before the first search.
        QTest::qWait(500);
    }

    // The initializer runs before the constructor body, so it does not overwrite the measured
    // time.
    qint64 writeMs = 0;

    // One request on a kept-alive connection, waited for without polling.
    int search(const QString& query)
    {
        // The query is pasted in as it stands, so callers write it percent-encoded.
        QNetworkRequest request(QUrl(fixture.httpsBase() + "/biz/msgs/search?conv=" + conv + "&" + query));
        request.setSslConfiguration(tls);
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(nam.get(request));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // A reply that is not a JSON object with a messages array counts as 0 rows, the same as a
        // search with no match.
        return QJsonDocument::fromJson(reply->readAll()).object().value("messages").toArray().size();
    }
};

std::unique_ptr<World> theWorld;

World& world()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void firstSearch()
{
    // Fetched before the timer starts, so that filling the store is not counted in the first
    // search.
    World& w = world();
    std::printf("writing %d messages (with the search index as it follows): %lld ms\n", kMessages,
                static_cast<long long>(w.writeMs));
    QElapsedTimer t;
    t.start();
    // Decoded, this asks for "topic 42", found in texts whose seq % 97 is 42, such as 42 and 139.
    const int rows = w.search("q=topic%2042&limit=30");
    std::printf("first search: %lld ms (%d rows)\n", static_cast<long long>(t.elapsed()), rows);
}

void BM_Search(benchmark::State& state, const char* query)
{
    int rows = 0;
    for (auto _ : state)
        rows = world().search(QString::fromLatin1(query));
    state.counters["rows"] = rows;
}

BENCHMARK_CAPTURE(BM_Search, common_word, "q=message&limit=30")->Unit(benchmark::kMillisecond);
// Only message 99999 contains this phrase.
BENCHMARK_CAPTURE(BM_Search, rare_phrase, "q=number%2099999%20&limit=30")->Unit(benchmark::kMillisecond);
// Topics end at 96, so 99 can only match inside a message number, as in 199 or 991.
BENCHMARK_CAPTURE(BM_Search, two_letters, "q=99&limit=30")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, absent, "q=nowhere&limit=30")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, media_tab, "kind=media&limit=60")->Unit(benchmark::kMillisecond);
// sendTime equals seq in the stored messages, so 20000 marks the same place by either measure.
BENCHMARK_CAPTURE(BM_Search, deep_page, "q=topic&before=20000&limit=30")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    firstSearch();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theWorld.reset();
    return 0;
}
