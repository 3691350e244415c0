/*
 * Exercises a development server's QR sign-in, password change and contact change, first with bare
 * HTTP requests and then through the real panel and pages with a BizApi client. Each test begins
 * with two freshly registered users, whose IM tokens stand for signed-in devices, and a server
 * clock that the test moves by hand. A QR code goes from pending to scanned to confirmed, and ends
 * as expired once its tokens are fetched, the scanner cancels or its time runs out. The page tests
 * install their AuthDeps before building the page, and destroy the window before clearing them,
 * because the calls refer to a client local to the test.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <QVBoxLayout>

#include "src/api/account/account_client.h"
#include "src/theme/build_theme.h"
#include "src/i18n/i18n.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/auth/qr_confirm_page.h"
#include "src/ui/auth/qr_login.h"
#include "src/ui/me/contact_edit_page.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/navigator.h"
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

namespace kesh::test {
namespace {

// The QR sign-in routes between a waiting device and signed-in users, and the
// password change.
class SignInServerTest : public ::testing::Test {
protected:
    // Installs the clock before any account exists. The lambda reads the member at every call, so
    // a test that raises now ages the server's codes without sleeping. A fatal failure here keeps
    // the test body from running with empty tokens.
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.server().setClock([this] { return now; });
        amy = signUp("amy", "Amy");
        bob = signUp("bob", "Bob");
        ASSERT_FALSE(amy.isEmpty());
        ASSERT_FALSE(bob.isEmpty());
    }

    // Registers a user; gives its IM token.
    QString signUp(const char* username, const char* nickname)
    {
        // The server is given the MD5 hex digest, not the text. The password tests below rely on
        // "secret" being the first password of both users.
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash("secret", QCryptographicHash::Md5).toHex());
        const QJsonObject reg{{"method", "username"},
                              {"username", username},
                              {"user", QJsonObject{{"password", digest}, {"nickname", nickname}}}};
        const QJsonObject reply = http.request("POST", fixture.httpsBase() + "/chat-api/account/register",
                                               QJsonDocument(reg).toJson(QJsonDocument::Compact))
                                      .json();
        // Missing JSON members read as empty values, so a refused registration gives an empty
        // string, which SetUp turns into a failure.
        return reply.value("data").toObject().value("imToken").toString();
    }

    // Takes raw bytes rather than an object so that a test can also send bodies that are not valid
    // JSON.
    HttpAnswer create(const QByteArray& body)
    {
        return http.request("POST", fixture.httpsBase() + "/biz/qrlogin", body);
    }
    QString newCode(const QString& device = QStringLiteral("device-1"))
    {
        // The check is an EXPECT because the ASSERT macros cannot be used in a function that
        // returns a value. After a failure the caller goes on with whatever token the reply held,
        // possibly an empty one.
        const HttpAnswer a = create(QJsonDocument(QJsonObject{{"platform", 4}, {"deviceID", device}}).toJson());
        EXPECT_EQ(a.status, 200) << a.body.constData();
        return a.json().value("token").toString();
    }
    // Polls as the waiting device does, without a sign-in. The route answers 200 for dead and
    // unknown codes too, so the outcome is in the status member. Polling is not a pure read: the
    // first poll after a confirmation takes the tokens.
    QJsonObject poll(const QString& token)
    {
        const HttpAnswer a = http.request("GET", fixture.httpsBase() + "/biz/qrlogin/" + token);
        EXPECT_EQ(a.status, 200) << a.body.constData();
        return a.json();
    }
    // The action, "scan", "confirm" or "cancel", becomes the last part of the path. An empty
    // imToken leaves the Authorization header out altogether, which is how a caller without a
    // sign-in is played.
    HttpAnswer act(const QString& token, const char* action, const QString& imToken)
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!imToken.isEmpty())
            headers.append({"Authorization", "Bearer " + imToken.toUtf8()});
        return http.request("POST", fixture.httpsBase() + "/biz/qrlogin/" + token + "/" + action, "{}", headers);
    }

    // Must stay above http, whose initializer asks it for the certificate path; members are
    // initialized in the order of declaration.
    DevServerFixture fixture;
    HttpClient http{fixture.caCertPath()};
    // The time the server sees. Tests only add to it.
    qint64 now = 1'800'000'000'000;
    QString amy;
    QString bob;
};

TEST_F(SignInServerTest, CreateChecksItsBody)
{
    // Each body breaks one rule: nothing at all, an array instead of an object, platform missing,
    // given as text or as a fraction, then deviceID missing, empty or not text.
    const char* bodies[] = {
        "",
        "[]",
        "{\"deviceID\":\"d\"}",
        "{\"platform\":\"4\",\"deviceID\":\"d\"}",
        "{\"platform\":4.5,\"deviceID\":\"d\"}",
        "{\"platform\":4}",
        "{\"platform\":4,\"deviceID\":\"\"}",
        "{\"platform\":4,\"deviceID\":7}",
    };
    for (const char* body : bodies)
        EXPECT_EQ(create(body).status, 400) << body;
    // 129 characters must be refused. Where exactly the limit lies below that is not checked here.
    const QByteArray longId = "{\"platform\":4,\"deviceID\":\"" + QByteArray(129, 'x') + "\"}";
    EXPECT_EQ(create(longId).status, 400);

    const HttpAnswer ok = create("{\"platform\":4,\"deviceID\":\"d\"}");
    ASSERT_EQ(ok.status, 200);
    const QString token = ok.json().value("token").toString();
    // The anchors make this a check of the whole token: 48 lower-case hex digits and nothing
    // around them.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{48}$").match(token).hasMatch()) << token.toStdString();
    EXPECT_EQ(ok.json().value("url").toString(), fixture.httpsBase() + "/ql/" + token);
    EXPECT_GT(ok.json().value("expiresIn").toInt(), 0);
    EXPECT_NE(newCode(), token);
}

TEST_F(SignInServerTest, ScanThenConfirmHandsTheTokensOutOnce)
{
    const QString token = newCode();
    EXPECT_EQ(poll(token).value("status").toString(), "pending");
    // Nothing but the scanner's own sign-in may scan or confirm.
    EXPECT_EQ(act(token, "scan", QString()).status, 401);
    EXPECT_EQ(act(token, "confirm", amy).status, 403);  // not scanned yet

    // From this scan on the code belongs to amy. Bob's own scan then conflicts (409), while his
    // confirm and cancel are forbidden (403), the same answer amy got for confirming before she
    // had scanned.
    const HttpAnswer scanned = act(token, "scan", amy);
    ASSERT_EQ(scanned.status, 200);
    // The waiting device's platform by its name, as device lists give it.
    EXPECT_EQ(scanned.json().value("platform").toString(), "OSX");
    EXPECT_EQ(scanned.json().value("ip").toString(), "127.0.0.1");
    // The waiting device learns who scanned, but gets no tokens until that user confirms.
    const QJsonObject seen = poll(token);
    EXPECT_EQ(seen.value("status").toString(), "scanned");
    EXPECT_EQ(seen.value("nickname").toString(), "Amy");
    EXPECT_FALSE(seen.contains("imToken"));

    EXPECT_EQ(act(token, "scan", bob).status, 409);
    EXPECT_EQ(act(token, "confirm", bob).status, 403);
    EXPECT_EQ(act(token, "cancel", bob).status, 403);
    ASSERT_EQ(act(token, "confirm", amy).status, 200);
    // The code is spent for the scanner as soon as it is confirmed, even though the waiting device
    // has not fetched its tokens yet.
    EXPECT_EQ(act(token, "confirm", amy).status, 410);

    // This poll collects the tokens, so every check on them has to use this one reply.
    const QJsonObject done = poll(token);
    EXPECT_EQ(done.value("status").toString(), "confirmed");
    const auto amyId = fixture.server().verifyToken(amy, devserver::TokenKind::Im);
    ASSERT_TRUE(amyId);
    EXPECT_EQ(done.value("userID").toString(), *amyId);
    // Both sides are optionals. As amyId is known to be set, equality also proves that the new
    // token is valid.
    EXPECT_EQ(fixture.server().verifyToken(done.value("imToken").toString(), devserver::TokenKind::Im), amyId);
    EXPECT_EQ(fixture.server().verifyToken(done.value("chatToken").toString(), devserver::TokenKind::Chat), amyId);
    // The new device gets a token of its own, not a copy of the scanner's.
    EXPECT_NE(done.value("imToken").toString(), amy);

    // The same request a second time finds the code used up, so a repeated poll cannot obtain the
    // tokens again.
    const QJsonObject again = poll(token);
    EXPECT_EQ(again.value("status").toString(), "expired");
    EXPECT_FALSE(again.contains("imToken"));
}

TEST_F(SignInServerTest, CancelledOrTimedOutCodesReadExpired)
{
    // Cancelling is final: the same user can neither scan the code again nor confirm it.
    const QString cancelled = newCode();
    ASSERT_EQ(act(cancelled, "scan", amy).status, 200);
    ASSERT_EQ(act(cancelled, "cancel", amy).status, 200);
    EXPECT_EQ(poll(cancelled).value("status").toString(), "expired");
    EXPECT_EQ(act(cancelled, "scan", amy).status, 410);
    EXPECT_EQ(act(cancelled, "confirm", amy).status, 410);

    const QString old = newCode();
    // Pins the lifetime to 120'000 on the server's clock: at 119'000 after creation the code is
    // still pending, and at exactly 120'000 it is already expired.
    now += 119'000;
    EXPECT_EQ(poll(old).value("status").toString(), "pending");
    now += 1'000;
    EXPECT_EQ(poll(old).value("status").toString(), "expired");
    EXPECT_EQ(act(old, "scan", amy).status, 410);

    // Unknown and malformed codes.
    EXPECT_EQ(poll(QString(48, QLatin1Char('0'))).value("status").toString(), "expired");
    // A poll reports a malformed code as expired, just like an unknown one, whereas an action on
    // it answers 410.
    EXPECT_EQ(poll("not-a-code").value("status").toString(), "expired");
    EXPECT_EQ(act("not-a-code", "scan", amy).status, 410);
}

TEST_F(SignInServerTest, ADeviceKeepsOnlyItsNewestFewCodes)
{
    QStringList codes;
    for (int i = 0; i < 6; ++i) {
        // Gives each code its own creation time, so that which one is oldest is never in doubt.
        // Six steps add only 60, far less than a code's lifetime, so the first code cannot have
        // expired by age.
        now += 10;
        codes << newCode(QStringLiteral("busy-device"));
    }
    const QString other = newCode(QStringLiteral("other-device"));
    // Six codes were made and five stay pending, so the sixth pushed out the first. The other
    // device's code neither counts towards this limit nor suffers from it.
    EXPECT_EQ(poll(codes.first()).value("status").toString(), "expired");
    for (int i = 1; i < codes.size(); ++i)
        EXPECT_EQ(poll(codes[i]).value("status").toString(), "pending") << i;
    EXPECT_EQ(poll(other).value("status").toString(), "pending");
}

// The account password change (the same server, the same two users).
TEST_F(SignInServerTest, PasswordChangeChecksTheCurrentOneAndEndsEverySignIn)
{
    auto md5 = [](const char* text) {
        return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
    };
    // Gives only the HTTP status. As in act, an empty token means that no Authorization header is
    // sent.
    auto change = [&](const QByteArray& body, const QString& token) {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!token.isEmpty())
            headers.append({"Authorization", "Bearer " + token.toUtf8()});
        return http.request("PUT", fixture.httpsBase() + "/biz/me/password", body, headers).status;
    };
    // Logs amy in by user name and returns the whole reply, since success is judged by errCode in
    // the body and a token may be needed from it.
    auto signIn = [&](const char* password) {
        const QJsonObject body{{"identifier", "amy"}, {"password", md5(password)}};
        return http.request("POST", fixture.httpsBase() + "/chat-api/account/login",
                            QJsonDocument(body).toJson(QJsonDocument::Compact))
            .json();
    };
    const QByteArray good = QJsonDocument(QJsonObject{{"password", md5("secret")}, {"newPassword", md5("better")}})
                                .toJson(QJsonDocument::Compact);
    struct Case {
        const char* name;
        QByteArray body;
        bool signedIn;
        int status;
    };
    // None of these may alter the password, as the sign-in with "secret" below would then fail.
    // Plain text is a malformed body (400), while a well-formed digest of the wrong password is a
    // refusal (403).
    const Case refused[] = {
        {"no sign-in", good, false, 401},
        {"not JSON", "nope", true, 400},
        {"plain text passwords", R"({"password":"secret","newPassword":"better"})", true, 400},
        {"new password missing", QJsonDocument(QJsonObject{{"password", md5("secret")}}).toJson(), true, 400},
        {"wrong current password",
         QJsonDocument(QJsonObject{{"password", md5("wrong")}, {"newPassword", md5("better")}}).toJson(), true, 403},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(change(c.body, c.signedIn ? amy : QString()), c.status);
    }
    // A second device of the same user.
    const QJsonObject other = signIn("secret");
    const QString otherToken = other.value("data").toObject().value("imToken").toString();
    ASSERT_FALSE(otherToken.isEmpty()) << QJsonDocument(other).toJson().constData();

    // Ends all of amy's sign-ins checked here, including the very token that made the request.
    ASSERT_EQ(change(good, amy), 200);
    EXPECT_FALSE(fixture.server().verifyToken(amy, devserver::TokenKind::Im));
    EXPECT_FALSE(fixture.server().verifyToken(otherToken, devserver::TokenKind::Im));
    EXPECT_TRUE(fixture.server().verifyToken(bob, devserver::TokenKind::Im));  // other users keep theirs
    EXPECT_NE(signIn("secret").value("errCode").toInt(), 0);
    EXPECT_EQ(signIn("better").value("errCode").toInt(), 0);
}

// The panel with the real business API client, confirmed by another signed-in client.
TEST_F(SignInServerTest, PanelSignsInOnceAnotherClientConfirms)
{
    fixture.exportEnvironment();
    // Both token sources give an empty string because the panel belongs to a device that is not
    // signed in yet.
    api::BizApi biz([] { return QString(); }, [] { return QString(); });
    ui::AuthDeps deps;
    deps.qrCreate = [&biz] { return biz.account().qrCreate(4, QStringLiteral("panel-device")); };
    deps.qrPoll = [&biz](QString token) { return biz.account().qrPoll(std::move(token)); };
    ui::setAuthDeps(deps);

    // Static so that the coroutine callback below can reach it without a capture; captures live in
    // the lambda object, not in the coroutine's frame. It outlives the test, so it is emptied
    // first in case the test is repeated.
    static QList<std::pair<api::AuthResult, QString>> signedIn;
    signedIn.clear();
    auto window = std::make_unique<QWidget>();
    applyTheme(window.get(), buildTheme(Brightness::Light));
    auto* lay = new QVBoxLayout(window.get());
    auto* nav = new ui::Navigator(new QWidget, window.get());
    lay->addWidget(nav);
    auto* page = new QWidget;
    auto* pageLay = new QVBoxLayout(page);
    QPointer<ui::QrLogin> panel = new ui::QrLogin([](api::AuthResult r, QString account) -> QCoro::Task<> {
        signedIn.append({r, account});
        co_return;
    }, page);
    pageLay->addWidget(panel);
    auto pushing = nav->push(page);
    window->show();

    // Each step polls at once instead of waiting for the timer.
    auto pollNow = [&] {
        // With the timer left running, a second poll could follow the one that collects the tokens
        // and find the code already spent.
        panel->pollTimer()->stop();
        panel->poll();
    };
    // Runs the event loop until the condition holds, so the limit of 20000 milliseconds only costs
    // time when something fails.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->state() == ui::QrLogin::State::pending; }, 20000));
    // Section -1 is the text after the last slash, which is the token the scanner would read from
    // the link.
    const QString token = panel->link().section(QLatin1Char('/'), -1);
    ASSERT_EQ(panel->link(), fixture.httpsBase() + "/ql/" + token);

    ASSERT_EQ(act(token, "scan", amy).status, 200);
    pollNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->state() == ui::QrLogin::State::scanned; }, 20000));

    ASSERT_EQ(act(token, "confirm", amy).status, 200);
    pollNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn.size() == 1; }, 20000));
    const auto amyId = fixture.server().verifyToken(amy, devserver::TokenKind::Im);
    EXPECT_EQ(signedIn[0].first.userID, *amyId);
    EXPECT_EQ(fixture.server().verifyToken(signedIn[0].first.imToken, devserver::TokenKind::Im), amyId);
    // The account handed to the callback is the scanner's nickname, not the user name "amy".
    EXPECT_EQ(signedIn[0].second, QStringLiteral("Amy"));
    // After the sign-in the panel no longer offers its code, which matches what the server now
    // says about it.
    EXPECT_EQ(panel->state(), ui::QrLogin::State::expired);

    // A new code that the scanner cancels reads expired on the panel.
    panel->create();
    // The panel was expired before, so pending can only come from the new code.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->state() == ui::QrLogin::State::pending; }, 20000));
    const QString second = panel->link().section(QLatin1Char('/'), -1);
    ASSERT_NE(second, token);
    ASSERT_EQ(act(second, "scan", bob).status, 200);
    ASSERT_EQ(act(second, "cancel", bob).status, 200);
    pollNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->state() == ui::QrLogin::State::expired; }, 20000));
    // The cancelled code must not have called the callback; the one entry is still the first
    // sign-in.
    EXPECT_EQ(signedIn.size(), 1);
    // The panel goes first, while the client and the installed calls still exist.
    window.reset();
    ui::setAuthDeps(ui::AuthDeps{});
}

// The confirmation page with the real client of a signed-in user.
TEST_F(SignInServerTest, ConfirmationPageReportsTheScanAndConfirms)
{
    fixture.exportEnvironment();
    const QString token = amy;
    // This client acts with amy's token, so the server takes her for the user who scans and
    // confirms.
    api::BizApi biz([token] { return token; }, [] { return QString(); });
    ui::AuthDeps deps;
    deps.qrScan = [&biz](QString code) { return biz.account().qrScan(std::move(code)); };
    deps.qrConfirm = [&biz](QString code) { return biz.account().qrConfirm(std::move(code)); };
    deps.qrCancel = [&biz](QString code) { return biz.account().qrCancel(std::move(code)); };
    ui::setAuthDeps(deps);
    auto window = std::make_unique<QWidget>();
    applyTheme(window.get(), buildTheme(Brightness::Light));
    auto* lay = new QVBoxLayout(window.get());
    auto* nav = new ui::Navigator(new QWidget, window.get());
    lay->addWidget(nav);
    window->show();

    // A code the server does not know: the reason, never the confirm button.
    QPointer<ui::QrConfirmPage> unknown = new ui::QrConfirmPage(QString(48, QLatin1Char('0')));
    // Forty-eight zeros have the shape of a real token, so this is the case of a well-formed code
    // that was never issued.
    auto first = nav->push(unknown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unknown->error().isEmpty(); }, 20000));
    EXPECT_FALSE(unknown->scanned());
    nav->pop();

    const QString code = newCode();
    QPointer<ui::QrConfirmPage> page = new ui::QrConfirmPage(code);
    auto second = nav->push(page);
    // Waits for either outcome, so that a refused scan fails at once with the page's own error
    // instead of running into the time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->scanned().has_value() || !page->error().isEmpty(); }, 20000));
    ASSERT_TRUE(page->scanned()) << page->error().toStdString();
    EXPECT_EQ(page->scanned()->platform, "OSX");
    EXPECT_EQ(page->scanned()->ip, "127.0.0.1");
    // Shows that the page reported the scan to the server by itself, without any press.
    EXPECT_EQ(poll(code).value("status").toString(), "scanned");

    page->confirm();
    // The page closes after a successful confirm, and the QPointer turns null when it is deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, 20000));
    // Plays the waiting device and collects its result.
    const QJsonObject done = poll(code);
    EXPECT_EQ(done.value("status").toString(), "confirmed");
    EXPECT_EQ(done.value("userID").toString(), *fixture.server().verifyToken(amy, devserver::TokenKind::Im));
    window.reset();
    ui::setAuthDeps(ui::AuthDeps{});
}

// The contact editing page with the real client: a code proves the new
// e-mail address, and sign-in then accepts it.
TEST_F(SignInServerTest, ContactPageBindsAnEmailThatSignInThenAccepts)
{
    fixture.exportEnvironment();
    {
        // The inner block closes the file, and so flushes it, before any request that depends on
        // the setting.
        QFile config(fixture.dataDir() + "/config.json");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"({"emailCode": true})");
    }
    // The config call returns a reference from a lambda without captures, so the object needs
    // static lifetime. It is the page's view of the setting and has to agree with the file written
    // for the server above.
    static Observable<api::PublicConfig> config;
    api::PublicConfig withCode;
    withCode.emailCode = true;
    config.set(withCode);
    ui::AuthDeps deps;
    deps.config = []() -> Observable<api::PublicConfig>& { return config; };
    ui::setAuthDeps(deps);
    const QString token = amy;
    api::BizApi biz([token] { return token; }, [] { return QString(); });
    ui::ContactEditPage::Deps calls;
    calls.sendCode = [&biz](QJsonObject body) { return biz.account().sendContactCode(std::move(body)); };
    calls.change = [&biz](QJsonObject body) { return biz.account().changeContact(std::move(body)); };

    auto window = std::make_unique<QWidget>();
    applyTheme(window.get(), buildTheme(Brightness::Light));
    auto* lay = new QVBoxLayout(window.get());
    auto* nav = new ui::Navigator(new QWidget, window.get());
    lay->addWidget(nav);
    QPointer<ui::ContactEditPage> page = new ui::ContactEditPage(false, QString(), calls);
    auto pushing = nav->push(page);
    window->show();
    auto toastIs = [](const QString& text) { return ui::currentToast() && ui::currentToast()->text() == text; };

    page->findChild<QLineEdit*>(QStringLiteral("email"))->setText(QStringLiteral(" Amy@Example.com"));
    page->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("secret"));
    auto* code = page->findChild<ui::CodeField*>(QStringLiteral("code"));
    ASSERT_NE(code, nullptr);
    code->button()->click();
    // A running countdown is taken as the sign that the code was sent; the log is read straight
    // after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return code->button()->secondsLeft() > 0; }, 20000));
    QFile log(fixture.dataDir() + "/server.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Tied to the exact wording of the server's log line. The only capture is the six-digit code.
    const auto sent = QRegularExpression(R"(verification code for amy@example\.com \(contact\): (\d{6}))")
                          .match(QString::fromUtf8(log.readAll()));
    ASSERT_TRUE(sent.hasMatch());

    // A wrong code is refused with the server's words and the page stays.
    const QString right = sent.captured(1);
    // Picks a code that is sure to be wrong: "000000" normally, but "111111" if the right one
    // happens to be "000000".
    code->edit()->setText(right == "000000" ? "111111" : "000000");
    page->findChild<QPushButton*>(QStringLiteral("save"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy(); }, 20000));
    ASSERT_FALSE(page.isNull());
    EXPECT_FALSE(toastIs(t(QStringLiteral("contactEdit.changedEmail"))));

    // The same code must still work after one wrong attempt.
    code->edit()->setText(right);
    page->findChild<QPushButton*>(QStringLiteral("save"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, 20000));
    EXPECT_TRUE(toastIs(t(QStringLiteral("contactEdit.changedEmail"))));

    // Signs in with the new address and the unchanged password, which proves that the server
    // stored the change.
    const QJsonObject body{{"identifier", "amy@example.com"},
                           {"password", QString::fromLatin1(QCryptographicHash::hash("secret", QCryptographicHash::Md5).toHex())}};
    const QJsonObject login = http.request("POST", fixture.httpsBase() + "/chat-api/account/login",
                                           QJsonDocument(body).toJson(QJsonDocument::Compact))
                                  .json();
    EXPECT_EQ(login.value("errCode").toInt(), 0) << login.value("errMsg").toString().toStdString();
    window.reset();
    ui::setAuthDeps(ui::AuthDeps{});
}

} // namespace
} // namespace kesh::test
