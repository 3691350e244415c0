/*
 * Builds the set of functions the sign-in pages call and keeps the one copy the process uses.
 * defaultAuthDeps() fills it with thin lambdas that look up Im or AppConfig when they run, so a
 * store or session that appears later is still found. authDeps() builds that set on first use;
 * setAuthDeps() puts another in its place, before or after that.
 */
#include "src/ui/auth/auth_deps.h"

#include <QCoreApplication>
#include <QTimer>

#include "src/api/app_config.h"
#include "src/api/account/account_client.h"
#include "src/im/im.h"
#include "src/session/session_store.h"
#include "src/ui/auth/qr_login.h"

namespace kesh::ui {

namespace {

// Empty until the dependencies are first read or set. A local static is built on the first call,
// so the start-up order of other statics does not matter.
std::optional<AuthDeps>& current()
{
    static std::optional<AuthDeps> deps;
    return deps;
}

// Takes both arguments by value: they live in the coroutine's frame and so outlast the wait.
QCoro::Task<bool> imSignIn(api::AuthResult result, QString account)
{
    // Arguments and the task are named locals: GCC 12 destroys temporaries of a
    // co_await expression twice.
    im::Im::SignInResult taken;
    taken.userID = result.userID;
    taken.imToken = result.imToken;
    taken.chatToken = result.chatToken;
    QCoro::Task<bool> signing = im::Im::I().signIn(std::move(taken), std::move(account));
    const bool ok = co_await std::move(signing);
    co_return ok;
}

} // namespace

AuthDeps defaultAuthDeps()
{
    AuthDeps d;
    d.loginWith = [](QString identifier, QString password, QString ticket, QString verifyCode) {
        return im::Im::I().auth().loginWith(identifier, password, ticket, verifyCode);
    };
    d.sendCode = [](QJsonObject body) { return im::Im::I().auth().sendCode(body); };
    d.registerAccount = [](QString method, QString email, QString areaCode, QString phoneNumber, QString username,
                           QString verifyCode, QString invitationCode, QString nickname, QString password) {
        return im::Im::I().auth().registerAccount(method, email, areaCode, phoneNumber, username, verifyCode,
                                                  invitationCode, nickname, password);
    };
    d.resetPassword = [](QString identifier, QString password, QString verifyCode) {
        return im::Im::I().auth().resetPassword(identifier, password, verifyCode);
    };
    d.signIn = &imSignIn;
    d.loadConfig = [](bool force) { api::AppConfig::I().load(force); };
    d.config = []() -> Observable<api::PublicConfig>& { return api::AppConfig::I().notifier(); };
    // A pointer, unlike config, so that null can say there is no store. It points into the store
    // and is good only while that store lives.
    d.sessions = []() -> Observable<QList<Session>>* {
        auto* store = im::Im::I().store();
        return store ? &store->sessions : nullptr;
    };
    d.currentUserID = []() -> std::optional<QString> {
        const auto& s = im::Im::I().session();
        return s ? std::optional<QString>(s->userID) : std::nullopt;
    };
    d.switchAccount = [](QString userID) { return im::Im::I().switchAccount(userID); };
    d.qrCreate = [] {
        auto* store = im::Im::I().store();
        return im::Im::I().biz().account().qrCreate(4, store ? store->deviceID() : QString());
    };
    d.qrPoll = [](QString token) { return im::Im::I().biz().account().qrPoll(std::move(token)); };
    d.qrScan = [](QString token) { return im::Im::I().biz().account().qrScan(std::move(token)); };
    d.qrConfirm = [](QString token) { return im::Im::I().biz().account().qrConfirm(std::move(token)); };
    d.qrCancel = [](QString token) { return im::Im::I().biz().account().qrCancel(std::move(token)); };
    d.changePassword = [](QString currentMd5, QString newMd5) {
        return im::Im::I().biz().account().changePassword(std::move(currentMd5), std::move(newMd5));
    };
    d.expectSignOut = [](std::optional<QString> reason) { im::Im::I().expectSignOut(std::move(reason)); };
    d.finishSignOut = [] { return im::Im::I().finishSignOut(); };
    // With qApp as the context the call outlives the page that asked for it, so fn must check that
    // what it captured still exists.
    d.later = [](int ms, std::function<void()> fn) { QTimer::singleShot(ms, qApp, std::move(fn)); };
    d.getTwoStep = [] { return im::Im::I().biz().account().getTwoStep(); };
    d.putTwoStep = [](bool on, QString passwordMd5, QString hint) {
        return im::Im::I().biz().account().putTwoStep(on, std::move(passwordMd5), std::move(hint));
    };
    // Made without a parent: the caller takes ownership, as AuthPage does by adding it to a
    // layout.
    d.qrPanel = [](AuthDeps::QrDone done) -> QWidget* { return new QrLogin(std::move(done)); };
    return d;
}

const AuthDeps& authDeps()
{
    if (!current())
        current() = defaultAuthDeps();
    return *current();
}

// Replaces the whole set in place, so a reference from authDeps() sees the new functions. AuthPage
// tests config, loadConfig and qrPanel before use but calls loginWith, signIn and sendCode
// directly; a fake must fill those.
void setAuthDeps(AuthDeps deps)
{
    current() = std::move(deps);
}

} // namespace kesh::ui
