/*
 * Checks how a tab layout travels between a local preferences file, the TabPrefs object and a
 * per-account copy on a fake server. Tests of the local side use load, save and the stored
 * "tabBar" string; the others pass sync a fetch callback, a save callback and a user id, then
 * compare the layout with the server's copy. The fake server is shared by those callbacks and the
 * test body, so a test can take it down or plant a copy between two steps. The cases pin down
 * which side wins: the server's copy, a local layout whose save failed, or the account now in use.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

#include "src/im/home/tab_prefs.h"
#include "src/platform/preferences.h"
#include "src/util/one_shot.h"
#include "tests/support/await.h"

using namespace kesh;
using namespace kesh::home;

namespace {

// The business server's copy of each account's layout.
struct FakeServer {
    // Keyed by user id; an account that has never saved has no entry, which fetchFrom reports as a
    // null "prefs".
    QHash<QString, QJsonObject> copies;
    QString user;
    bool down = false;
    int saves = 0;
};

// The shared pointer is taken by value, so the coroutine frame keeps the server alive while it
// runs. An exception thrown here reaches whoever awaits the task.
QCoro::Task<QJsonValue> fetchFrom(std::shared_ptr<FakeServer> s)
{
    if (s->down)
        throw std::runtime_error("offline");
    const auto it = s->copies.constFind(s->user);
    co_return QJsonObject{{"prefs", it == s->copies.constEnd() ? QJsonValue() : QJsonValue(*it)}};
}

QCoro::Task<QJsonValue> saveTo(std::shared_ptr<FakeServer> s, QJsonObject prefs)
{
    // Counted before the down check, so refused attempts raise the number too.
    ++s->saves;
    if (s->down)
        throw std::runtime_error("offline");
    s->copies.insert(s->user, prefs);
    co_return QJsonObject{{"ok", true}};
}

// A server answer that arrives when the test says so.
QCoro::Task<QJsonValue> tabPrefsLateFetch(OneShot<QJsonValue> answer)
{
    // The task stays suspended until the test completes its own handle, so that handle and the
    // copy passed in here must share one result.
    auto waiting = answer.wait();
    co_return co_await std::move(waiting);
}

class TabPrefsTest : public testing::Test {
protected:
    QTemporaryDir dir;
    // Declaration order matters: the path needs dir, and prefs needs store. Destruction runs the
    // other way, so the temporary directory goes last.
    Preferences store{dir.filePath("prefs.json")};
    TabPrefs prefs{store};
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();

    // Signs the fake server in as the same user before syncing, because fetchFrom and saveTo pick
    // the copy by the server's user and not by an argument. Returns only once the sync has
    // finished.
    void sync(const QString& user)
    {
        server->user = user;
        auto s = server;
        test::await(prefs.sync([s] { return fetchFrom(s); }, [s](QJsonObject p) { return saveTo(s, std::move(p)); },
                               user));
    }
    static TabLayout squareFirst()
    {
        TabLayout l;
        l.order = QList<int>{kSquare, kChats, kUs, kContacts, kSettings};
        return l;
    }
};

TEST_F(TabPrefsTest, LoadRewritesOldFormsAndDropsTheDefault)
{
    // An empty "after" means the key is removed. Text without a usable layout ends that way, a
    // form without "v" is rewritten in full as version 3, and a value already in version 3 stays
    // as it was, even with "order" left out.
    const struct {
        QString stored;
        std::optional<QString> after;
    } cases[] = {
        {"{}", std::nullopt},
        {"garbage", std::nullopt},
        {R"({"order":["chats","contacts","settings","square","us"],"hidden":[]})",
         R"({"v":3,"order":["chats","us","square","contacts","settings"],"hidden":["contacts"],"open":"chats"})"},
        {R"({"v":3,"hidden":["us"],"open":"last"})", R"({"v":3,"hidden":["us"],"open":"last"})"},
    };
    for (const auto& c : cases) {
        store.setString("tabBar", c.stored);
        prefs.load();
        EXPECT_EQ(store.getString("tabBar"), c.after) << c.stored.toStdString();
    }
}

TEST_F(TabPrefsTest, ServerCopyIsSharedByTwoSignInsOfOneAccount)
{
    prefs.load();
    prefs.save(squareFirst());  // before any sync: local only
    EXPECT_EQ(server->saves, 0);

    sync("u1");  // no server copy yet: ours goes up
    ASSERT_TRUE(server->copies.contains("u1"));
    EXPECT_EQ(server->copies["u1"], squareFirst().toServer());

    // Another installation signs in as u1 and receives the copy.
    QTemporaryDir other;
    Preferences otherStore(other.filePath("p.json"));
    TabPrefs second(otherStore);
    second.load();
    auto s = server;
    test::await(second.sync([s] { return fetchFrom(s); }, [s](QJsonObject p) { return saveTo(s, std::move(p)); },
                            "u1"));
    EXPECT_EQ(second.layout().order, squareFirst().order);
    // A layout received from the server is also written to the local file, not just kept in
    // memory.
    EXPECT_TRUE(otherStore.getString("tabBar").has_value());
}

// The former account's copy answering after a switch must not become the new
// account's layout.
TEST_F(TabPrefsTest, FormerAccountsCopyArrivingAfterASwitchIsDropped)
{
    prefs.load();
    OneShot<QJsonValue> late;
    auto s = server;
    // Started but not awaited: the u1 sync hangs in its fetch while the u2 sync below runs to its
    // end. Only then is the u1 answer released, which gives the late arrival this test needs.
    QCoro::Task<> first = prefs.sync([late] { return tabPrefsLateFetch(late); },
                                     [s](QJsonObject p) { return saveTo(s, std::move(p)); }, "u1");
    sync("u2");  // no copy of u2's yet
    late.complete(QJsonObject{{"prefs", squareFirst().toServer()}});
    test::await(std::move(first));
    // u2 had no copy and the layout was still the default, so a default layout with nothing stored
    // shows that the u1 answer was ignored.
    EXPECT_TRUE(prefs.layout().isDefault());
    EXPECT_FALSE(store.getString("tabBar").has_value());

    // The same answer while u1 is still the account in use is applied.
    OneShot<QJsonValue> current;
    QCoro::Task<> again = prefs.sync([current] { return tabPrefsLateFetch(current); },
                                     [s](QJsonObject p) { return saveTo(s, std::move(p)); }, "u1");
    current.complete(QJsonObject{{"prefs", squareFirst().toServer()}});
    test::await(std::move(again));
    EXPECT_EQ(prefs.layout().order, squareFirst().order);
}

TEST_F(TabPrefsTest, FailedSaveIsPushedAtTheAccountsNextSync)
{
    prefs.load();
    sync("u1");
    const TabLayout older = squareFirst();
    prefs.save(older);
    // Can be checked right after save because saveTo finishes without suspending.
    ASSERT_EQ(server->copies["u1"], older.toServer());
    EXPECT_FALSE(prefs.unsaved("u1"));

    server->down = true;
    TabLayout newer = older;
    // Only "open" differs from the older layout, so the comparisons below can tell which of the
    // two survived.
    newer.open = QStringLiteral("square");
    prefs.save(newer);
    EXPECT_TRUE(prefs.unsaved("u1"));
    server->down = false;

    // The next sync of that account pushes the newer layout instead of taking
    // the older server copy back.
    sync("u1");
    EXPECT_EQ(prefs.layout(), newer);
    EXPECT_EQ(server->copies["u1"], newer.toServer());
    EXPECT_FALSE(prefs.unsaved("u1"));
}

TEST_F(TabPrefsTest, UnsavedMarkBelongsToOneAccount)
{
    prefs.load();
    sync("u1");
    server->down = true;
    prefs.save(squareFirst());
    server->down = false;
    ASSERT_TRUE(prefs.unsaved("u1"));

    TabLayout theirs;
    theirs.open = QStringLiteral("last");
    // u2 gets a copy of its own, so its sync replaces the layout in memory while the mark for u1
    // has to stay.
    server->copies.insert("u2", theirs.toServer());
    sync("u2");
    EXPECT_EQ(prefs.layout().open, "last");
    EXPECT_TRUE(prefs.unsaved("u1"));
    EXPECT_FALSE(prefs.unsaved("u2"));
}

TEST_F(TabPrefsTest, SyncFailuresKeepTheLayoutAndADefaultLayoutIsNotSent)
{
    prefs.save(squareFirst());
    server->down = true;
    sync("u1");
    EXPECT_EQ(prefs.layout(), squareFirst());

    server->down = false;
    prefs.save(TabLayout());
    // Taken after the earlier saves, since those may already have raised the counter; only what
    // the u3 sync adds matters.
    const int before = server->saves;
    sync("u3");
    EXPECT_EQ(server->saves, before);
    EXPECT_FALSE(server->copies.contains("u3"));
}

TEST_F(TabPrefsTest, LastTabRoundTrips)
{
    EXPECT_EQ(prefs.lastTab(), std::nullopt);
    prefs.rememberLast(kSquare);
    EXPECT_EQ(prefs.lastTab(), kSquare);
}

} // namespace
