/*
 * Exercises the store of remembered sign-ins, which splits each session in two: the account list
 * and the active user go to the preferences file, the tokens to the credential store. Most tests
 * change the store, then look at its published list, the raw file and the credential items;
 * opening it again stands for a restart. The credential store can be made to fail or to stall,
 * which shows what the store has already done by then and what it leaves undone when it is
 * destroyed halfway.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <functional>

#include <memory>

#include "src/session/session_store.h"
#include "tests/support/await.h"
#include "src/util/next_timeout.h"

using namespace kesh;
using kesh::test::await;

namespace {

// Every token contains the user's id, so a test can search the file for one particular token, such
// as "im-u1".
Session makeSession(const QString& id, const QString& nickname = {})
{
    return Session{id, "im-" + id, "chat-" + id, "acct-" + id, nickname, {}};
}

// Leaves out the "active" item, which an interrupted operation may still change.
QHash<QString, QString> sessionItems(const MemoryCredentialStore& store)
{
    QHash<QString, QString> out;
    for (auto it = store.items().cbegin(); it != store.items().cend(); ++it) {
        if (it.key().startsWith(QStringLiteral("session:")))
            out.insert(it.key(), it.value());
    }
    return out;
}

QStringList ids(const QList<Session>& list)
{
    QStringList out;
    for (const Session& s : list)
        out << s.userID;
    return out;
}

// Writes and removals wait while held, until the gate opens.
struct GatedCredentialStore : MemoryCredentialStore {
    // Does not start by itself: held calls stay suspended until a test starts it, and then resume
    // from the event loop.
    QTimer gate;
    bool held = false;

    GatedCredentialStore()
    {
        gate.setSingleShot(true);
        gate.setInterval(0);
    }
    // The arguments are taken by value so that they live in the coroutine across the wait.
    QCoro::Task<> write(QString key, QString secret) override
    {
        if (held)
            co_await kesh::nextTimeout(&gate);
        co_await MemoryCredentialStore::write(std::move(key), std::move(secret));
    }
    QCoro::Task<> remove(QString key) override
    {
        if (held)
            co_await kesh::nextTimeout(&gate);
        co_await MemoryCredentialStore::remove(std::move(key));
    }
};

// The order of the members matters: the store is given pointers to the preferences and
// credentials, so it is declared last and destroyed first.
struct SessionStoreTest : ::testing::Test {
    // Each test has preferences of its own, apart from the process's store.
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
    MemoryCredentialStore credentials;
    std::unique_ptr<SessionStore> store;

    // Builds a new store from what is persisted. The new one is opened before the old one is
    // destroyed, so when opening throws, the old store remains. After a successful second call,
    // references returned earlier are dangling.
    SessionStore& open()
    {
        store.reset(await(SessionStore::open(&prefs, &credentials)));
        return *store;
    }

    // Reads the bytes on disk instead of asking the preferences object, which would only show what
    // it holds in memory.
    QByteArray prefsFile() const
    {
        QFile f(prefs.filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(SessionStoreTest, TokensLiveOnlyInTheCredentialStoreAndComeBack)
{
    SessionStore& s = open();
    await(s.set(makeSession("u1", "Ann")));
    await(s.set(makeSession("u2")));

    const QByteArray file = prefsFile();
    EXPECT_FALSE(file.contains("im-u1"));
    EXPECT_FALSE(file.contains("chat-u2"));
    EXPECT_FALSE(file.contains("imToken"));
    // Matches the active user's own preference. The account list is stored as a string inside the
    // file, so its quotes appear escaped there and do not match.
    EXPECT_TRUE(file.contains("\"userID\": \"u2\""));

    open();
    // The latest sign-in comes first, and it is also the active one.
    EXPECT_EQ(ids(store->sessions.value()), QStringList({"u2", "u1"}));
    EXPECT_EQ(store->find("u1")->imToken, "im-u1");
    EXPECT_EQ(store->find("u1")->nickname, "Ann");
    const std::optional<Session> active = store->load();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->userID, "u2");
    EXPECT_EQ(active->chatToken, "chat-u2");
    EXPECT_EQ(active->account, "acct-u2");
}

TEST_F(SessionStoreTest, SixthSignInForgetsTheOldestWithItsCredentials)
{
    SessionStore& s = open();
    for (const char* id : {"a", "b", "c", "d", "e", "f"})
        await(s.set(makeSession(id)));
    // Five sessions are kept. The sixth pushes out a, the one at the back, and its credential item
    // must go with it or its tokens would stay behind.
    EXPECT_EQ(ids(s.sessions.value()), QStringList({"f", "e", "d", "c", "b"}));
    EXPECT_FALSE(credentials.items().contains("session:a"));
    EXPECT_TRUE(credentials.items().contains("session:b"));
}

TEST_F(SessionStoreTest, SigningInAgainMovesToFrontAndKeepsTheProfile)
{
    SessionStore& s = open();
    await(s.set(makeSession("a")));
    await(s.set(makeSession("b")));
    await(s.remember("a", std::nullopt, QString("face-a"), QString("Ann")));
    // The tokens and the account come from the new sign-in, while the remembered nickname and face
    // win over the values marked "ignored".
    Session again{"a", "im-new", "chat-new", "new-acct", "ignored", "ignored"};
    await(s.set(again));
    const Session front = s.sessions.value().first();
    EXPECT_EQ(front, (Session{"a", "im-new", "chat-new", "new-acct", "Ann", "face-a"}));
    EXPECT_EQ(s.sessions.value().size(), 2);
}

TEST_F(SessionStoreTest, ReadingStopsAtTheFirstBadRecord)
{
    // The number 5 ends the reading, so even the well-formed record c after it is lost. A record
    // with only a user id is accepted, its other fields left empty.
    prefs.setString("accounts", R"([{"userID":"a"}, 5, {"userID":"b","nickname":7}, {"userID":"c"}])");
    SessionStore& s = open();
    EXPECT_EQ(ids(s.sessions.value()), QStringList({"a"}));
    EXPECT_EQ(s.sessions.value().first().account, "");

    prefs.setString("accounts", "not json");
    EXPECT_TRUE(open().sessions.value().isEmpty());
}

TEST_F(SessionStoreTest, EarlierVersionsTokensMoveToTheCredentialStore)
{
    // The older layout: a single user whose token lies in the preferences and whose account is
    // under "email". Opening adds that user to the list even though the stored list is empty.
    prefs.setString("userID", "old");
    prefs.setString("imToken", "tok");
    prefs.setString("email", "me@example.com");
    prefs.setString("accounts", "[]");
    SessionStore& s = open();
    const std::optional<Session> active = s.load();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->account, "me@example.com");
    EXPECT_EQ(active->imToken, "tok");
    EXPECT_EQ(ids(s.sessions.value()), QStringList({"old"}));
    EXPECT_FALSE(prefs.contains("imToken"));
    EXPECT_FALSE(prefsFile().contains("tok"));

    // Records with tokens are rewritten without them.
    prefs.setString("accounts", R"([{"userID":"r","imToken":"rt","chatToken":"rc"}])");
    SessionStore& again = open();
    EXPECT_EQ(again.find("r")->imToken, "rt");
    EXPECT_FALSE(prefsFile().contains("\"rt\""));
    // The file's records were already rewritten by the previous opening, so this token comes from
    // the credential store.
    EXPECT_EQ(open().find("r")->chatToken, "rc");
}

TEST_F(SessionStoreTest, ForgetTokenKeepsTheAccountButNotItsTokens)
{
    SessionStore& s = open();
    await(s.set(makeSession("a")));
    // The user stays in the list for a later sign-in but stops being active, and use() refuses a
    // session without tokens.
    await(s.forgetToken("a"));
    EXPECT_EQ(ids(s.sessions.value()), QStringList({"a"}));
    EXPECT_FALSE(s.find("a")->hasToken());
    EXPECT_EQ(s.load(), std::nullopt);
    EXPECT_FALSE(await(s.use("a")));
    EXPECT_FALSE(credentials.items().contains("session:a"));
    EXPECT_FALSE(credentials.items().contains("active"));
    EXPECT_FALSE(prefs.contains("userID"));
}

TEST_F(SessionStoreTest, ClearDropsTheActiveSessionAndKeepOnlyTheOthers)
{
    SessionStore& s = open();
    await(s.set(makeSession("a")));
    await(s.set(makeSession("b")));
    await(s.set(makeSession("c")));
    await(s.clear());
    // Clearing removes c because it signed in last and is active. None of the others takes its
    // place until use() is called.
    EXPECT_EQ(ids(s.sessions.value()), QStringList({"b", "a"}));
    EXPECT_FALSE(credentials.items().contains("session:c"));
    EXPECT_EQ(s.load(), std::nullopt);

    EXPECT_TRUE(await(s.use("a")));
    EXPECT_EQ(s.load()->userID, "a");
    // Switching users does not reorder the list; only signing in moves a session to the front.
    EXPECT_EQ(ids(s.sessions.value()), QStringList({"b", "a"}));

    await(s.keepOnly("a"));
    EXPECT_EQ(ids(s.sessions.value()), QStringList({"a"}));
    EXPECT_FALSE(credentials.items().contains("session:b"));
    EXPECT_EQ(s.load()->userID, "a");
}

TEST_F(SessionStoreTest, ClearWhenTheActiveUserIsNotRemembered)
{
    SessionStore& s = open();
    await(s.set(makeSession("a")));
    // Points the active user at somebody who is not in the list. Clearing must still remove the
    // active entries, and must not drop a in its place.
    prefs.setString("userID", "ghost");
    await(s.clear());
    EXPECT_EQ(ids(s.sessions.value()), QStringList({"a"}));
    EXPECT_FALSE(prefs.contains("userID"));
    EXPECT_FALSE(prefs.contains("account"));
}

TEST_F(SessionStoreTest, RememberWritesTheAccountOnlyForTheActiveUser)
{
    SessionStore& s = open();
    await(s.set(makeSession("a")));
    await(s.set(makeSession("b")));
    int changes = 0;
    QObject context;
    s.sessions.listen(&context, [&](const QList<Session>&) { ++changes; });
    await(s.remember("a", QString("new-a")));
    EXPECT_EQ(s.find("a")->account, "new-a");
    // The "account" preference belongs to the active user b, so a change to a shows only in the
    // list.
    EXPECT_EQ(prefs.getString("account"), QString("acct-b"));
    await(s.remember("b", QString("new-b")));
    EXPECT_EQ(prefs.getString("account"), QString("new-b"));
    await(s.remember("b", QString("new-b")));
    await(s.remember("nobody", QString("x")));
    // Four calls but two notifications: repeating the held value and naming an unknown user
    // publish nothing.
    EXPECT_EQ(changes, 2);
}

TEST_F(SessionStoreTest, TypedAccessAndDeviceID)
{
    SessionStore& s = open();
    EXPECT_FALSE(s.getBool("hidePreview"));
    EXPECT_TRUE(s.getBool("hidePreview", true));
    await(s.setBool("hidePreview", true));
    EXPECT_TRUE(s.getBool("hidePreview"));
    // A missing key gives the default, but a value stored under another type throws, so the two
    // cases stay apart.
    EXPECT_EQ(s.getInt("n"), 0);
    await(s.setString("n", "text"));
    EXPECT_THROW(s.getInt("n"), PreferencesError);

    const QString id = s.deviceID();
    EXPECT_EQ(s.deviceID(), id);
    // A random (version 4) UUID in lower case without braces: the third group starts with 4 and
    // the fourth with 8, 9, a or b. It is stored on first use, so the same id is returned
    // afterwards.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(id)
                    .hasMatch());
    EXPECT_TRUE(prefsFile().contains("\"deviceID\": \"" + id.toUtf8() + "\""));
}

TEST_F(SessionStoreTest, AnUnreachableKeyringFailsLoudly)
{
    SessionStore& s = open();
    credentials.failAll = true;
    EXPECT_THROW(await(s.set(makeSession("a"))), CredentialStoreError);
    // The list was published before the failing write.
    EXPECT_EQ(ids(s.sessions.value()), QStringList({"a"}));
    // Opening fails as well, because a is already remembered and its tokens have to be read.
    EXPECT_THROW(open(), CredentialStoreError);
}

// The first page waits for the store: with nobody remembered it must not wait
// for the keyring, and with a remembered user it must read it.
TEST_F(SessionStoreTest, OnlyARememberedSessionIsReadFromTheKeyring)
{
    credentials.failAll = true;
    SessionStore* fresh = nullptr;
    // The credential store would throw on any access, so success proves that an empty list leads
    // to no read.
    EXPECT_NO_THROW(fresh = &open());
    EXPECT_TRUE(fresh->sessions.value().isEmpty());
    EXPECT_FALSE(fresh->load());

    credentials.failAll = false;
    await(open().set(makeSession("a")));
    credentials.failAll = true;
    EXPECT_THROW(open(), CredentialStoreError);
    credentials.failAll = false;
    EXPECT_EQ(open().load()->imToken, "im-a");
}

TEST_F(SessionStoreTest, AStoreDestroyedDuringAnOperationWritesNothingMore)
{
    // Each operation involves the credential store, where the gate can stop it halfway. The two
    // sign-ins below leave b active, so clear and forgetToken both work on the active user.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<>(SessionStore&)>>> cases{
        {"set", [](SessionStore& s) { return s.set(makeSession("c")); }},
        {"clear", [](SessionStore& s) { return s.clear(); }},
        {"forgetToken", [](SessionStore& s) { return s.forgetToken("b"); }},
    };
    for (const auto& [name, operation] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir caseDir;
        Preferences casePrefs(caseDir.filePath(QStringLiteral("preferences.json")));
        // Declared before the session store, and still alive when the suspended operation resumes
        // inside it.
        GatedCredentialStore gated;
        std::unique_ptr<SessionStore> s(await(SessionStore::open(&casePrefs, &gated)));
        await(s->set(makeSession("a")));
        await(s->set(makeSession("b")));
        const std::optional<QString> accounts = casePrefs.getString("accounts");
        const QHash<QString, QString> remembered = sessionItems(gated);

        // Held only from here on, so the sign-ins above complete normally.
        gated.held = true;
        // The task starts running at once and stops at its first held credential call.
        QCoro::Task<> pending = operation(*s);
        // Destroyed while the operation is suspended, and the gate is started only afterwards. The
        // operation therefore resumes without its store, and must notice that before it uses a
        // member or writes anything more.
        s.reset();
        gated.gate.start();
        await(std::move(pending));
        // The active item's step was under way and may land; nothing after it runs.
        EXPECT_EQ(casePrefs.getString("accounts"), accounts);
        EXPECT_EQ(sessionItems(gated), remembered);
    }
}

} // namespace
