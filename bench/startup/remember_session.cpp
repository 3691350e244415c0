// Signs in once by account and password against the server the environment
// names (KESH_SERVER, KESH_CA_CERT) and remembers the session the way the
// application's sign-in does: the profile and the device identifier in the
// preferences of the application's data folder, the tokens in the credential
// store (the system keyring). The start-up benchmark runs it in a fresh home
// folder to prepare the start with a remembered session.
//
//   startup_remember_session <account> <password>
//
// Prints the signed-in user's identifier; exits non-zero on any failure.
#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "src/api/auth_api.h"
#include "src/api/server_address.h"
#include "src/session/session_store.h"

namespace {

QCoro::Task<QString> rememberStartupSession(QString account, QString password)
{
    auto opening = kesh::SessionStore::open();
    const std::unique_ptr<kesh::SessionStore> store(co_await std::move(opening));
    kesh::api::AuthApi auth(store->deviceID(), kesh::api::chatApiBase());
    auto login = auth.loginWith(account, password);
    const kesh::api::AuthResult result = co_await std::move(login);
    kesh::Session session;
    session.userID = result.userID;
    session.imToken = result.imToken;
    session.chatToken = result.chatToken;
    session.account = account.trimmed();
    auto saving = store->set(session);
    co_await std::move(saving);
    co_return result.userID;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The application's names, which place its data folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Kesh"));
    QCoreApplication::setApplicationName(QStringLiteral("Kesh"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: %s <account> <password>\n", qPrintable(args.value(0)));
        return 2;
    }
    try {
        auto remembering = rememberStartupSession(args.at(1), args.at(2));
        const QString userID = QCoro::waitFor(std::move(remembering));
        std::printf("%s\n", qPrintable(userID));
        return 0;
    } catch (const kesh::api::ApiException& e) {
        std::fprintf(stderr, "sign-in failed: %lld %s\n", static_cast<long long>(e.code()), qPrintable(e.message()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sign-in failed: %s\n", e.what());
    }
    return 1;
}
