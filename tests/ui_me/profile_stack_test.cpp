// The profile and QR pages on the real IM stack: the username rules of the
// server, the username, nickname and avatar changes through the page, and the
// QR card's link and copied text.
#include "tests/ui_me/me_stack_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "src/api/app_config.h"
#include "src/api/biz_exception.h"
#include "src/i18n/i18n.h"
#include "src/ui/auth/qr_login.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/my_profile_page.h"
#include "src/ui/me/my_qr_page.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"
#include "src/util/share_link.h"

namespace kesh::test {
namespace {

using ui::MyProfilePage;
using ui::MyQrPage;

// Adds sign-in accounts to the stack, plus helpers that set usernames over HTTP and drive the
// page's prompts and rows as a user would.
class ProfileStack : public MeStack {
protected:
    void SetUp() override
    {
        MeStack::SetUp();
        // Usernames live with the sign-in accounts.
        QSqlQuery q(server.server().db());
        for (const QString& user : {kAlice, kBob}) {
            q.prepare("INSERT INTO accounts (user_id, email, password_hash) VALUES (?, ?, 'x')");
            q.addBindValue(user);
            q.addBindValue(user + "@demo.test");
            ASSERT_TRUE(q.exec());
        }
    }

    QJsonObject usernameOf(const QString& user)
    {
        const api::HttpResponse r = bizAs(user, "GET", "/me/username");
        EXPECT_EQ(r.status, 200);
        const QJsonObject envelope = QJsonDocument::fromJson(r.body).object();
        return envelope.contains("data") ? envelope.value("data").toObject() : envelope;
    }

    // Returns the HTTP status instead of checking it, so tests can expect refusals such as 409 as
    // well as 200.
    int putUsername(const QString& user, const QString& name)
    {
        return bizAs(user, "PUT", "/me/username", {{"username", name}}).status;
    }

