#pragma once

#include <gtest/gtest.h>

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <vector>

#include "src/api/http_client.h"
#include "src/im/im.h"
#include "src/im/wiring/im_stores.h"
#include "src/platform/credential_store.h"
#include "src/platform/preferences.h"
#include "src/session/session_store.h"
#include "tests/fullstack/peer_client.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

namespace kesh::test {

// The IM service's dependencies in a full-stack test: the given session
// store, the core's files under supportDir, no dock badge.
inline im::Im::Deps imDepsFor(SessionStore* store, const QString& supportDir)
{
    im::Im::Deps deps;
    deps.openStore = [store]() -> QCoro::Task<SessionStore*> {
        return [](SessionStore* s) -> QCoro::Task<SessionStore*> { co_return s; }(store);
    };
    deps.supportDir = supportDir;
    deps.setBadge = [](qint64) {};
    return deps;
}

// Signs the service out and ends the core. The core is one per process, so
// a test that started it ends it for the next.
inline void stopIm(im::Im* im)
{
    if (!im)
        return;
    if (im->signedIn())
        await(im->pauseForTesting(false), 30000);
    try {
        await(im->sdk().unInitSDK(), 30000);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unInitSDK: " << e.what();
    }
}

// The whole IM stack of a test: the development server in-process, users with
// IM tokens, the session store in a temporary folder, the real IM service and
// core in this process, and peers (other users' clients) in processes of their
// own. Test fixtures derive from it next to ::testing::Test; it is taken down
// after their own members: peers first, then the service and the core, then
// the store.
//
// Link kesh_test_im_stack (tests/support) to use it.
class ImStack {
public:
    // persistent: the server's database is a file and survives restart().
    explicit ImStack(bool persistent = true);
    ~ImStack();
    ImStack(const ImStack&) = delete;
    ImStack& operator=(const ImStack&) = delete;

    // The server with the users (display name: the id in capitals) and their
    // IM tokens, the core's binding and the session store; false (with the
    // failure added to the test) when a step fails.
    [[nodiscard]] bool prepareStack(const QStringList& users);
    // Stores the user's session as a sign-in leaves it.
    void remember(const QString& user);
    QString supportDir() const { return dir.filePath(QStringLiteral("support")); }
    // The service's dependencies over this stack's store and folder.
    im::Im::Deps imDeps() const { return imDepsFor(store, supportDir()); }
    // Makes the service; current: it becomes Im::I() (the process-wide
    // outbox and the pages made without dependencies use it).
    void makeIm(im::Im::Deps deps, bool current = false);
    // The application's feature stores over the service (burn, bots, pairs,
    // live shares...) as start-up installs them; before bootIm(). They go
    // after the core and before the service.
    void installStores(im::ImStores::Deps deps);
    // Boots the service as start-up does.
    void bootIm();
    // Connects the booted service and waits until it is ready and connected.
    [[nodiscard]] bool connectIm(int timeoutMs = 30000);
    // Signs out and ends the core, then drops the service; again does nothing.
    void stopStack();

    // Another client of user in its own process, signed in (platform 4 with
    // the user's token, another platform with a token of its own).
    PeerClient& startPeer(const QString& user, int platform = 4);

    // A business call with the user's IM token, as that user's client makes it.
    api::HttpResponse bizAs(const QString& user, const QByteArray& method, const QString& path,
                            const QJsonObject& body = {});
    // The message bodies the server stored, oldest first.
    QList<QJsonObject> serverMessages();

    DevServerFixture server;
    QTemporaryDir dir;
    MemoryCredentialStore credentials;
    std::unique_ptr<Preferences> prefs;
    SessionStore* store = nullptr;
    QHash<QString, QString> tokens;
    std::unique_ptr<im::Im> im;
    std::unique_ptr<im::ImStores> stores;
    std::vector<std::unique_ptr<PeerClient>> peers;

private:
    std::vector<std::unique_ptr<QTemporaryDir>> peerDirs_;
    bool current_ = false;
};

} // namespace kesh::test
