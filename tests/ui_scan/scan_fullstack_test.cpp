// QR sign-in and the lock's forgetting through the real pages, the real IM
// service and clients, against the in-process development server.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "src/api/app_config.h"
#include "src/api/account/account_client.h"
#include "src/im/im.h"
#include "src/im/lock/app_lock.h"
#include "src/theme/build_theme.h"
#include "src/ui/app/renka_app.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/auth/qr_confirm_page.h"
#include "src/ui/auth/qr_login.h"
#include "src/ui/auth/scanner_page.h"
#include "src/ui/lock/app_lock_gate.h"
#include "src/ui/lock/app_lock_screen.h"
#include "src/ui/widgets/navigator.h"
#include "tests/devserver/http_client.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"
#include "tests/ui_auth/sign_in_root.h"
#include "tests/ui_scan/qr_pictures.h"

using namespace kesh;
using namespace kesh::test;
using namespace kesh::ui;

namespace {

QCoro::Task<> scanStackNothing()
{
    co_return;
}

// The lock's digest is plain salt, colon, password, so setting a passcode costs no key stretching.
QCoro::Task<QString> fastLockDigest(QString password, QString salt)
{
    co_return salt + QLatin1Char(':') + password;
}

struct Registered {
    QString userID;
    QString imToken;
    QString chatToken;
};

// Joins the in-process server, Im, the passcode lock and the application's root in one window.
// Each test starts signed out, with no remembered account, on the sign-in page.
class ScanFullStack : public ::testing::Test, protected ImStack {
protected:
    // Members are built after the ImStack base, so the server can already give its certificate
    // path here.
    HttpClient http{server.caCertPath()};
    std::unique_ptr<im::AppLock> lock;
    Observable<QString> userID;
    QWidget* window = nullptr;
    RenkaApp* app = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({}));
        makeIm(imDeps(), true);
        im->onSignedOut = [](std::optional<QString>) { return scanStackNothing(); };
        bootIm();
        im::AppLock::Deps lockDeps;
        lockDeps.derive = &fastLockDigest;
        // The lock holds on to im->signedIn, so it can only be made once makeIm has run.
        lock = std::make_unique<im::AppLock>(*prefs, im->signedIn, lockDeps);
        // Gives Im a way to remove the lock when it forgets the passcode. The hook reaches through
        // this fixture to the lock, so TearDown clears it before the lock goes.
        im->hooks.removeAppLock = [this] { return lock->remove(); };
        setAuthDeps(defaultAuthDeps());
        api::AppConfig::I().reset();

        window = new QWidget;
        // The root's navigator is wrapped in the lock gate, so the lock screen covers whatever
        // page the root shows. The gate's callback is what the forgot buttons end up running.
        app = openSignInRoot(window, *this, userID, [this](QWidget* navigator) -> QWidget* {
            return new AppLockGate(*lock, im->signedIn, [this] { return im->forgetLockAndSignOut(); }, navigator);
        });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override
    {
        // The window goes first because the gate inside it refers to the lock and to im->signedIn.
        // The check on im covers a SetUp that stopped before makeIm.
        delete window;
        if (im)
            im->hooks.removeAppLock = nullptr;
        stopStack();
        lock.reset();
        // The dependencies are shared by the whole process, so they are emptied for the next test.
        setAuthDeps(AuthDeps{});
    }

