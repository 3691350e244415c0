// The sign-in pages for the gallery, on fake services.
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "src/im/lock/app_lock.h"
#include "src/platform/preferences.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/auth/forgot_page.h"
#include "src/ui/auth/qr_confirm_page.h"
#include "src/ui/auth/qr_login.h"
#include "src/ui/auth/register_page.h"
#include "src/ui/lock/app_lock_gate.h"
#include "src/ui/lock/app_lock_page.h"
#include "src/ui/me/account_security_page.h"
#include "src/ui/me/devices_page.h"
#include "src/ui/me/accounts_page.h"
#include "src/ui/me/change_password_page.h"
#include "src/ui/me/contact_edit_page.h"
#include "src/ui/me/two_step_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/util/one_shot.h"
#include "tests/ui/gallery_auth.h"

namespace kesh::ui {

namespace {

// The static inside the function gives one list for the whole run, built on first use. Callers get
// a reference, so what authPages sets here is what the accounts page reads through its deps.
Observable<QList<Session>>& gallerySessions()
{
    static Observable<QList<Session>> sessions;
    return sessions;
}

// One shared config behind the deps of authPages and qrPages. It keeps its last value between
// blocks and after both functions return, so a block that needs a known state has to set it first.
Observable<api::PublicConfig>& galleryConfig()
{
    static Observable<api::PublicConfig> config;
    return config;
}

// Stands in for a login that stops to ask for a code. The co_return after the throw is never
// reached, but it makes the function a coroutine: the exception is then kept in the task and comes
// out at co_await, not at the call itself.
QCoro::Task<api::AuthResult> asksForCode(QString, QString, QString, QString)
{
    throw api::ApiException(20101, QStringLiteral("code"),
                            QJsonObject{{"ticket", "t"}, {"sentTo", "a***@example.com"}});
    co_return api::AuthResult{};
}

// Wraps a page in a themed window of a fixed size, inside a Navigator. The window has no parent,
// so the caller deletes it after the shot, and the navigator goes with it as its child.
QWidget* frame(Brightness b, QWidget* page)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(440, 760);
    auto* layout = new QVBoxLayout(win);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Navigator(page, win));
    win->show();
    return win;
}

} // namespace

