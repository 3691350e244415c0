/*
 * Puts the call services of several users on one in-process server and carries the server's
 * notices back to them. A request goes from a service through its API client with the user's
 * token; a notice comes back as a signal, waits for a later turn of the event loop, and is then
 * parsed and given to every device of the user it names. Server and services read the same clock,
 * which stands still until a test moves it. Settings such as realTimers and engine are read when
 * device() runs, so a test sets them first.
 */
#pragma once

// Group-call services (each a device of a user) against the in-process
// development server: the fixture holds the server, the users amy, ben, cal
// and dan, the group g1 (amy's, with ben and cal) and the devices, each fed
// with its user's notices. Media goes through the fake media side unless a
// test sets another engine and media side.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "server/calls/calls_module.h"
#include "server/gcalls/gcalls_module.h"
#include "server/im/im_module.h"
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "src/gcalls/gcall_errors.h"
#include "src/gcalls/gcall_service.h"
#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/im/im_timer.h"
#include "tests/gcalls/fake_gcall_media.h"
#include "tests/im/fake_timers.h"
#include "tests/support/dev_server_fixture.h"
#include "tests/support/listener_events.h"

namespace kesh::test {

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Members are destroyed from the bottom up, so the service goes before the API client, the timers
// and the preferences it was given, and the directory goes after the preferences whose file lies
// in it.
struct GcallDevice {
    QString user;
    QString id;
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeTimers timers;
    std::unique_ptr<api::BizApi> biz;
    std::unique_ptr<gcalls::GcallService> svc;
    QStringList alerts;

