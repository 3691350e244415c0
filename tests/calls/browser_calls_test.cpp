// A browser as the other party of one-to-one calls: headless chromium with
// fake devices answers our call and calls us. A relay in the test carries its
// requests to the call server as ben and hands it ben's notices.
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QProcess>
#include <QStandardPaths>

#include "src/rtc/gst/gst_engine.h"
#include "src/rtc/video_renderer.h"
#include "tests/calls/calls_server_fixture.h"

#ifndef KESH_BROWSER_PAGE
#error "KESH_BROWSER_PAGE names the browser party's page"
#endif

namespace kesh::test {
namespace {

using calls::CallPhase;

// The browser's only server: its page, the requests it makes as ben, the
// events it polls (answers, ben's notices, the test's commands) and its reports.
class BrowserRelay {
public:
    // Sets up the routes the page talks to. A request made as ben is answered at once with an
    // empty object; the real answer follows through /events, matched by its id.
    explicit BrowserRelay(api::BizApi& ben) : ben_(ben)
    {
        using Method = QHttpServerRequest::Method;
        http_.route("/", Method::Get, [] {
            QFile page(QStringLiteral(KESH_BROWSER_PAGE));
            return page.open(QIODevice::ReadOnly) ? QHttpServerResponse("text/html", page.readAll())
                                                  : QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        });
        // Hands over the queue and empties it in one step, so an event goes out with a single
        // poll.
        http_.route("/events", Method::Get, [this] { return QHttpServerResponse(std::exchange(events_, {})); });
        http_.route("/api", Method::Post, [this](const QHttpServerRequest& r) {
            const QJsonObject call = QJsonDocument::fromJson(r.body()).object();
            // The task object ends with this handler, but a QCoro coroutine keeps running without
            // it. It starts at once, so inFlight_ is already raised when the handler returns.
            QCoro::Task<> running = forward(call.value("id").toInt(), call.value("method").toString().toLatin1(),
                                            call.value("path").toString(), call.value("body"));
            return QHttpServerResponse(QJsonObject{});
        });
        http_.route("/report", Method::Post, [this](const QHttpServerRequest& r) {
            const QJsonObject report = QJsonDocument::fromJson(r.body()).object();
            // A report with an error is also kept among the reports; the separate list serves the
            // failure messages and the final check.
            if (report.contains("error"))
                errors_ << report.value("error").toString();
            reports_ << report;
            return QHttpServerResponse(QJsonObject{});
        });
    }

    quint16 listen() { return http_.listen(QHostAddress::LocalHost); }
    void push(const QJsonObject& event) { events_.append(event); }
    bool idle() const { return inFlight_ == 0; }

    // Whether any report so far has every member of want.
    bool reported(const QJsonObject& want) const
    {
        return std::any_of(reports_.begin(), reports_.end(), [&](const QJsonObject& r) {
            for (auto it = want.begin(); it != want.end(); ++it)
                if (r.value(it.key()) != it.value())
                    return false;
            return true;
        });
    }
    // The newest statistics the page sent for a call: {frames, energy}.
    QJsonObject statsOf(const QString& callID) const
    {
        // Searched from the back because the page reports repeatedly. Without a match the object
        // is empty, and its numbers then read as 0.
        for (auto it = reports_.rbegin(); it != reports_.rend(); ++it)
            if (it->value("callID").toString() == callID)
                return *it;
        return {};
    }
    std::string errors() const { return errors_.join(QStringLiteral("; ")).toStdString(); }

private:
    // The arguments are taken by value because the coroutine outlives the request handler that
    // called it. The body and headers are passed on by address and live in the coroutine's own
    // frame.
    QCoro::Task<> forward(int id, QByteArray method, QString path, QJsonValue body)
    {
        ++inFlight_;
        QJsonObject answer{{"answer", id}};
        try {
            const api::HeaderList extra{{"X-Kesh-Device", "browser"}};
            answer.insert("body", co_await ben_.req(method.constData(), path, true, &body, &extra));
        } catch (const std::exception& e) {
            // A failure becomes an answer too, so the page gets a reply for its id either way.
            answer.insert("error", QString::fromUtf8(e.what()));
        }
        events_.append(answer);
        // Lowered after the answer is queued, so idle() means that no forwarded request is still
        // using this relay.
        --inFlight_;
    }

