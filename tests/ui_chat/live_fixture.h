/*
 * Before each test, sets up amy, ben and cal on the server and builds each one's objects in a
 * chain: a token for the client, the client for the shares store, the store for the reporter.
 * deps() hands one user's chain to the live map and counts the map's requests on the way through.
 * messages() and tips() read the server's own store instead, so a test can compare what a client
 * did with what was kept.
 */
#pragma once

// Two or three users of the in-process development server, each with a
// business client, a live shares store and a live reporter, and the live map's
// dependencies built on them.
#include "server/im/im_module.h"
#include "src/api/live/live_client.h"
#include "src/im/live/live_reporter.h"
#include "src/im/live/live_shares.h"
#include "src/im/live/live_tip.h"
#include "src/ui/viewer/live_map_page.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <QDateTime>
#include <QHash>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace kesh::test {

// Never has a fix, so tests do not depend on the machine's location.
class NoPosition : public im::PositionReader {
public:
    QCoro::Task<std::optional<api::LiveFix>> fix() override { co_return std::nullopt; }
};

class NoBattery : public im::BatteryReader {
public:
    QCoro::Task<std::optional<int>> level() override { co_return std::nullopt; }
};

// The id is a by-value parameter and so lives in the coroutine frame until the request is done.
// biz is only borrowed and must outlive the task.
inline QCoro::Task<api::LiveShareDetail> fetchShare(api::BizApi* biz, QString id)
{
    auto asking = biz->live().liveShare(id);
    co_return co_await std::move(asking);
}

inline QCoro::Task<> runLiveOp(api::BizApi* biz, QString id, QString op)
{
    auto running = biz->live().liveOp(id, op);
    co_await std::move(running);
}

inline QCoro::Task<QList<api::LiveShare>> loadShares(api::BizApi* biz)
{
    auto asking = biz->live().liveShares();
    co_return co_await std::move(asking);
}

// Given to the reporters as their sender: it drops the fix and completes at once.
inline QCoro::Task<> sendNothing(api::LiveFix, std::optional<qint64>)
{
    co_return;
}

class LiveUsers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and skips the test body, so nothing below runs without a
        // server.
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* name : {"amy", "ben", "cal"}) {
            const QString id = QString::fromLatin1(name);
            fixture.server().createUser(id, id.toUpper());
            const QString token = fixture.server().issueToken(id, devserver::TokenKind::Im);
            apis[id] = std::make_shared<api::BizApi>([token] { return token; }, [] { return QString(); });
            api::BizApi* biz = apis[id].get();
            // The raw pointer refers to the client object, not to the hash slot, so it stays valid
            // when the hash grows.
            stores[id] = std::make_shared<im::LiveShares>([biz] { return loadShares(biz); },
                                                          [] { return QDateTime::currentMSecsSinceEpoch(); });
            stores[id]->attach();
            reporters[id] = std::make_shared<im::LiveReporter>(*stores[id], sendNothing, std::make_shared<NoPosition>(),
                                                               std::make_shared<NoBattery>());
        }
    }

    // Takes a name created in SetUp. For another name the lookup would insert a null pointer and
    // dereference it.
    api::BizApi& api(const QString& user) { return *apis[user]; }

    ui::viewer::LiveMapDeps deps(const QString& user)
    {
        ui::viewer::LiveMapDeps d;
        api::BizApi* biz = apis[user].get();
        int* gets = &shareGets[user];
        int* ops = &opCalls;
        // A plain lambda that returns the coroutine's task, so its captures need not survive a
        // suspension. It counts before asking, so failed requests count too.
        d.liveShare = [biz, gets](QString id) {
            ++*gets;
            return fetchShare(biz, std::move(id));
        };
        d.liveOp = [biz, ops](QString id, QString op) {
            ++*ops;
            return runLiveOp(biz, std::move(id), std::move(op));
        };
        // Borrowed from the fixture, so the deps must not be used after the test ends.
        d.shares = stores[user].get();
        d.reporter = reporters[user].get();
        d.myID = user;
        d.myName = user.toUpper();
        // Opens nothing and reports false, which keeps tests from starting a browser.
        d.openUrl = [](const QUrl&) { return false; };
        d.map = {fixture.httpsBase() + "/tiles/{z}/{x}/{y}.png", map::mapUserAgent("test.bundle"), 15000};
        return d;
    }

    // The messages of a one-to-one chat in a's view, oldest first.
    QList<openim::Message> messages(const QString& a, const QString& b)
    {
        auto* im = devserver::ImModule::of(fixture.server());
        QList<openim::Message> out;
        for (const QJsonValue& v : im->store().messagesBySeq(devserver::singleConversationId(a, b), a, 1, 1000))
            out.append(openim::Message::fromJson(v.toObject()));
        return out;
    }

    // The live tips of a one-to-one chat as the server stores them, oldest first.
    QList<std::pair<im::LiveTip, QString>> tips(const QString& a, const QString& b)
    {
        auto* im = devserver::ImModule::of(fixture.server());
        QList<std::pair<im::LiveTip, QString>> out;
        for (const QJsonValue& v : im->store().messagesBySeq(devserver::singleConversationId(a, b), a, 1, 1000)) {
            const auto m = openim::Message::fromJson(v.toObject());
            // Other messages are skipped: text, tip, text yields one pair. A tip without a sender
            // gets an empty id.
            if (const auto t = im::liveTipOf(m))
                out.append({*t, m.sendID.value_or(QString())});
        }
        return out;
    }

    // Members are destroyed in reverse order, so reporters go before the stores they refer to,
    // stores before their clients, and the server last.
    DevServerFixture fixture;
    QHash<QString, std::shared_ptr<api::BizApi>> apis;
    QHash<QString, std::shared_ptr<im::LiveShares>> stores;
    QHash<QString, std::shared_ptr<im::LiveReporter>> reporters;
    QHash<QString, int> shareGets;
    // One total for all users, unlike shareGets, which counts per user.
    int opCalls = 0;
};

} // namespace kesh::test