    // Registers over plain HTTP requests, without touching Im or the pages, so nobody is signed in
    // by it. The server gets the MD5 hex of the password, and "amy" gets the nickname "AMY". If
    // the request fails, the missing JSON fields read as empty strings, which is why callers check
    // imToken first.
    Registered signUp(const QString& username)
    {
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash("secret", QCryptographicHash::Md5).toHex());
        const QJsonObject reg{{"method", "username"},
                              {"username", username},
                              {"user", QJsonObject{{"password", digest}, {"nickname", username.toUpper()}}}};
        const QJsonObject data = http.request("POST", server.httpsBase() + "/chat-api/account/register",
                                              QJsonDocument(reg).toJson(QJsonDocument::Compact))
                                     .json()
                                     .value("data")
                                     .toObject();
        return {data.value("userID").toString(), data.value("imToken").toString(),
                data.value("chatToken").toString()};
    }

    bool atHome() const { return app->currentRootPage() && app->currentRootPage()->objectName() == "home"; }
    bool atSignIn() const { return qobject_cast<AuthPage*>(app->currentRootPage()) != nullptr; }
    QStringList remembered() const
    {
        QStringList out;
        for (const Session& s : store->sessions())
            out << s.userID;
        return out;
    }
};

} // namespace

// The waiting device's panel shows a code; another user's scanner reads it
// from a camera frame and confirms; the panel's completion signs in through Im.
TEST_F(ScanFullStack, QrSignInFromScanToTheSignedInRoot)
{
    const Registered amy = signUp(QStringLiteral("amy"));
    ASSERT_FALSE(amy.imToken.isEmpty());

    // The scanning user's side runs on a client of its own.
    api::BizApi amyBiz([token = amy.imToken] { return token; }, [] { return QString(); });
    // Only the scanning side's three calls are replaced, so they carry amy's token. The panel
    // keeps the default calls and polls as a device that is not signed in.
    AuthDeps deps = defaultAuthDeps();
    deps.qrScan = [&amyBiz](QString code) { return amyBiz.account().qrScan(std::move(code)); };
    deps.qrConfirm = [&amyBiz](QString code) { return amyBiz.account().qrConfirm(std::move(code)); };
    deps.qrCancel = [&amyBiz](QString code) { return amyBiz.account().qrCancel(std::move(code)); };
    setAuthDeps(deps);

    auto* page = qobject_cast<AuthPage*>(app->currentRootPage());
    ASSERT_NE(page, nullptr);
    page->findChild<QPushButton*>("mode-qr")->click();
    // The panel may be destroyed once its page gives way to the home page, so it is watched rather
    // than held by a plain pointer.
    QPointer<QrLogin> panel = page->findChild<QrLogin*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->state() == QrLogin::State::pending; }, 20000));

    // The code as a camera sees it: the panel's picture with a white margin.
    QImage shot(QSize(260, 260), QImage::Format_RGB32);
    shot.fill(Qt::white);
    // The offset leaves 30 white pixels above and to the left; a code up to 200 pixels wide keeps
    // the same margin on the far sides of the 260 pixel picture. Readers need that quiet zone to
    // find the code.
    panel->code()->render(&shot, QPoint(30, 30));

    auto scanner = std::make_unique<QWidget>();
    applyTheme(scanner.get(), buildTheme(Brightness::Light));
    scanner->resize(480, 800);
    // A second window with its own navigator plays the scanning user's device, apart from the
    // application's root navigator.
    auto* scanNav = new Navigator(new QWidget, scanner.get());
    scanNav->resize(scanner->size());
    scanner->show();
    FeedCamera* camera = nullptr;
    ScanPageDeps scanDeps;
    scanDeps.camera = [&camera]() -> std::unique_ptr<ScanCamera> {
        auto c = std::make_unique<FeedCamera>();
        // The page takes ownership of the camera, so the plain pointer is noted before the move.
        // The wait below checks it for null because the page may ask for its camera later.
        camera = c.get();
        return c;
    };
    scanDeps.confirmPage = [](QString id) -> QWidget* {
        return new QrConfirmPage(std::move(id), [] {
            auto* devices = new QWidget;
            devices->setObjectName(QStringLiteral("devices"));
            return devices;
        });
    };
    QPointer<ScanPage> scan = new ScanPage(std::move(scanDeps));
    auto scanning = scanNav->push(scan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return camera && camera->state() == ScanCamera::State::active; }, 5000));
    // The same picture three times, as a real camera would repeat it. It must still open a single
    // confirmation, which the depth of 2 below proves.
    for (int i = 0; i < 3; ++i)
        camera->feed(shot);

    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QrConfirmPage*>(scanNav->topPage()); }, 20000));
    QPointer<QrConfirmPage> confirm = qobject_cast<QrConfirmPage*>(scanNav->topPage());
    // The confirmation replaces the scanner instead of covering it: the scan page is gone and the
    // depth is 2, the bottom page plus the confirmation.
    EXPECT_TRUE(scan.isNull());
    EXPECT_EQ(scanNav->depth(), 2);
    // Ends on success or on an error, so a refused scan fails at once with its message instead of
    // running out the 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirm->scanned() || !confirm->error().isEmpty(); }, 20000));
    ASSERT_TRUE(confirm->scanned()) << confirm->error().toStdString();
    EXPECT_EQ(confirm->scanned()->platform, QStringLiteral("OSX"));

    // The panel learns of the scan on its next poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel || panel->state() == QrLogin::State::scanned; }, 20000));
    confirm->findChild<QPushButton*>("confirm")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanNav->topPage()->objectName() == "devices"; }, 20000));
    // Still 2: the devices page took the confirmation's place.
    EXPECT_EQ(scanNav->depth(), 2);

    // The panel's next poll reads the confirmation and Im signs amy in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return atHome(); }, 30000));
    ASSERT_TRUE(im->session());
    EXPECT_EQ(im->session()->userID, amy.userID);
    EXPECT_NE(im->session()->imToken, amy.imToken);  // tokens of its own
    EXPECT_EQ(app->rootNavigator()->depth(), 1);
    scanner.reset();
}

