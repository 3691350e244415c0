/*
 * Drives the HTTP client and its client headers against a loopback HTTPS server in the same
 * process. A test that needs a reply builds the server, sets a canned reply and then sends to
 * origin(), waiting for the task to finish. A reply with an error status comes back as a value,
 * while a broken or silent connection arrives as an exception that the test catches. The version
 * and language sources are set through static calls, so they stay in force after the test that set
 * them, and a test that depends on them sets its own first.
 */
#include "src/api/client_headers.h"
#include "src/api/http_client.h"
#include "src/api/server_address.h"
#include "tests/support/loopback_http.h"
#include "tests/support/await.h"
#include "src/util/one_shot.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTest>

using namespace kesh::api;
using kesh::test::CannedReply;
using kesh::test::LoopbackHttp;

namespace {

// Blocks until the shared client's task is done. A transport failure leaves here as an exception,
// so callers that expect one wrap the call in a try block.
HttpResponse sendTo(const QString& url, std::optional<int> receiveTimeoutMs = {})
{
    HttpRequest request;
    request.url = QUrl(url);
    request.receiveTimeoutMs = receiveTimeoutMs;
    return kesh::test::await(sharedHttpClient().send(std::move(request)));
}

} // namespace

TEST(HttpClient, ReturnsEveryStatusWithBodyAndHeaders)
{
    LoopbackHttp server{LoopbackHttp::Https};
    for (int status : {200, 404, 500}) {
        // The body carries the status, for example "body 404", so a reply left over from the
        // previous round would not match.
        server.reply(CannedReply{status, "text/plain", "body " + QByteArray::number(status)});
        const HttpResponse r = sendTo(origin() + "/x");
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.body, "body " + QByteArray::number(status));
        EXPECT_EQ(r.header("content-type"), "text/plain");
    }
}

TEST(HttpClient, RefusedConnectionIsATransportFailure)
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the probe leaves a port number with no
    // listener behind it, which is what makes the connection be refused.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    // No server object exists in this test, so the trust has to be installed by hand before the
    // request goes out.
    LoopbackHttp::installTrust();
    try {
        sendTo(QStringLiteral("https://127.0.0.1:%1/biz/x").arg(port));
        FAIL() << "expected a transport failure";
    } catch (const HttpTransportError& e) {
        EXPECT_EQ(e.kind(), HttpTransportError::Kind::Network);
    }
}

TEST(HttpClient, SilentReplyTimesOut)
{
    LoopbackHttp server{LoopbackHttp::Https};
    // The last field asks for a streamed reply and no chunk is ever pushed, so the body stays open
    // until the 200 ms receive limit ends the request.
    server.reply(CannedReply{200, "text/event-stream", {}, true});
    try {
        sendTo(origin() + "/biz/slow", 200);
        FAIL() << "expected a time-out";
    } catch (const HttpTransportError& e) {
        EXPECT_EQ(e.kind(), HttpTransportError::Kind::Timeout);
    }
}

// A request sent while the start gate is closed leaves only once it opens.
TEST(HttpClient, RequestsWaitForTheStartGate)
{
    LoopbackHttp server{LoopbackHttp::Https};
    server.reply(CannedReply{200, "text/plain", "ok"});
    kesh::OneShot<bool> gate;
    HttpClient client;
    // The gate is captured by value, yet completing the outer object below must open it, so copies
    // of it share one state. The awaited task is a local of the coroutine, so nothing is read from
    // the lambda's captures after it suspends.
    client.setStartGate([gate]() -> QCoro::Task<> {
        QCoro::Task<bool> opening = gate.wait();
        co_await std::move(opening);
    });
    HttpRequest request;
    request.url = QUrl(origin() + "/x");
    QCoro::Task<HttpResponse> sending = client.send(std::move(request));
    // Waiting this way keeps the event loop running, so a request that ignored the gate would have
    // time to reach the server and be seen.
    QTest::qWait(300);
    EXPECT_TRUE(server.requests().isEmpty());
    gate.complete(true);
    EXPECT_EQ(kesh::test::await(std::move(sending)).body, "ok");
    EXPECT_EQ(server.requests().size(), 1);
    client.shutDown();
}