    api::BizApi& ben_;
    QHttpServer http_;
    QJsonArray events_;
    QList<QJsonObject> reports_;
    QStringList errors_;
    int inFlight_ = 0;
};

// Returns the first of these names found on the search path, or an empty string, which makes the
// test skip.
QString browserProgram()
{
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
        if (const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name)); !path.isEmpty())
            return path;
    return {};
}

// Adds a real browser as ben to the calls fixture, with our side's media running on the GStreamer
// engine.
class BrowserCalls : public CallsOnServer {
public:
    BrowserCalls() { rtc = &gstreamer; }

    void TearDown() override
    {
        // The order matters: with the browser gone no new requests arrive, then those under way
        // finish while the relay they use still exists, and only then is the base fixture taken
        // down.
        if (browser.state() != QProcess::NotRunning) {
            browser.kill();
            browser.waitForFinished(10000);
        }
        if (relay)
            waitUntil([this] { return relay->idle(); }, 10000);
        CallsOnServer::TearDown();
    }

    // The browser on the relay's page, its notices those the server pushes to ben.
    void startBrowser(const QString& program)
    {
        benApi = std::make_unique<api::BizApi>([t = tokens.value("ben")] { return t; }, [] { return QString(); });
        relay = std::make_unique<BrowserRelay>(*benApi);
        // Forwards ben's call notices alone; other users' notices and other keys never reach the
        // page.
        QObject::connect(im, &devserver::ImModule::businessNotice, &context,
                         [this](const QString& user, const QString& key, const QJsonValue& data) {
                             if (user == "ben" && key == "kesh.call")
                                 relay->push(QJsonObject{{"notice", data}});
                         });
        // The system picks a free port, and 0 means that listening failed.
        const quint16 port = relay->listen();
        ASSERT_NE(port, 0);
        // Its own complaints (no system bus, no sound card here) are not ours.
        browser.setStandardOutputFile(QProcess::nullDevice());
        browser.setStandardErrorFile(QProcess::nullDevice());
        // The fake device flags supply a synthetic camera and microphone and accept the permission
        // prompt, and the autoplay flag lets sound start without a click. The temporary profile
        // keeps the run apart from any installed one.
        browser.start(program, {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                "--user-data-dir=" + profile.path(), "--use-fake-device-for-media-stream",
                                "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required",
                                // Plain host candidates, loopback among them: no name resolution on this side.
                                "--disable-features=WebRtcHideLocalIpsWithMdns", "--allow-loopback-in-peer-connection",
                                QStringLiteral("http://127.0.0.1:%1/").arg(port)});
        ASSERT_TRUE(browser.waitForStarted(20000)) << browser.errorString().toStdString();
        // A started process is not yet a loaded page, so this waits for the page's own ready
        // report. Notices pushed earlier would wait in the queue.
        ASSERT_TRUE(waitUntil([&] { return relay->reported({{"ready", true}}); }, 60000)) << "the page never loaded";
    }

    // What reaches us: pictures of the browser's fake camera and its sound.
    void expectMediaAtUs(Device& d)
    {
        ASSERT_TRUE(waitUntil([&] { return d.svc->remoteStream() != nullptr; }, 20000));
        rtc::VideoRenderer view;
        view.setStream(d.svc->remoteStream());
        // The renderer is refreshed in each round, since the check needs a newly fetched frame and
        // not just the passing of time.
        ASSERT_TRUE(waitUntil([&] { view.refresh(); return !view.frame().isNull(); }, 20000)) << "no picture from the browser";
        EXPECT_EQ(view.frame().size(), QSize(640, 480));
        // Fetches the stream anew each time and counts a missing stream or audio track as silence,
        // so the wait below simply goes on.
        const auto level = [&] {
            const auto s = d.svc->remoteStream();
            return s && !s->getAudioTracks().isEmpty() ? s->getAudioTracks().first()->audioLevel() : 0.0;
        };
        EXPECT_TRUE(waitUntil([&] { return level() > 0.01; }, 20000)) << "no sound from the browser";
    }

