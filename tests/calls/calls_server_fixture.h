/*
 * Sets up call services against a running development server and carries the server's notices to
 * them. SetUp() creates three users, makes two pairs of them friends and opens a push socket for
 * each, after which tests add devices with device(). A notice leaves the IM module as a signal, is
 * queued on the event loop, and deliver() parses it and hands it to each device of its user. The
 * server's time is the clock member, which stands still until a test moves it, so durations come
 * out exact. Tests must let the event loop run, through await() or until(), before they look at
 * the effect of a notice.
 */
#pragma once

// Call services (each a device of a user) against the in-process development
// server: the notices each receives are the ones the server pushes to its user.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QWebSocket>

#include <map>

#include "server/calls/calls_module.h"
#include "server/im/im_module.h"
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "src/calls/call_api.h"
#include "src/calls/call_service.h"
#include "src/calls/ringer.h"
#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/rtc/fake/fake_engine.h"
#include "tests/calls/fake_player.h"
#include "tests/im/fake_timers.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"
#include "tests/support/listener_events.h"

namespace kesh::test {

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// One signed-in device of a user with its own call service.
struct Device {
    QString user;
    QString id;
    // Members are destroyed in reverse order, so the directory outlives the preferences stored in
    // it, and the service goes before the timers, preferences and ringer it was given. Keep svc
    // last.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeTimers timers;
    // Owned by the ringer and valid only as long as it lives; kept here so that tests can see
    // whether it is playing.
    FakePlayer* player = nullptr;
    std::unique_ptr<calls::Ringer> ringer;
    std::unique_ptr<api::BizApi> biz;
    std::unique_ptr<calls::CallService> svc;