// Three remembered accounts, locked: forgetting the passcode on the lock
// screen signs every account out and removes the lock.
TEST_F(ScanFullStack, ForgettingWithThreeAccountsLeavesNoneAndNoLock)
{
    QStringList ids;
    // Each sign-in comes on top of the one before, so all three accounts stay remembered and cat,
    // the last, is the current one.
    for (const QString& name : {QStringLiteral("ann"), QStringLiteral("ben"), QStringLiteral("cat")}) {
        const Registered r = signUp(name);
        ASSERT_FALSE(r.imToken.isEmpty()) << name.toStdString();
        const im::Im::SignInResult tokens{r.userID, r.imToken, r.chatToken};
        auto signingIn = im->signIn(tokens, name);
        ASSERT_TRUE(await(std::move(signingIn), 30000)) << name.toStdString();
        ids << r.userID;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return atHome(); }, 20000));
    const QStringList before = remembered();
    // Compared as sets, because the order in which the store lists its sessions does not matter
    // here.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()), QSet<QString>(before.begin(), before.end()));
    EXPECT_EQ(im->userID(), ids.last());

    await(lock->setPassword(QStringLiteral("2468")));
    // Setting a passcode does not lock by itself; lockNow does, and the gate then shows its
    // screen.
    ASSERT_TRUE(lock->lockNow());
    auto* gate = app->findChild<AppLockGate*>();
    ASSERT_TRUE(gate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->lockShown(); }, 5000));
    gate->screen()->findChild<QPushButton*>(QStringLiteral("forgot"))->click();
    // No events are processed between the two clicks, so the confirming button has to be there as
    // soon as the first click returns.
    gate->screen()->findChild<QPushButton*>(QStringLiteral("forgot-confirm"))->click();

    // The sign-outs run over the network after the click returns, so the test waits for both the
    // sign-in page and the signed-out flag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return atSignIn() && !im->signedIn(); }, 30000));
    EXPECT_TRUE(remembered().isEmpty());
    EXPECT_FALSE(lock->isOn());
    EXPECT_FALSE(gate->lockShown());
    // The stored passcode must be gone as well, not only the lock's state in memory; otherwise the
    // next start would find it again.
    EXPECT_FALSE(prefs->getString(im::AppLock::kKey).has_value());
    // Nothing was kept to sign back in with.
    for (const QString& id : ids)
        EXPECT_FALSE(store->find(id)) << id.toStdString();
}
