/*
 * Builds a full IM client against an in-process development server and takes it down again.
 * prepareStack() comes first, since it makes the tokens and the session store that the other steps
 * use. makeIm() then creates the service, installStores() builds on it, and bootIm() and
 * connectIm() bring it up. stopStack() undoes this in a fixed order, and the destructor runs it
 * before deleting the store.
 */
#include "tests/support/im_stack.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QUrl>

#include "src/desktop/openim/desktop_im_binding.h"
#include "src/im/im_send.h"

namespace kesh::test {

ImStack::ImStack(bool persistent) : server(persistent)
{
}

// The store is a raw pointer owned here. It goes after the service that uses it and before prefs,
// which it was opened over and which is destroyed with the members.
ImStack::~ImStack()
{
    stopStack();
    delete store;
}

bool ImStack::prepareStack(const QStringList& users)
{
    if (!server.ok()) {
        ADD_FAILURE() << "the development server did not start";
        return false;
    }
    // Changes the environment of the whole process, so it replaces what an earlier stack set.
    server.exportEnvironment();
    for (const QString& id : users) {
        if (!server.server().createUser(id, id.toUpper())) {
            ADD_FAILURE() << "cannot create user " << id.toStdString();
            return false;
        }
        tokens[id] = server.server().issueToken(id, devserver::TokenKind::Im);
    }
    desktop::DesktopIMBinding::ensureInitialized(QStringLiteral(KESH_BRIDGE_PATH),
                                                QStringLiteral(KESH_OPENIMSDK_PATH));
    prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
    store = await(SessionStore::open(prefs.get(), &credentials, nullptr));
    return store != nullptr;
}

// Needs the store from prepareStack(). A user not named there gets an empty IM token.
void ImStack::remember(const QString& user)
{
    Session s;
    s.userID = user;
    s.imToken = tokens.value(user);
    s.chatToken = QStringLiteral("chat");
    s.account = user + QStringLiteral("@example.com");
    await(store->set(s));
}

void ImStack::makeIm(im::Im::Deps deps, bool current)
{
    im = std::make_unique<im::Im>(std::move(deps));
    // The instance pointer does not own the service; current_ reminds stopStack() to clear it.
    if (current) {
        im::Im::setInstanceForTesting(im.get());
        im::renewOutboxForTesting();
        current_ = true;
    }
}

void ImStack::installStores(im::ImStores::Deps deps)
{
    stores = std::make_unique<im::ImStores>(*im, std::move(deps));
}

void ImStack::bootIm()
{
    await(im->boot());
}

bool ImStack::connectIm(int timeoutMs)
{
    im->connect();
    const bool up = waitUntil([this] { return im->ready() && im->conn() == im::ConnState::connected; }, timeoutMs);
    if (!up)
        ADD_FAILURE() << "the IM service did not connect";
    return up;
}

// stopIm() needs a live service, and the process-wide instance is cleared before im is destroyed
// so that it never dangles.
void ImStack::stopStack()
{
    peers.clear();
    peerDirs_.clear();
    stopIm(im.get());
    stores.reset();
    if (current_) {
        im::Im::setInstanceForTesting(nullptr);
        current_ = false;
    }
    im.reset();
}

PeerClient& ImStack::startPeer(const QString& user, int platform)
{
    auto folder = std::make_unique<QTemporaryDir>();
    auto peer = std::make_unique<PeerClient>(user + QString::number(platform));
    const QString token =
        platform == 4 ? tokens.value(user) : server.server().issueToken(user, devserver::TokenKind::Im);
    EXPECT_TRUE(peer->start() &&
                peer->signIn(server.httpsBase(), server.wssBase(), folder->path(), user, token, platform))
        << "peer " << user.toStdString() << " did not sign in";
    // The folder must outlive the peer. The returned reference stays valid as peers grows, because
    // the vector holds pointers, but ends with stopStack(). A failed sign-in marks the test failed
    // and still returns the peer.
    peerDirs_.push_back(std::move(folder));
    peers.push_back(std::move(peer));
    return *peers.back();
}

api::HttpResponse ImStack::bizAs(const QString& user, const QByteArray& method, const QString& path,
                                 const QJsonObject& body)
{
    api::HttpRequest r;
    r.method = method;
    // path starts with a slash: "/x" goes to /biz/x on the server.
    r.url = QUrl(server.httpsBase() + QStringLiteral("/biz") + path);
    r.headers = {{"Authorization", "Bearer " + tokens.value(user).toUtf8()}, {"Content-Type", "application/json"}};
    if (method != "GET")
        r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return await(api::sharedHttpClient().send(r));
}

QList<QJsonObject> ImStack::serverMessages()
{
    QList<QJsonObject> out;
    QSqlQuery q(server.server().db());
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT body FROM im_messages ORDER BY rowid")));
    while (q.next())
        out << QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
    return out;
}

} // namespace kesh::test