// The order of the blocks matters: deps are installed globally and c gathers changes as it goes.
// The forgot page, for example, is shot with emailCode and registerPhone already on and
// registerOpen off. Each save must finish its work before it returns, because the window is
// deleted soon after.
void authPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    AuthDeps d;
    d.config = []() -> Observable<api::PublicConfig>& { return galleryConfig(); };
    d.loginWith = &asksForCode;
    setAuthDeps(d);

    api::PublicConfig c;
    galleryConfig().set(c);
    {
        auto* page = new AuthPage(std::nullopt);
        auto* win = frame(b, page);
        page->accountField()->setText(QStringLiteral("amy@example.com"));
        page->passwordField()->setText(QStringLiteral("secret"));
        save(win, QStringLiteral("auth-password"));
        // loginWith is asksForCode here, so this attempt ends in the 20101 error. The event pass
        // lets queued work run before the same window is shot again.
        page->submit();
        QCoreApplication::processEvents();
        save(win, QStringLiteral("auth-second-step"));
        delete win;
    }
    c.emailCode = true;
    galleryConfig().set(c);
    {
        auto* win = frame(b, new AuthPage(QStringLiteral("Your account signed in on another device.")));
        save(win, QStringLiteral("auth-code-reason"));
        delete win;
    }
    {
        auto* win = frame(b, new AuthPage(std::nullopt, true));
        save(win, QStringLiteral("auth-add-account"));
        delete win;
    }
    c.registerPhone = true;
    galleryConfig().set(c);
    {
        auto* win = frame(b, new RegisterPage);
        save(win, QStringLiteral("auth-register"));
        delete win;
    }
    c.registerOpen = false;
    galleryConfig().set(c);
    {
        auto* win = frame(b, new RegisterPage);
        save(win, QStringLiteral("auth-register-closed"));
        delete win;
    }
    {
        auto* win = frame(b, new ForgotPage(QStringLiteral("amy@example.com")));
        save(win, QStringLiteral("auth-forgot-unavailable"));
        // The window stays open while the config changes beneath it, so the two shots show one
        // page before and after passwordReset turns on.
        c.passwordReset = true;
        galleryConfig().set(c);
        save(win, QStringLiteral("auth-forgot"));
        delete win;
    }
    {
        QList<Session> list;
        // Each row is id, account and name. The last name is empty, which puts an entry without a
        // name in the list beside the two that have one.
        const char* people[][3] = {{"u0", "amy@example.com", "Amy Chen"},
                                   {"u1", "bruno@example.com", "Bruno"},
                                   {"u2", "+86 138 0013 8000", ""}};
        for (const auto& p : people)
            list << Session{QString::fromUtf8(p[0]), QString(), QString(), QString::fromUtf8(p[1]),
                            QString::fromUtf8(p[2]), QString()};
        gallerySessions().set(list);
        // Starts from the deps already installed, so config and loginWith stay in place and just
        // the two account hooks are added. The current id u0 matches the first row of the list.
        AuthDeps withAccounts = authDeps();
        withAccounts.sessions = []() -> Observable<QList<Session>>* { return &gallerySessions(); };
        withAccounts.currentUserID = [] { return std::optional<QString>(QStringLiteral("u0")); };
        setAuthDeps(withAccounts);
        auto* win = frame(b, new AccountsPage);
        save(win, QStringLiteral("me-accounts"));
        delete win;
    }
    // Drops the account fakes, so the pages that follow do not see the sessions or the current
    // user set above.
    setAuthDeps(AuthDeps{});
    {
        auto* win = frame(b, new ChangePasswordPage);
        save(win, QStringLiteral("me-change-password"));
        delete win;
    }
    {
        AccountSecurityPage::Deps deps;
        // The outer lambda is a plain function that calls a coroutine and passes its task on. The
        // inner lambda is a temporary that is gone once the call ends; that does no harm because
        // it captures nothing the coroutine could still need.
        deps.identity = []() -> QCoro::Task<MyIdentity> {
            return []() -> QCoro::Task<MyIdentity> {
                co_return MyIdentity{QStringLiteral("ann@demo.test"), QString(), QString(), QStringLiteral("demo_ann")};
            }();
        };
        // The identity answers at once: the rows show it when drawn.
        auto* win = frame(b, new AccountSecurityPage(std::move(deps)));
        save(win, QStringLiteral("me-account-security"));
        delete win;
    }
    {
        DevicesPage::Deps deps;
        deps.devices = [](QString) -> QCoro::Task<QList<api::DeviceInfo>> {
            // Times count back from the moment of the call, so the ages in the shot stay the same
            // whenever it is made: 600 is ten minutes, 3 * 86400 three days and 40 * 86400 forty
            // days.
            const QDateTime now = QDateTime::currentDateTime();
            QList<api::DeviceInfo> list;
            const struct {
                const char* id;
                const char* platform;
                bool online;
                qint64 agoSecs;
            } rows[] = {{"d0", "Linux", true, 0}, {"d1", "IOS", true, 600}, {"d2", "Windows", false, 3 * 86400},
                        {"d3", "Web", false, 40 * 86400}};
            // An age of zero also sets the last field, so d0 is the one row that gets true there.
            // Keep it in step with the deviceID hook below, which answers d0 as well.
            for (const auto& r : rows)
                list << api::DeviceInfo{QString::fromLatin1(r.id), QString::fromLatin1(r.platform),
                                        now.addSecs(-r.agoSecs), r.online, r.agoSecs == 0};
            co_return list;
        };
        deps.deviceID = [] { return QStringLiteral("d0"); };
        auto* win = frame(b, new DevicesPage(std::move(deps)));
        QCoreApplication::processEvents();
        save(win, QStringLiteral("me-devices"));
        delete win;
    }
    {
        // Begins from empty deps and a fresh config, so the flags gathered in c do not reach the
        // contact pages; emailCode is the one flag set here.
        AuthDeps withConfig;
        withConfig.config = []() -> Observable<api::PublicConfig>& { return galleryConfig(); };
        setAuthDeps(withConfig);
        api::PublicConfig codes;
        codes.emailCode = true;
        galleryConfig().set(codes);
        // Nothing is sent from the gallery.
        ContactEditPage::Deps deps;
        deps.sendCode = [](QJsonObject) -> QCoro::Task<QString> { co_return QString(); };
        deps.change = [](QJsonObject) -> QCoro::Task<MyIdentity> { co_return MyIdentity{}; };
        // The first argument picks email or phone and the second is the present contact: empty for
        // the bind shot, a number for the change shot. deps is passed without a move because both
        // pages use it.
        auto* email = new ContactEditPage(false, QString(), deps);
        auto* win = frame(b, email);
        // The object names must match the ones the page gives its fields, since each result is
        // used without a null check.
        email->findChild<QLineEdit*>(QStringLiteral("email"))->setText(QStringLiteral("ann@example.com"));
        email->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("secret"));
        email->findChild<QLineEdit*>(QStringLiteral("code-edit"))->setText(QStringLiteral("123456"));
        save(win, QStringLiteral("me-contact-email-bind"));
        delete win;
        auto* phone = new ContactEditPage(true, QStringLiteral("+86 13800138000"), deps);
        win = frame(b, phone);
        save(win, QStringLiteral("me-contact-phone-change"));
        delete win;
        galleryConfig().set(api::PublicConfig{});
        setAuthDeps(AuthDeps{});
    }
    {
        // Static, so that the hook can read it without a capture. The loop changes it before each
        // new page, and the coroutine returns whatever it holds at the time of the call.
        static QJsonObject twoStep;
        AuthDeps withTwoStep;
        withTwoStep.getTwoStep = []() -> QCoro::Task<QJsonObject> { co_return twoStep; };
        setAuthDeps(withTwoStep);
        const std::pair<QJsonObject, const char*> states[] = {
            {QJsonObject{{"on", false}}, "me-two-step-off"},
            {QJsonObject{{"on", true}, {"hint", "first pet"}}, "me-two-step-on"},
            {QJsonObject{{"on", false}, {"canEnable", false}}, "me-two-step-cannot"},
        };
        for (const auto& [settings, name] : states) {
            twoStep = settings;
            auto* win = frame(b, new TwoStepPage);
            // The page asks for its settings through a task, so queued work gets a turn before the
            // shot.
            QCoreApplication::processEvents();
            save(win, QString::fromLatin1(name));
            delete win;
        }
        setAuthDeps(AuthDeps{});
    }
    qrPages(b, save);
    lockPages(b, save);
}