    gcalls::GcallPhase phase() const { return svc->phase(); }
};

class GcallsOnServer : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        fixture.server().setClock([this] { return clock; });
        for (const char* id : {"amy", "ben", "cal", "dan"}) {
            fixture.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens[id] = fixture.server().issueToken(id, devserver::TokenKind::Im);
        }
        im = devserver::ImModule::of(fixture.server());
        module = devserver::GcallsModule::of(fixture.server());
        ASSERT_TRUE(im && module);
        module->setMedia(media);
        group("g1", "amy", {"ben", "cal"});
        QObject::connect(im, &devserver::ImModule::businessNotice, &context,
                         [this](const QString& user, const QString& key, const QJsonValue& data) {
                             const QJsonObject notice{{"key", key}, {"data", data}};
                             // Queued even when both ends are on one thread: a service then does
                             // not run inside the server code that emitted the notice. The
                             // connection and the waiting calls are tied to context and are
                             // dropped with it.
                             QMetaObject::invokeMethod(
                                 &context, [this, user, notice] { deliver(user, notice); }, Qt::QueuedConnection);
                         });
    }
    void TearDown() override { devices.clear(); }

    void group(const QString& id, const QString& owner, const QStringList& members, const QString& ex = {})
    {
        im->store().run("INSERT INTO im_groups (group_id, group_name, owner_id, creator_id, ex, create_time)"
                        " VALUES (?, ?, ?, ?, ?, 1)",
                        {id, id.toUpper(), owner, owner, ex});
        // The owner is made a member too, with role level 100 against 20 for the others: g1 gets
        // amy at 100, ben and cal at 20.
        for (const QString& m : QStringList{owner} + members)
            im->store().run("INSERT INTO im_group_members (group_id, user_id, role_level, join_time)"
                            " VALUES (?, ?, ?, 1)",
                            {id, m, m == owner ? 100 : 20});
    }

    // Builds a device from the inside out and lists it only after attach(), so deliver() finds no
    // service without its dependencies. Notices that came before are not replayed. The reference
    // stays good when more devices are added, because the vector holds pointers and not the
    // devices themselves.
    GcallDevice& device(const QString& user, const QString& id)
    {
        auto d = std::make_unique<GcallDevice>();
        d->user = user;
        d->id = id;
        d->prefs = std::make_unique<Preferences>(d->dir.filePath("preferences.json"));
        const QString token = tokens.value(user);
        d->biz = std::make_unique<api::BizApi>([token] { return token; }, [] { return QString(); });
        gcalls::GcallEnv env;
        env.timers = realTimers ? im::qtTimers() : d->timers.factory();
        env.nowMs = [this] { return clock; };
        env.holdSending = [](bool, const QString&, bool) {};
        d->svc = std::make_unique<gcalls::GcallService>(env);
        api::BizApi* biz = d->biz.get();
        GcallDevice* raw = d.get();
        gcalls::GcallDeps deps;
        deps.api = gcalls::bizGcallApi([biz]() -> api::BizApi& { return *biz; }, [id] { return id; });
        deps.me = [user] { return std::optional<QString>(user); };
        // Names are answered at once with the id in capitals, which is why a test expects "AMY"
        // for amy.
        deps.userOf = [](QString uid) -> QCoro::Task<gcalls::FaceName> { co_return gcalls::FaceName{{}, uid.toUpper()}; };
        deps.groupOf = [](QString gid) -> QCoro::Task<gcalls::FaceName> { co_return gcalls::FaceName{{}, gid.toUpper()}; };
        deps.alert = [raw](QString from) -> QCoro::Task<> {
            raw->alerts << from;
            co_return;
        };
        deps.stopAlert = []() -> QCoro::Task<> { co_return; };
        deps.inOtherCall = [] { return false; };
        deps.rtc.engine = engine ? engine : &rtc;
        deps.prefs = gcalls::GcallPrefsMine(d->prefs.get());
        deps.lostSeconds = [] { return 30; };
        d->svc->attach(deps);
        devices.push_back(std::move(d));
        return *devices.back();
    }

    void deliver(const QString& user, const QJsonObject& notice)
    {
        const auto event = gcalls::parseGcallNotice(notice);
        if (!event)
            return;
        // Every device of the user is told, as ben's two devices must both ring. Letting the Task
        // go at once does not cancel the handling, which runs on by itself.
        for (const auto& d : devices)
            if (d->user == user)
                QCoro::Task<> handling = d->svc->onNotice(*event);
    }

    // The group records in the chat of g1: {"media", "secs", "count"} and the sender.
    QList<QJsonObject> records()
    {
        QList<QJsonObject> out;
        for (const QJsonValue& v : im->store().messagesBySeq(devserver::groupConversationId("g1"), "amy", 1, 1000)) {
            const QJsonObject m = v.toObject();
            if (m.value("contentType").toInt() != 110)
                continue;
            // The payload is JSON text inside the JSON message, so it is parsed a second time
            // before "gcall" can be read.
            QJsonObject g = QJsonDocument::fromJson(m.value("customElem").toObject().value("data").toString().toUtf8())
                                .object()
                                .value("gcall")
                                .toObject();
            g.insert("sender", m.value("sendID"));
            out << g;
        }
        return out;
    }

    static bool until(const std::function<bool()>& pred) { return waitUntil(pred, 15000); }

    static QStringList keys(const GcallDevice& d)
    {
        QStringList out = d.svc->remoteStreams().keys();
        // Sorted so that a test can compare with a fixed list, whatever order the streams arrived
        // in.
        out.sort();
        return out;
    }

    DevServerFixture fixture;
    qint64 clock = 1'700'000'000'000;
    QHash<QString, QString> tokens;
    devserver::ImModule* im = nullptr;
    devserver::GcallsModule* module = nullptr;
    rtc::fake::FakeEngine rtc;
    rtc::Engine* engine = nullptr;  // none: the fake
    bool realTimers = false;  // Qt timers instead of hand-fired ones
    // Built on rtc, so it has to be declared after it.
    std::shared_ptr<FakeGcallMedia> media = std::make_shared<FakeGcallMedia>(rtc);
    QObject context;
    std::vector<std::unique_ptr<GcallDevice>> devices;
};

} // namespace kesh::test