    calls::CallPhase phase() const { return svc->state().phase; }
    QString reason() const { return svc->state().reason; }
};

class CallsOnServer : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        // The lambda reads the member at each call, so a test moves the server's time simply by
        // adding to clock.
        fixture.server().setClock([this] { return clock; });
        for (const char* id : {"amy", "ben", "cal"}) {
            fixture.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens[id] = fixture.server().issueToken(id, devserver::TokenKind::Im);
        }
        // amy and cal are deliberately left without a friendship; the test of refused calls relies
        // on it.
        befriend("amy", "ben");
        befriend("ben", "cal");
        im = devserver::ImModule::of(fixture.server());
        module = devserver::CallsModule::of(fixture.server());
        ASSERT_TRUE(im && module);
        // The context object is the receiver, so the connection ends with it.
        QObject::connect(im, &devserver::ImModule::businessNotice, &context,
                         [this](const QString& user, const QString& key, const QJsonValue& data) {
                             // Signals are counted when the server pushes them, which is before
                             // any device has received them.
                             if (data.toObject().value("kind") == "signal")
                                 ++signalsRelayed;
                             const QJsonObject notice{{"key", key}, {"data", data}};
                             // Queued, so a service is never called from inside the server code
                             // that raised the notice. The lambda keeps its own copies of the user
                             // and the notice, since it runs later.
                             QMetaObject::invokeMethod(
                                 &context, [this, user, notice] { deliver(user, notice); }, Qt::QueuedConnection);
                         });
        // Comes last because online() needs both the user's token and the IM module found above.
        online("amy");
        online("ben");
        online("cal");
    }

    void TearDown() override
    {
        // The services go first, while the engine, the server and the sockets they may depend on
        // still exist.
        devices.clear();
        sockets.clear();
    }

    void befriend(const QString& a, const QString& b)
    {
        QSqlQuery q(fixture.server().db());
        // Friendship is stored once per direction: for amy and ben the statement inserts (amy,
        // ben) and (ben, amy).
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES"
                                          " ('%1', '%2', 1), ('%2', '%1', 1)")
                               .arg(a, b)));
    }

    // An authenticated push connection: the user counts as online.
    void online(const QString& user)
    {
        auto socket = std::make_unique<QWebSocket>();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The server's certificate comes from the fixture's own authority, which is added to the
        // default ones for this socket only.
        tls.addCaCertificates(QSslCertificate::fromPath(fixture.caCertPath(), QSsl::Pem));
        socket->setSslConfiguration(tls);
        QWebSocket* s = socket.get();
        const QString token = tokens.value(user);
        // Connected before open() is called, so the signal cannot be missed. The token is sent
        // only once the socket is up.
        QObject::connect(s, &QWebSocket::connected, s, [s, token] {
            s->sendTextMessage(QString::fromUtf8(
                QJsonDocument(QJsonObject{{"type", "auth"}, {"token", token}, {"platformID", 4}}).toJson()));
        });
        s->open(QUrl(fixture.wssBase() + "/im-ws"));
        ASSERT_TRUE(waitUntil([&] { return im->push().online(user); }, 10000));
        // The socket must be kept, because destroying it takes the user offline; offline() does
        // just that. Nothing is read from it here, as the devices get their notices through
        // deliver().
        sockets[user] = std::move(socket);
    }
    void offline(const QString& user)
    {
        // Destroying the socket closes it, but the server notices only later, hence the wait.
        sockets.erase(user);
        ASSERT_TRUE(waitUntil([&] { return !im->push().online(user); }, 10000));
    }

    Device& device(const QString& user, const QString& id)
    {
        // Held by pointer, so the returned reference stays valid while the vector grows, until
        // devices is cleared. Calling this twice with the same user and id gives two independent
        // devices, which is how a restart is played.
        auto d = std::make_unique<Device>();
        d->user = user;
        d->id = id;
        d->prefs = std::make_unique<Preferences>(d->dir.filePath("preferences.json"));
        auto player = std::make_unique<FakePlayer>();
        // Taken before the ringer becomes the owner on the next line.
        d->player = player.get();
        d->ringer = std::make_unique<calls::Ringer>(std::move(player));
        const QString token = tokens.value(user);
        d->biz = std::make_unique<api::BizApi>([token] { return token; }, [] { return QString(); });
        calls::CallEnv env;
        env.rtc = rtc;
        env.timers = d->timers.factory();
        env.prefs = d->prefs.get();
        env.ringer = d->ringer.get();
        env.lostSeconds = [] { return 30; };
        d->svc = std::make_unique<calls::CallService>(env);
        calls::CallDeps deps;
        // A plain pointer to the BizApi stays right when d is moved into the vector; capturing d
        // itself would not.
        api::BizApi* biz = d->biz.get();
        deps.api = calls::bizCallApi([biz]() -> api::BizApi& { return *biz; });
        deps.me = [user] { return std::optional<QString>(user); };
        deps.device = [id] { return id; };
        deps.nameOf = [](QString uid) -> QCoro::Task<QString> { co_return uid.toUpper(); };
        d->svc->setDeps(deps);
        devices.push_back(std::move(d));
        return *devices.back();
    }

    void deliver(const QString& user, const QJsonObject& notice)
    {
        // Notices that are not about calls give no event and are dropped.
        const auto event = calls::parseCallNotice(notice);
        if (!event)
            return;
        // A notice is addressed to a user, so each device of that user gets it, including one a
        // test regards as restarted.
        for (const auto& d : devices)
            if (d->user == user)
                d->svc->onNotice(*event);
    }

    // The call records in the chat of amy and ben, as {result, secs, kind}, oldest first.
    QList<QJsonObject> records()
    {
        QList<QJsonObject> out;
        const QString conv = devserver::singleConversationId("amy", "ben");
        for (const QJsonValue& v : im->store().messagesBySeq(conv, "amy", 1, 1000)) {
            const QJsonObject m = v.toObject();
            // The chat may hold other messages; only those of this content type carry a call
            // record.
            if (m.value("contentType").toInt() != 110)
                continue;
            // The record is JSON text inside the message's JSON, so it is parsed a second time.
            // The sender is taken from the message around it.
            QJsonObject data = QJsonDocument::fromJson(m.value("customElem").toObject().value("data").toString().toUtf8()).object();
            data.insert("sender", m.value("sendID"));
            out << data;
        }
        return out;
    }

    static bool until(const std::function<bool()>& pred) { return waitUntil(pred, 15000); }

    DevServerFixture fixture;
    qint64 clock = 1'700'000'000'000;
    QHash<QString, QString> tokens;
    devserver::ImModule* im = nullptr;
    devserver::CallsModule* module = nullptr;
    rtc::fake::FakeEngine fakeRtc;
    // Read by device(), so changing it does not affect devices already made.
    rtc::Engine* rtc = &fakeRtc;  // the WebRTC client of the devices made from now on
    QObject context;
    std::map<QString, std::unique_ptr<QWebSocket>> sockets;
    std::vector<std::unique_ptr<Device>> devices;
    int signalsRelayed = 0;
};

} // namespace kesh::test