    // Answers the open prompt with text.
    void answerPrompt(const QString& text)
    {
        QLineEdit* field = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            field = visiblePrompt();
            return field != nullptr;
        }, 5000));
        // Clears a prefilled value first, as typed keys would add to it. With an empty text
        // nothing is typed and the prompt is confirmed empty, which is how a username is removed.
        field->clear();
        QTest::keyClicks(field, text);
        // Closing the prompt may delete the field; the QPointer then turns null, so the wait below
        // never touches a dead object.
        QPointer<QLineEdit> open(field);
        field->window()->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        ASSERT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }, 5000));
    }

    QLineEdit* visiblePrompt() const
    {
        // Hidden fields are passed over, because a closed prompt may still be among the window's
        // children.
        for (QLineEdit* f : window->findChildren<QLineEdit*>(QStringLiteral("promptField")))
            if (f->isVisible())
                return f;
        return nullptr;
    }

    QString toastText() const { return ui::currentToast() ? ui::currentToast()->text() : QString(); }

    static void tap(ui::MeRow* row) { QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2)); }

    void writeConfig(const QJsonObject& config)
    {
        // Replaces the whole config file. The QFile destructor closes and flushes it on return, so
        // the next request can already see it.
        QFile file(QDir(server.server().dataDir()).filePath("config.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
    }
};

TEST_F(ProfileStack, ServerKeepsUsernamesUniqueAndChangesRare)
{
    EXPECT_EQ(usernameOf(kAlice).value("username").toString(), QString());
    EXPECT_TRUE(usernameOf(kAlice).value("nextChange").isNull());

    ASSERT_EQ(putUsername(kAlice, "alice_one"), 200);
    const QJsonObject after = usernameOf(kAlice);
    EXPECT_EQ(after.value("username").toString(), QStringLiteral("alice_one"));
    EXPECT_TRUE(after.value("nextChange").isString()) << "one change a day";

    // The rule of sign-up, uniqueness in any case, the interval; the same name changes nothing.
    const std::tuple<QString, QString, int> cases[] = {
        {kBob, "ALICE_ONE", 409}, {kBob, "1bob", 400},     {kBob, "bo", 400},
        {kBob, "bob bob", 400},   {kAlice, "alice_two", 409}, {kAlice, "alice_one", 200},
    };
    // None of the six cases alters a stored name: five are refused and the last repeats Alice's
    // own. That is why nextChange can be compared with its earlier value below.
    for (const auto& [user, name, status] : cases)
        EXPECT_EQ(putUsername(user, name), status) << name.toStdString();
    const api::HttpResponse refused = bizAs(kAlice, "PUT", "/me/username", {{"username", "alice_two"}});
    EXPECT_TRUE(QJsonDocument::fromJson(refused.body).object().value("error").isString());
    EXPECT_EQ(usernameOf(kAlice).value("nextChange"), after.value("nextChange")) << "the same name is no change";
    EXPECT_EQ(bizAs(kBob, "PUT", "/me/username", {{"username", 7}}).status, 400);

    // A day later the name may change again; empty removes it.
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 25LL * 3600 * 1000;
    // 25 hours ahead is just past the one-day interval. The captured value keeps the server's
    // clock standing still until setClock({}) puts it back.
    server.server().setClock([later] { return later; });
    EXPECT_EQ(putUsername(kAlice, "alice_two"), 200);
    writeConfig({{"usernameDays", 0}});
    // The clock has not moved since alice_two was set, so this removal passes only because the
    // interval is now 0 days.
    EXPECT_EQ(putUsername(kAlice, ""), 200);
    EXPECT_EQ(usernameOf(kAlice).value("username").toString(), QString());
    EXPECT_TRUE(usernameOf(kAlice).value("nextChange").isNull()) << "no interval with usernameDays 0";
    // Alice gave up alice_one when she became alice_two, so Bob may take it.
    EXPECT_EQ(putUsername(kBob, "alice_one"), 200) << "a released name is free";
    server.server().setClock({});
}

TEST_F(ProfileStack, UsernameChangedThroughThePageThenLimited)
{
    const QDateTime now = QDateTime::currentDateTime();
    MyProfilePage::Deps deps;
    // Pins the page's idea of now, so the next change can be compared exactly with now plus one
    // day.
    deps.now = [now] { return now; };
    auto* page = show(new MyProfilePage(std::move(deps)));
    EXPECT_EQ(page->usernameRow()->subtitleLabel()->text(), t(QStringLiteral("app.settingsTab.usernameUnset")));
    ASSERT_TRUE(waitUntil([&] { return page->emailRow()->value() == QLatin1String("alice@demo.test"); }, 10000));
    EXPECT_EQ(page->phoneRow()->value(), t(QStringLiteral("myProfile.unbound")));

    tap(page->usernameRow());
    answerPrompt(QStringLiteral("@alice_new"));
    ASSERT_TRUE(waitUntil([&] { return page->username() == QLatin1String("alice_new"); }, 10000));
    EXPECT_EQ(usernameOf(kAlice).value("username").toString(), QStringLiteral("alice_new")) << "sent without the @";
    EXPECT_EQ(page->usernameRow()->subtitleLabel()->text(), QStringLiteral("@alice_new"));
    EXPECT_EQ(toastText(), t(QStringLiteral("app.settingsTab.usernameSet"), {{QStringLiteral("name"), "alice_new"}}));
    ASSERT_TRUE(page->nextChange().has_value());
    EXPECT_EQ(*page->nextChange(), now.addDays(1));

    // Within the interval only the limit toast shows, no prompt.
    tap(page->usernameRow());
    EXPECT_EQ(toastText(), ui::usernameLimitedText(api::AppConfig::I().c().usernameEvery(), now.addDays(1)));
    EXPECT_EQ(visiblePrompt(), nullptr);
}

TEST_F(ProfileStack, UsernameRefusalAndRemovalReachTheUser)
{
    ASSERT_EQ(putUsername(kBob, "taken_name"), 200);
    auto* page = show(new MyProfilePage(MyProfilePage::Deps{}));
    tap(page->usernameRow());
    answerPrompt(QStringLiteral("Taken_Name"));
    // The match is case-sensitive, so the typed "Taken_Name" cannot satisfy it; the word has to
    // come from the refusal's own wording.
    ASSERT_TRUE(waitUntil([&] { return toastText().contains(QStringLiteral("taken")); }, 10000)) << toastText().toStdString();
    EXPECT_EQ(page->username(), QString()) << "nothing changes on a refusal";

    writeConfig({{"usernameDays", 0}});
    // The server reads the rewritten file, but the client holds its own copy of the config and
    // must be made to reload it.
    await(api::AppConfig::I().load(true));
    ASSERT_EQ(api::AppConfig::I().c().usernameDays, 0);
    ASSERT_EQ(putUsername(kAlice, "alice_old"), 200);
    // The name was set behind the first page's back, so a new page is opened to load it.
    auto* again = show(new MyProfilePage(MyProfilePage::Deps{}));
    ASSERT_TRUE(waitUntil([&] { return again->username() == QLatin1String("alice_old"); }, 10000));
    tap(again->usernameRow());
    answerPrompt(QString());
    ASSERT_TRUE(waitUntil([&] { return again->username().isEmpty(); }, 10000));
    EXPECT_EQ(toastText(), t(QStringLiteral("app.settingsTab.usernameDeleted")));
    EXPECT_FALSE(again->nextChange().has_value()) << "no interval with usernameDays 0";
    EXPECT_EQ(usernameOf(kAlice).value("username").toString(), QString());
    // The config object is shared by the whole process; without the reset the 0-day interval would
    // carry over into later tests.
    api::AppConfig::I().reset();
}

TEST_F(ProfileStack, NicknameAndAvatarReachTheServerAndTheHeader)
{
    QTemporaryDir pictures;
    const QString picture = pictures.filePath("face.jpg");
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "JPEG", 85));
    MyProfilePage::Deps deps;
    int picks = 0;
    // Stands in for the file dialog and counts its calls, so the test can tell that one click asks
    // for one picture.
    deps.pick = [&](QWidget*) -> QCoro::Task<std::optional<QString>> {
        ++picks;
        co_return picture;
    };
    auto* page = show(new MyProfilePage(std::move(deps)));
    // Waits for the stored nickname first, so that the later wait sees the edit and not the
    // initial load.
    ASSERT_TRUE(waitUntil([&] { return page->nicknameRow()->value() == QLatin1String("ALICE"); }, 10000));

    tap(page->nicknameRow());
    // The surrounding spaces are deliberate: both the row and the server must end up with "Alice
    // Liddell".
    answerPrompt(QStringLiteral("  Alice Liddell "));
    ASSERT_TRUE(waitUntil([&] { return page->nicknameRow()->value() == QLatin1String("Alice Liddell"); }, 10000));
    EXPECT_EQ(server.server().user(kAlice)->nickname, QStringLiteral("Alice Liddell"));

    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("setAvatar")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !server.server().user(kAlice)->faceUrl.isEmpty(); }, 15000));
    EXPECT_EQ(picks, 1);
    // The server having the picture is not enough: the client's own user info must also take over
    // the same URL.
    ASSERT_TRUE(waitUntil([&] {
        return im->selfInfo() && im->selfInfo()->faceURL.value_or(QString()) == server.server().user(kAlice)->faceUrl;
    }, 10000));
}

