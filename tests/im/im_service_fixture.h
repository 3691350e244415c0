/*
 * Gives tests an Im service with canned core replies and with its storage, clock and timers under
 * their control. SetUp installs the replies and opens the session store but leaves im null. A test
 * then remembers sessions, calls start, or build when it wants to boot by itself, and after that
 * connectNow. The callbacks set in build record sign-outs, account switches and lock removals in
 * the fixture's own fields, where tests read them. openStore and rememberedUser must be set before
 * build, which copies them.
 */
#pragma once

// Im over the real binding and the scriptable core double, with the session
// store on a temporary preferences file and the in-memory credential store,
// and timers fired by hand.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/platform/credential_store.h"
#include "src/platform/preferences.h"
#include "src/session/session_store.h"
#include "tests/im/fake_timers.h"
#include "tests/imbinding/im_fixture.h"

namespace kesh::test {

inline std::string userJson(const QString& userID)
{
    return QStringLiteral(R"({"userID":"%1","nickname":"Nick %1","faceURL":"https://x/%1.png"})")
        .arg(userID)
        .toStdString();
}

class ImServiceTest : public ImBindingTest {
protected:
    QTemporaryDir dir;
    FakeTimers timers;
    MemoryCredentialStore credentials;
    Preferences* prefs = nullptr;
    SessionStore* store = nullptr;
    std::unique_ptr<openim::IMManager> sdk;
    std::unique_ptr<im::Im> im;
    QList<std::optional<QString>> signedOut;
    QList<std::optional<QString>> switched;
    int locksRemoved = 0;
    QByteArray savedServer;

    void SetUp() override
    {
        ImBindingTest::SetUp();
        savedServer = qgetenv("KESH_SERVER");
        // Nothing listens there: business calls fail at once.
        qputenv("KESH_SERVER", "127.0.0.1:9");
        // These replies must be in place before a test boots or connects. They describe an account
        // u1 without conversations, unread messages or friend requests; a test for another user
        // has to set its own profile reply.
        fake.setLoginStatus(1);
        reply("im_login", "");
        reply("im_logout", "");
        reply("get_self_user_info", userJson("u1"));
        reply("get_all_conversation_list", "[]");
        reply("get_total_unread_msg_count", "0");
        reply("get_friend_application_list_as_recipient", "[]");
        sdk = std::make_unique<openim::IMManager>();
        prefs = new Preferences(dir.filePath("prefs.json"));
        store = await(SessionStore::open(prefs, &credentials, nullptr));
    }

    // Outstanding answers are let through while Im still exists. Im then goes before the SDK it
    // holds a plain pointer to, and the store before the preferences it was opened on.
    void TearDown() override
    {
        fake.waitIdle();
        settle();
        im.reset();
        sdk.reset();
        delete store;
        delete prefs;
        qputenv("KESH_SERVER", savedServer);
        ImBindingTest::TearDown();
    }

    void reply(const std::string& function, const std::string& data, int errCode = 0, const std::string& errMsg = {},
               fake_openim::Answer answer = fake_openim::Answer::Async)
    {
        fake_openim::Reply r;
        r.answer = answer;
        r.errCode = errCode;
        r.errMsg = errMsg;
        r.data = data;
        fake.setReply(function, r);
    }

    void remember(const QString& userID, const QString& token = QStringLiteral("tok"))
    {
        Session s;
        s.userID = userID;
        // remember("u1") stores the token "tok-u1". An empty token stays empty instead of becoming
        // "-u1", which gives a session without an IM token.
        s.imToken = token.isEmpty() ? QString() : token + QLatin1Char('-') + userID;
        s.chatToken = QStringLiteral("chat-") + userID;
        s.account = userID + QStringLiteral("@example.com");
        await(store->set(s));
    }

    QString cacheDir() const { return dir.filePath(QStringLiteral("support/cache")); }

    // Builds Im (after the sessions are remembered) and boots it.
    void start()
    {
        build();
        await(im->boot());
    }

    // Builds Im over the store (or openStore, when set) without booting it.
    void build()
    {
        im::Im::Deps deps;
        SessionStore* s = store;
        // The lambda captures a copy of the store pointer, so it stays usable after build returns.
        deps.openStore = openStore ? openStore : [s]() -> QCoro::Task<SessionStore*> { return ready(s); };
        deps.rememberedUser = rememberedUser;
        deps.sdk = sdk.get();
        deps.timers = timers.factory();
        deps.supportDir = dir.filePath(QStringLiteral("support"));
        deps.setBadge = [](qint64) {};
        // Reads the field on each call, so a test can move the clock after Im is built.
        deps.nowMs = [this] { return clock; };
        im = std::make_unique<im::Im>(deps);
        im->onSignedOut = [this](std::optional<QString> r) { return note(signedOut, r); };
        im->onSwitchedAccount = [this](std::optional<QString> r) { return note(switched, r); };
        im->hooks.removeAppLock = [this]() -> QCoro::Task<> { return count(locksRemoved); };
    }

    // Connects and waits until the login has run its course.
    void connectNow() { await(im->connect()); }

    int calls(const std::string& function) { return int(fake.calls(function).size()); }

    qint64 clock = 1700000000000;
    std::function<QCoro::Task<SessionStore*>()> openStore;
    std::function<std::optional<QString>()> rememberedUser;

private:
    static QCoro::Task<SessionStore*> ready(SessionStore* s) { co_return s; }
    // Takes the list by reference, which works because callers pass members of the fixture, and
    // these outlive the task.
    static QCoro::Task<> note(QList<std::optional<QString>>& list, std::optional<QString> r)
    {
        list.append(r);
        co_return;
    }
    static QCoro::Task<> count(int& n)
    {
        ++n;
        co_return;
    }
};

} // namespace kesh::test