    // What reaches the browser: decoded pictures and sound of this call.
    void expectMediaAtBrowser(const QString& callID)
    {
        EXPECT_TRUE(waitUntil(
            [&] {
                // Looked up by call id, so figures from the first call cannot satisfy the check
                // for the second.
                const QJsonObject s = relay->statsOf(callID);
                return s.value("frames").toInt() > 10 && s.value("energy").toDouble() > 0;
            },
            30000))
            << "the browser decoded too little: " << QJsonDocument(relay->statsOf(callID)).toJson().toStdString();
    }

    rtc::gst::GstEngine gstreamer{rtc::gst::Backend::test};
    // Declared before the relay, which holds a reference to it, so that it is destroyed after the
    // relay.
    std::unique_ptr<api::BizApi> benApi;
    std::unique_ptr<BrowserRelay> relay;
    QTemporaryDir profile;
    QProcess browser;
};

TEST_F(BrowserCalls, ABrowserAnswersOurVideoCallAndCallsUsBack)
{
    const QString program = browserProgram();
    if (program.isEmpty())
        GTEST_SKIP() << "no chromium here: install it to run calls against a browser";
    Device& amy = device("amy", "a");
    // An ASSERT inside a helper only leaves that helper; this wrapper stops the test as well.
    ASSERT_NO_FATAL_FAILURE(startBrowser(program));

    // We call; the browser accepts and answers our offer.
    ASSERT_EQ(await(amy.svc->start("ben", "video")), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return amy.phase() == CallPhase::active; }, 40000))
        << "phase " << int(amy.phase()) << "; browser: " << relay->errors();
    const QString first = amy.svc->state().callID;
    ASSERT_NO_FATAL_FAILURE(expectMediaAtUs(amy));
    expectMediaAtBrowser(first);
    await(amy.svc->hangup());
    // Waits until the page has seen the first call end, so the dial command does not reach it in
    // the middle of that call.
    ASSERT_TRUE(waitUntil([&] { return relay->reported({{"ended", "done"}}); }, 15000));

    // The browser calls; we accept and answer its offer.
    relay->push(QJsonObject{{"command", QJsonObject{{"cmd", "dial"}, {"to", "amy"}, {"kind", "video"}}}});
    ASSERT_TRUE(until([&] { return amy.phase() == CallPhase::incoming; })) << relay->errors();
    ASSERT_EQ(await(amy.svc->accept(), 20000), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return amy.phase() == CallPhase::active; }, 40000)) << relay->errors();
    const QString second = amy.svc->state().callID;
    // A new id shows that this is a second call and keeps its statistics apart from the first
    // one's.
    EXPECT_NE(second, first);
    ASSERT_NO_FATAL_FAILURE(expectMediaAtUs(amy));
    expectMediaAtBrowser(second);
    // The browser hangs up this time, so both sides have ended a call once.
    relay->push(QJsonObject{{"command", QJsonObject{{"cmd", "hangup"}}}});
    ASSERT_TRUE(until([&] { return amy.phase() == CallPhase::ended; }));

    // One record per call, in call order, with the caller as sender: amy for the first and ben for
    // the second.
    const QList<QJsonObject> recs = records();
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(recs[0].value("sender"), "amy");
    EXPECT_EQ(recs[1].value("sender"), "ben");
    for (const QJsonObject& r : recs) {
        EXPECT_EQ(r.value("result"), "done");
        EXPECT_EQ(r.value("kind"), "video");
    }
    // Catches errors the page reported even though both calls went through.
    EXPECT_TRUE(relay->errors().empty()) << relay->errors();
}

} // namespace
} // namespace kesh::test