TEST_F(ProfileStack, QrCardLinksByUsernameOrElseById)
{
    ASSERT_EQ(putUsername(kAlice, "alice_qr"), 200);
    // The first pass finds the username and links by alice_qr. In the second the lookup throws,
    // and the page must still load, with a link built from the user id.
    for (const bool lookupFails : {false, true}) {
        QString copied;
        MyQrPage::Deps deps;
        if (lookupFails)
            deps.username = []() -> QCoro::Task<QString> {
                throw api::BizException(503, QStringLiteral("later"));
                // Never reached, but co_return makes the lambda a coroutine, so the exception
                // surfaces when the task is awaited and not at the call itself.
                co_return QString();
            };
        // Catches the text in a local variable, so the test does not depend on the system
        // clipboard.
        deps.copy = [&](const QString& text) { copied = text; };
        auto* page = show(new MyQrPage(std::move(deps)));
        ASSERT_TRUE(waitUntil([&] { return page->loaded(); }, 10000));
        const QString link = profileLink(lookupFails ? QString() : QStringLiteral("alice_qr"), kAlice);
        EXPECT_EQ(page->link(), link);
        EXPECT_EQ(page->code()->text(), link);
        EXPECT_GT(page->code()->modules(), 0);
        ASSERT_TRUE(page->copyButton()->isEnabled());
        QTest::mouseClick(page->copyButton(), Qt::LeftButton);
        EXPECT_EQ(copied, t(QStringLiteral("myQr.shareText"), {{QStringLiteral("name"), "ALICE"}}) + ' ' + link);
        EXPECT_EQ(toastText(), t(QStringLiteral("app.me.myQrPage.copied")));
        // The copy callback refers to this pass's copied, so the page must go before that variable
        // does.
        delete page;
    }
}

} // namespace
} // namespace kesh::test
