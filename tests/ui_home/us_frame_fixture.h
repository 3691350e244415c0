/*
 * Builds a home frame whose couple-space stores are held by the test, so that each state of the
 * lock, the partners, the circle and the square can be set by hand. A test first states the tab
 * layout and the lock with layout() and lockState(), then calls build(), which hands the frame
 * pointers to the fixture's own stores. Later changes to those stores reach the built frame
 * without another build(). Calls to the lock's server stay open until answered through the fake
 * call lists, and home must be deleted before the stores it points to.
 */
#pragma once

#include <QJsonDocument>
#include <QStringList>

#include <memory>
#include <optional>

#include "src/im/pairs/pairs_store.h"
#include "src/im/us/us_lock.h"
#include "src/ui/home/chats_tab.h"
#include "src/ui/home/home_page.h"
#include "src/square/square_me.h"
#include "src/ui/home/tab_bar.h"
#include "src/ui/home/us_space.h"
#include "tests/social_stores/fake_calls.h"
#include "tests/ui_home/home_frame_fixture.h"

namespace kesh::test {

// The lock's server: the test answers each call.
class UsFrameLockApi : public kesh::im::UsLockApi {
public:
    // The two call lists come before getOp and verifyOp, which are made from them: members are
    // initialised in the order they are declared.
    FakeCalls<QJsonValue> gets;
    FakeCalls<kesh::im::PinResult> verifies;
    QStringList pins;

    QCoro::Task<QJsonValue> get() override { return getOp(); }
    QCoro::Task<kesh::im::PinResult> verify(QString pin) override
    {
        // Noted before the call waits for its answer, so a test can see which PINs were sent, or
        // that none was.
        pins << pin;
        return verifyOp();
    }
    // This and the calls below finish at once with an empty reply, so there is nothing for a test
    // to answer.
    QCoro::Task<kesh::im::PinReply> off(QString) override { co_return kesh::im::PinReply{}; }
    QCoro::Task<kesh::im::PinReply> set(QString, std::optional<QString>) override { co_return kesh::im::PinReply{}; }
    QCoro::Task<kesh::im::PinReply> reset(QString, QString) override { co_return kesh::im::PinReply{}; }
    QCoro::Task<QJsonValue> update(std::optional<bool>, std::optional<qint64>) override { co_return QJsonValue(); }

private:
    std::function<QCoro::Task<QJsonValue>()> getOp = gets.op();
    std::function<QCoro::Task<kesh::im::PinResult>()> verifyOp = verifies.op();
};

// A free function rather than a capturing coroutine lambda: parameters are copied into the
// coroutine's own frame, while captures stay in the lambda object.
inline QCoro::Task<> usFrameCount(int* count)
{
    ++*count;
    co_return;
}

// A home frame whose couple space holds the pair partner of c1 ("uc1") and,
// through a circle group, the group chat c4.
class UsFrameTest : public HomeFrameTest {
protected:
    Observable<QList<kesh::api::CircleGroup>> groups;
    std::shared_ptr<UsFrameLockApi> api = std::make_shared<UsFrameLockApi>();
    std::unique_ptr<kesh::im::UsLock> lock;
    kesh::im::Pairs pairs{nullptr};
    // No value means the status is not loaded yet, which the frame treats as enabled.
    square::SquareMeValue square{std::nullopt};
    int circleLoads = 0;
    ui::home::HomePage* home = nullptr;

    void SetUp() override
    {
        HomeFrameTest::SetUp();
        lock = std::make_unique<kesh::im::UsLock>(api, *store, [] { return qint64(1'000'000); });
        groups.set({kesh::api::CircleGroup{"g1", "Us", {"c4"}}});
        kesh::api::PairsStatus status;
        kesh::api::Pair couple;
        couple.peer = "uc1";
        couple.kind = "couple";
        status.pairs = {couple};
        pairs.set(status);
        // Every test starts with nothing asked of the frame.
        ui::home::usOpenRequests().set(0);
    }
    void TearDown() override
    {
        // Goes before the base's TearDown and before the stores below it are destroyed. Tests that
        // delete home themselves set it to null, so this does nothing then.
        delete home;
        home = nullptr;
        HomeFrameTest::TearDown();
    }
    // The lock as the server states it ("on", "hidden").
    void lockState(const char* state)
    {
        // load() asks the server and the newest call is answered, hence count() - 1; this lets a
        // test call lockState() again to change the state.
        lock->load("me");
        api->gets.answer(api->gets.count() - 1, QJsonDocument::fromJson(state).object());
    }
    void unlock()
    {
        lock->unlock("1234");
        api->verifies.answer(api->verifies.count() - 1, kesh::im::PinResult::ok());
    }
    void layout(QList<int> hidden)
    {
        kesh::home::TabLayout l;
        l.hidden = std::move(hidden);
        prefs->save(l);
    }
    ui::home::HomeServices services()
    {
        // A test that needs more hooks changes the returned copy and passes it to build().
        ui::home::HomeServices s = frameServices();
        s.chats.us.groups = &groups;
        s.chats.us.lock = lock.get();
        s.chats.us.pairs = &pairs;
        s.chats.us.loadCircle = [this] { return usFrameCount(&circleLoads); };
        s.squareMe = &square;
        return s;
    }
    void build(ui::home::HomeServices s)
    {
        home = new ui::home::HomePage(QStringLiteral("me"), std::move(s), window);
        window->resize(1000, 700);
        home->resize(1000, 700);
    }
    void build() { build(services()); }
    QStringList listed() const
    {
        QStringList out;
        const auto* model = home->chatsTab()->model();
        for (int i = 0; i < model->rowCount(); ++i)
            out.append(model->at(i).conversationID.value_or(QString()));
        return out;
    }
    // Empty when the bar has no entry for the tab, as in hidden mode.
    std::optional<ui::home::TabBar::Entry> entry(int id) const
    {
        for (const auto& e : home->tabBar()->entries())
            if (e.id == id)
                return e;
        return std::nullopt;
    }
};

} // namespace kesh::test