namespace {

// The QR panel's stand-in service: codes on demand (held while gQrHold is
// set), and scripted poll answers.
OneShot<bool>* gQrHold = nullptr;
// The reply that the next poll returns. pollOnce writes it before it polls; until then a poll gets
// a default QrPoll.
api::QrPoll gQrAnswer;

// The count goes up before use, so the first token is 48 times 'b', and the sixth wraps round to
// 'a'. Neighbouring codes therefore differ. The count lives on between calls of qrPages.
QCoro::Task<api::QrCreated> galleryQrCreate()
{
    static int n = 0;
    ++n;
    // The pointer is read once, before the wait. A call that is already waiting is not touched
    // when qrPages clears gQrHold; it goes on when the OneShot completes.
    if (gQrHold) {
        auto waiting = gQrHold->wait();
        co_await std::move(waiting);
    }
    const QString token = QString(48, QLatin1Char('a' + n % 6));
    co_return api::QrCreated{token, QStringLiteral("https://example.com/ql/") + token};
}

// Ignores the token: every code gets the scripted answer.
QCoro::Task<api::QrPoll> galleryQrPoll(QString)
{
    co_return gQrAnswer;
}

} // namespace

void qrPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    AuthDeps d;
    d.config = []() -> Observable<api::PublicConfig>& { return galleryConfig(); };
    d.qrCreate = &galleryQrCreate;
    d.qrPoll = &galleryQrPoll;
    d.qrPanel = [](AuthDeps::QrDone done) -> QWidget* { return new QrLogin(std::move(done)); };
    setAuthDeps(d);
    galleryConfig().set(api::PublicConfig{});

    // Must outlive the coroutine that waits on it, so it stays in this scope beyond the complete()
    // call.
    OneShot<bool> hold;
    gQrHold = &hold;
    auto* page = new AuthPage(std::nullopt);
    auto* win = frame(b, page);
    win->findChild<QPushButton*>(QStringLiteral("mode-qr"))->click();
    QCoreApplication::processEvents();
    save(win, QStringLiteral("auth-qr-loading"));
    // Cleared before the release, so that a request made while the first one resumes gets its code
    // at once instead of waiting on the same OneShot.
    gQrHold = nullptr;
    hold.complete(true);
    QCoreApplication::processEvents();
    auto* panel = win->findChild<QrLogin*>();
    save(win, QStringLiteral("auth-qr"));
    // Sets the answer and then runs one poll to its end. waitFor spins an event loop until the
    // task is done, so the panel has dealt with the answer when the next save runs.
    auto pollOnce = [&](api::QrPoll answer) {
        gQrAnswer = std::move(answer);
        auto polling = panel->poll();
        QCoro::waitFor(std::move(polling));
    };
    pollOnce({QStringLiteral("scanned"), {}, {}, {}, QStringLiteral("Amy Chen")});
    save(win, QStringLiteral("auth-qr-scanned"));
    pollOnce({QStringLiteral("expired"), {}, {}, {}, {}});
    save(win, QStringLiteral("auth-qr-expired"));
    delete win;

    // The signed-in side: reading, asking, and a code that cannot be confirmed.
    OneShot<bool> reading;
    // The scan hook uses the same gate pointer, now with a fresh OneShot, since the first one is
    // already complete.
    gQrHold = &reading;
    d.qrScan = [](QString) -> QCoro::Task<api::QrScanned> {
        if (gQrHold) {
            auto waiting = gQrHold->wait();
            co_await std::move(waiting);
        }
        co_return api::QrScanned{QStringLiteral("OSX"), QStringLiteral("203.0.113.24")};
    };
    setAuthDeps(d);
    win = frame(b, new QrConfirmPage(QStringLiteral("code")));
    save(win, QStringLiteral("qr-confirm-reading"));
    gQrHold = nullptr;
    reading.complete(true);
    QCoreApplication::processEvents();
    save(win, QStringLiteral("qr-confirm-ask"));
    delete win;
    // Replaces the scan hook with one that fails; setAuthDeps has to be called again to install
    // it. The co_return after the throw is needed for the same reason as in asksForCode.
    d.qrScan = [](QString) -> QCoro::Task<api::QrScanned> {
        throw api::ApiException(410, QStringLiteral("this code has expired"));
        co_return api::QrScanned{};
    };
    setAuthDeps(d);
    win = frame(b, new QrConfirmPage(QStringLiteral("code")));
    QCoreApplication::processEvents();
    save(win, QStringLiteral("qr-confirm-cannot"));
    delete win;
    setAuthDeps(AuthDeps{});
}

void lockPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // Locals are destroyed in reverse order, so the lock goes first, then prefs, and the directory
    // with the preferences file last. Keep this order of declarations.
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    Observable<bool> signedIn{true};
    im::AppLock::Deps deps;
    deps.derive = [](QString password, QString salt) -> QCoro::Task<QString> {
        co_return salt + QLatin1Char(':') + password;
    };
    im::AppLock lock(prefs, signedIn, deps);
    {
        auto* win = frame(b, new AppLockPage(lock));
        save(win, QStringLiteral("lock-settings-set"));
        delete win;
    }
    // Comes between the two settings shots because the page differs with and without a password.
    // Waiting here makes sure it is in place before the menu and the lock screen are built.
    auto setting = lock.setPassword(QStringLiteral("1234"));
    QCoro::waitFor(std::move(setting));
    {
        auto* win = frame(b, new AppLockPage(lock));
        save(win, QStringLiteral("lock-settings-menu"));
        win->findChild<QPushButton*>(QStringLiteral("change"))->click();
        save(win, QStringLiteral("lock-settings-change"));
        delete win;
    }
    {
        // Built by hand, not with frame(), because here the gate has to sit outside the navigator
        // to cover it.
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(440, 760);
        auto* layout = new QVBoxLayout(win);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* gate = new AppLockGate(lock, signedIn, {}, new Navigator(new AuthPage(std::nullopt)), win);
        layout->addWidget(gate);
        win->show();
        lock.lockNow();
        QCoreApplication::processEvents();
        save(win, QStringLiteral("lock-screen"));
        // Differs from the "1234" set above, so the check fails. submit() returns a task, which is
        // waited for so that the shot shows the outcome.
        gate->screen()->field()->setText(QStringLiteral("0000"));
        auto trying = gate->screen()->submit();
        QCoro::waitFor(std::move(trying));
        save(win, QStringLiteral("lock-screen-wrong"));
        gate->screen()->findChild<QPushButton*>(QStringLiteral("forgot"))->click();
        save(win, QStringLiteral("lock-screen-forgot"));
        delete win;
    }
}

} // namespace kesh::ui