TEST(ClientHeaders, OnlyBusinessRequestsCarryThem)
{
    LoopbackHttp server{LoopbackHttp::Https};
    ClientHeaders::setVersionSource([] { return QStringLiteral("3.1.4"); });
    // Both sources have a value here and the header is expected to be "ja", so the first one wins.
    ClientHeaders::setLanguageSources([] { return QStringLiteral("ja"); }, [] { return QStringLiteral("en"); });
    struct Case {
        QString path;
        bool biz;
    };
    // "/bizarre" begins with the same letters as "/biz" but is a different path segment, so a
    // plain prefix test would fail this row.
    for (const Case& c : {Case{"/biz", true}, Case{"/biz/config", true}, Case{"/bizarre", false},
                          Case{"/chat-api/account/login", false}, Case{"/i18n/en.json", false}}) {
        sendTo(origin() + c.path);
        // The server keeps the requests of earlier rounds, so the one just sent is the last.
        const auto& seen = server.requests().last();
        EXPECT_EQ(seen.hasHeader("X-Kesh-Platform"), c.biz) << c.path.toStdString();
        if (c.biz) {
            EXPECT_EQ(seen.header("X-Kesh-Version"), "3.1.4");
            EXPECT_EQ(seen.header("X-Kesh-Platform"), "macos");
            EXPECT_EQ(seen.header("X-Kesh-Lang"), "ja");
            EXPECT_FALSE(seen.header("X-Kesh-Sys-Lang").isEmpty());
        }
    }
    // Another host is never a business request.
    EXPECT_FALSE(ClientHeaders::isBiz(QUrl("https://example.invalid/biz/config")));
}

TEST(ClientHeaders, LanguageFallsBackAndEmptyValuesAreLeftOut)
{
    ClientHeaders::setLanguageSources([] { return QString(); }, [] { return QStringLiteral("zh-CN"); });
    EXPECT_EQ(ClientHeaders::appLangHeader(), "zh-CN");
    ClientHeaders::setLanguageSources([] { return QString(); }, [] { return QString(); });
    EXPECT_EQ(ClientHeaders::appLangHeader(), "");

    const HeaderList none = ClientHeaders::clientHeaders({}, {}, {});
    // This has to stop the test on a mismatch, since the next line indexes the list.
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none[0].first, "X-Kesh-Platform");
    const HeaderList all = ClientHeaders::clientHeaders("en", "en-US", "1.0");
    QList<QByteArray> names;
    for (const auto& h : all)
        names << h.first;
    // Lists compare element by element, so this fixes the order of the headers as well as their
    // names.
    EXPECT_EQ(names, (QList<QByteArray>{"X-Kesh-Version", "X-Kesh-Platform", "X-Kesh-Lang", "X-Kesh-Sys-Lang"}));
}

TEST(ClientHeaders, VersionIsLookedUpOnceAndAFailureGivesNone)
{
    int calls = 0;
    // The source refers to a local counter, so it must be replaced before the test returns; the
    // throwing source below does that.
    ClientHeaders::setVersionSource([&calls] {
        ++calls;
        return QStringLiteral("2.0");
    });
    EXPECT_EQ(ClientHeaders::appVersion(), "2.0");
    EXPECT_EQ(ClientHeaders::appVersion(), "2.0");
    EXPECT_EQ(calls, 1);
    // Setting a source must also drop the remembered "2.0", or the next lookup would not be empty.
    // The exception is expected to end as an empty version and not to reach the caller.
    ClientHeaders::setVersionSource([]() -> QString { throw std::runtime_error("no bundle"); });
    EXPECT_EQ(ClientHeaders::appVersion(), "");
}
