// The bot pages over the real IM stack and the development server: alice
// creates a bot from her list (the token shown once), changes it on its
// settings page, edits its commands, finds it in the square and adds it to
// a group and to a channel of hers.
#include "tests/ui_chat_page/chat_page_fixture.h"
#include "tests/ui_contacts/contacts_waits.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>

#include "src/i18n/i18n.h"
#include "src/ui/contacts/bot_pages.h"
#include "src/ui/contacts/bot_settings_page.h"
#include "src/ui/contacts/bot_square_page.h"
#include "src/ui/contacts/user_profile_page.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::test {
namespace {

// Runs each page inside one Navigator and checks it from two sides: the widgets the user would
// see, and the rows in the server's own database. Changes travel through the real stack, so nearly
// every check after a click has to wait for its result instead of reading it at once.
class BotPagesStack : public ChatPageUser {
protected:
    void SetUp() override
    {
        ChatPageUser::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the pages would be installed over a half-built fixture.
        if (HasFatalFailure())
            return;
        ui::contacts::installContactsPages();
    }
    void TearDown() override
    {
        // The pages go first, while the stack that the base class set up is still there.
        kesh::ui::nav::uninstallAll();
        ChatPageUser::TearDown();
    }

    // Puts the page at the bottom of a new navigator, where the tests fetch it back with
    // nav->page(0). A failed assertion here ends this helper, not the calling test.
    void showFirst(QWidget* page)
    {
        nav = std::make_unique<ui::Navigator>(page);
        nav->resize(480, 760);
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    }
    // Polls until the top page is a W and returns it. On timeout the last cast has left the
    // pointer null, so callers check the result before using it.
    template <typename W> W* onTop(int ms = 30000)
    {
        W* page = nullptr;
        (void)QTest::qWaitFor([&] { return (page = qobject_cast<W*>(nav->topPage())) != nullptr; }, ms);
        return page;
    }
    template <typename W = QWidget> static W* child(QWidget* in, const QString& name)
    {
        return contacts_waits::shownChild<W>(in, name);
    }
    ui::ModalDialog* dialog(const QString& name) { return contacts_waits::shownDialog(nav.get(), name); }
    // Answers the prompt with text.
    void answerPrompt(const QString& text)
    {
        ui::ModalDialog* dlg = dialog(QStringLiteral("promptDialog"));
        ASSERT_NE(dlg, nullptr);
        auto* field = dlg->findChild<QLineEdit*>(QStringLiteral("promptField"));
        field->setText(text);
        // The dialog may be hidden or deleted after the click. The QPointer turns null on
        // deletion, so the wait below can accept either outcome without touching a dead object.
        QPointer<ui::ModalDialog> closing(dlg);
        dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 5000));
    }
    // Presses OK and waits in the same way as answerPrompt until the dialog is hidden or gone, so
    // that the next step does not meet it still open.
    void confirmDialog()
    {
        ui::ModalDialog* dlg = dialog(QStringLiteral("confirmDialog"));
        ASSERT_NE(dlg, nullptr);
        QPointer<ui::ModalDialog> closing(dlg);
        dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 5000));
    }
    static bool toasted(const QString& text, int ms = 10000) { return contacts_waits::toastShown(text, ms); }

    // A bot of alice's made over the business API; its id.
    QString aliceBot(const QString& name, const QString& username)
    {
        const api::HttpResponse r = bizAs(kStackAlice, "POST", QStringLiteral("/bots/mine"),
                                          QJsonObject{{"name", name}, {"username", username}});
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        const QJsonObject reply = QJsonDocument::fromJson(r.body).object();
        // Accepts the reply with or without its envelope: {"data":{"bot":{"id":"x"}}} and
        // {"bot":{"id":"x"}} both give x. If a part is missing, the result is an empty id.
        return (reply.contains("data") ? reply.value("data").toObject() : reply).value("bot").toObject().value("id").toString();
    }
    // Reads one column of a bot straight from the database. The column name is pasted into the
    // statement because a placeholder cannot stand for a name, so pass literals only. A failed
    // query or an unknown id gives an invalid QVariant, which reads as 0 or as empty text.
    QVariant botColumn(const QString& id, const char* column)
    {
        QSqlQuery q(server.server().db());
        q.prepare(QStringLiteral("SELECT %1 FROM biz_bots WHERE id = ?").arg(QLatin1String(column)));
        q.addBindValue(id);
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }
    // A failed query gives -1, which cannot be mistaken for a real count such as 0.
    int alicesBots()
    {
        QSqlQuery q(server.server().db());
        q.prepare(QStringLiteral("SELECT count(*) FROM biz_bots WHERE owner = ?"));
        q.addBindValue(kStackAlice);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }
    // Looks the row up anew on each call, so a polling check holds no pointer to a row the page
    // may have replaced. A missing row or label gives a marker text such as "<no row
    // field-about>", which makes a failed comparison explain itself.
    static QString rowValue(QWidget* page, const QString& row)
    {
        auto* r = page->findChild<QWidget*>(row);
        auto* value = r ? r->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
        return value ? value->text() : QStringLiteral("<no row %1>").arg(row);
    }
};

TEST_F(BotPagesStack, ACreatedBotShowsItsTokenOnceAndItsSettingsTakeTheFormsPlace)
{
    showFirst(new ui::contacts::MyBotsPage);
    auto* list = qobject_cast<ui::contacts::MyBotsPage*>(nav->page(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->loaded(); }, 30000));
    EXPECT_EQ(child<QLabel>(list, QStringLiteral("emptyText"))->text(), kesh::t(QStringLiteral("bots.mineEmpty")));
    QTest::mouseClick(child<QPushButton>(list, QStringLiteral("createEmpty")), Qt::LeftButton);

    auto* form = onTop<ui::contacts::BotCreatePage>();
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("name")), QStringLiteral("Choir helper"));
    // The spaces around the name are typed on purpose; the database check below expects them to be
    // gone.
    QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("username")), QStringLiteral("  choir_bot "));
    // Two quick presses make one bot.
    auto* create = form->findChild<QPushButton*>(QStringLiteral("createBtn"));
    // The test does not return to the event loop between the two clicks, so the second one comes
    // before the first could be answered there.
    create->click();
    create->click();

    ui::ModalDialog* tokenDialog = dialog(QStringLiteral("botToken"));
    ASSERT_NE(tokenDialog, nullptr);
    // Counted once the token dialog is up, when the first request has been answered.
    EXPECT_EQ(alicesBots(), 1);
    const QString token = tokenDialog->findChild<QLabel*>(QStringLiteral("token"))->text();
    // Fetches the id for the later page checks, and the username and digest to compare with what
    // was typed and shown.
    QSqlQuery q(server.server().db());
    q.prepare(QStringLiteral("SELECT id, username, token_digest FROM biz_bots WHERE owner = ?"));
    q.addBindValue(kStackAlice);
    ASSERT_TRUE(q.exec() && q.next());
    const QString botID = q.value(0).toString();
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("choir_bot")) << "the username is sent trimmed";
    // The dialog shows the very token whose digest the server keeps.
    EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex()),
              q.value(2).toString());
    // Escape does not close it; copying keeps it open.
    QTest::keyClick(tokenDialog, Qt::Key_Escape);
    tokenDialog->findChild<QPushButton*>(QStringLiteral("copyToken"))->click();
    EXPECT_TRUE(toasted(kesh::t(QStringLiteral("common.copied"))));
    EXPECT_TRUE(tokenDialog->isVisible());
    EXPECT_EQ(QApplication::clipboard()->text(), token);
    tokenDialog->findChild<QPushButton*>(QStringLiteral("tokenDone"))->click();

    // The settings page stands where the form was: back leads to the list.
    auto* settings = onTop<ui::contacts::BotSettingsPage>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->botID(), botID);
    // The list and the settings page make 2. Had the settings page been pushed on top of the form,
    // the depth would be 3.
    EXPECT_EQ(nav->depth(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->loaded(); }, 30000));
    EXPECT_EQ(child<QLabel>(settings, QStringLiteral("username"))->text(), QStringLiteral("@choir_bot"));
    nav->pop();
    QWidget* row = child(list, QStringLiteral("bot-") + botID);
    ASSERT_NE(row, nullptr) << "the list reloads once the pages it opened are gone";
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("subtitle"))->text(), QStringLiteral("@choir_bot"));
    // Nothing in this test made the bot public, so the list marks it as hidden.
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("state"))->text(), kesh::t(QStringLiteral("botSquare.hidden")));
}

TEST_F(BotPagesStack, SettingsSendEachChangeAndShowTheServersAnswer)
{
    // The bot is made over the API, so this test depends on neither the create form nor the token
    // dialog.
    const QString id = aliceBot(QStringLiteral("Helper"), QStringLiteral("helper_bot"));
    showFirst(new ui::contacts::BotSettingsPage(id));
    auto* page = qobject_cast<ui::contacts::BotSettingsPage*>(nav->page(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded() && page->settings(); }, 30000));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("stopped")), nullptr);

    // Each switch shows the inverse of its field where the field says "not".
    struct SwitchCase {
        const char* row;
        bool shownBefore;
        const char* column;
        int stored;
    };
    // For "privacy" the switch starts on, the click turns it off and all_messages becomes 1, so
    // shown and stored values run opposite ways. For "public" the switch starts off, the click
    // turns it on and public becomes 1, so they run the same way.
    for (const SwitchCase& c : {SwitchCase{"privacy", true, "all_messages", 1}, SwitchCase{"allowGroups", true, "no_groups", 1},
                                SwitchCase{"public", false, "public", 1}}) {
        SCOPED_TRACE(c.row);
        auto* box = child(page, QLatin1String(c.row))->findChild<QCheckBox*>(QStringLiteral("switch"));
        EXPECT_EQ(box->isChecked(), c.shownBefore);
        box->click();
        // Waits for the server first and for the page second, so a failure tells whether the
        // change was not stored or not shown.
        ASSERT_TRUE(QTest::qWaitFor([&] { return botColumn(id, c.column).toInt() == c.stored; }, 30000));
        // The row is found again in each poll instead of reusing box, so the check still works if
        // the page rebuilds its rows from the answer.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            auto* r = page->findChild<QWidget*>(QLatin1String(c.row));
            return r && r->findChild<QCheckBox*>(QStringLiteral("switch"))->isChecked() == !c.shownBefore;
        }, 30000));
    }
    // This follows from the last switch of the loop, which made the bot public.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowValue(page, QStringLiteral("squareState")) == kesh::t(QStringLiteral("botSquare.listed")); }, 30000));

    // Texts: about set, then cleared (shown as not set); a cleared name sends nothing.
    QTest::mouseClick(child(page, QStringLiteral("field-about")), Qt::LeftButton);
    // Typed with spaces on both sides; the database and the row must both hold the trimmed text.
    answerPrompt(QStringLiteral("  Sings along  "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return botColumn(id, "about").toString() == QStringLiteral("Sings along"); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowValue(page, QStringLiteral("field-about")) == QStringLiteral("Sings along"); }, 30000));
    QTest::mouseClick(child(page, QStringLiteral("field-about")), Qt::LeftButton);
    answerPrompt(QString());
    // An empty answer is a real change for this field, unlike for the name below: the stored text
    // is cleared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return botColumn(id, "about").toString().isEmpty(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowValue(page, QStringLiteral("field-about")) == kesh::t(QStringLiteral("userProfile.notSet")); }, 30000));
    QTest::mouseClick(child(page, QStringLiteral("field-name")), Qt::LeftButton);
    // An ignored name leaves nothing to wait for. The description is therefore changed right after
    // it, and once that has reached the database the name is checked to be still "Helper".
    answerPrompt(QStringLiteral("   "));
    QTest::mouseClick(child(page, QStringLiteral("field-description")), Qt::LeftButton);
    answerPrompt(QStringLiteral("Done last"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return botColumn(id, "description").toString() == QStringLiteral("Done last"); }, 30000));
    EXPECT_EQ(botColumn(id, "name").toString(), QStringLiteral("Helper"));
    EXPECT_EQ(rowValue(page, QStringLiteral("field-name")), QStringLiteral("Helper"));

    // The picture sheet offers the default picture only when there is a picture.
    QTest::mouseClick(child(page, QStringLiteral("face")), Qt::LeftButton);
    ui::ModalDialog* sheet = dialog(QStringLiteral("botFaceSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->findChild<QPushButton*>(QStringLiteral("changeFace")), nullptr);
    EXPECT_EQ(sheet->findChild<QPushButton*>(QStringLiteral("defaultFace")), nullptr);
    sheet->reject();
    // The server takes a web address or nothing as the face.
    EXPECT_EQ(bizAs(kStackAlice, "PUT", QStringLiteral("/bots/mine/") + id, QJsonObject{{"face", "file:///etc/passwd"}}).status, 400);
    EXPECT_EQ(bizAs(kStackAlice, "PUT", QStringLiteral("/bots/mine/") + id, QJsonObject{{"face", "https://x.test/f.jpg"}}).status, 200);
    EXPECT_EQ(botColumn(id, "face").toString(), QStringLiteral("https://x.test/f.jpg"));

    // A server refusal is toasted and the page keeps what it showed.
    QSqlQuery gone(server.server().db());
    // Giving the bot another owner behind the page's back makes alice's next change one that the
    // server must refuse.
    gone.prepare(QStringLiteral("UPDATE biz_bots SET owner = 'someone' WHERE id = ?"));
    gone.addBindValue(id);
    ASSERT_TRUE(gone.exec());
    auto* box = child(page, QStringLiteral("public"))->findChild<QCheckBox*>(QStringLiteral("switch"));
    // The switch was left on by the loop above, so this click turns it off. The wait then looks
    // for it to be on again, which shows that the refused change was undone.
    box->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* r = page->findChild<QWidget*>(QStringLiteral("public"));
        return r && r->findChild<QCheckBox*>(QStringLiteral("switch"))->isChecked();
    }, 30000)) << "the switch springs back";
}

TEST_F(BotPagesStack, CommandsAreCheckedBeforeSavingAndSavedInTheirOrder)
{
    const QString id = aliceBot(QStringLiteral("Helper"), QStringLiteral("helper_bot"));
    showFirst(new ui::contacts::BotSettingsPage(id));
    auto* page = qobject_cast<ui::contacts::BotSettingsPage*>(nav->page(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded() && page->settings(); }, 30000));
    QTest::mouseClick(child(page, QStringLiteral("commands")), Qt::LeftButton);
    auto* commands = onTop<ui::contacts::BotCommandsPage>();
    ASSERT_NE(commands, nullptr);
    // Fills a row by its current position: the row is found by name on each call, so after a move
    // the index means whichever row now stands there. Both fields are cleared first because
    // keyClicks adds to the text already present. The page is captured by reference, so the helper
    // also works on the page opened later in this test.
    auto type = [&](int row, const QString& command, const QString& description) {
        QWidget* box = commands->findChild<QWidget*>(QStringLiteral("commandRow-%1").arg(row));
        auto* c = box->findChild<QLineEdit*>(QStringLiteral("command"));
        auto* d = box->findChild<QLineEdit*>(QStringLiteral("description"));
        c->clear();
        d->clear();
        QTest::keyClicks(c, command);
        QTest::keyClicks(d, description);
    };
    auto* add = commands->findChild<QPushButton*>(QStringLiteral("addCommand"));
    for (int i = 0; i < 3; ++i)
        add->click();
    ASSERT_EQ(commands->rowCount(), 3);
    // Of three rows the first has nowhere to go up and the last nowhere to go down.
    EXPECT_FALSE(commands->findChild<QWidget*>(QStringLiteral("commandRow-0"))->findChild<QToolButton*>(QStringLiteral("moveUp"))->isEnabled());
    EXPECT_FALSE(commands->findChild<QWidget*>(QStringLiteral("commandRow-2"))->findChild<QToolButton*>(QStringLiteral("moveDown"))->isEnabled());

    // Each bad page is refused with its toast and nothing is sent.
    struct BadCase {
        // Command and description of the first two rows; the third row is left blank in each case.
        QString c0, d0, c1, d1;
        const char* key;
        // The command as the toast names it, which can differ from what was typed: "/HELP" is
        // reported as "help".
        QString cmd;
    };
    // The cases are a command without description, a description without command, the same command
    // twice, and a character that is not accepted. In the third, "help" and "/HELP" count as
    // equal, so the slash and the letter case are dropped before the comparison.
    const BadCase bad[] = {
        {"help", "", "", "", "bots.commandNoDesc", "help"},
        {"", "only a description", "", "", "bots.commandBad", ""},
        {"help", "one", "/HELP", "two", "bots.commandDup", "help"},
        {"no-dash", "x", "", "", "bots.commandBad", "no-dash"},
    };
    for (const BadCase& c : bad) {
        SCOPED_TRACE(c.key);
        // Both rows are rewritten for each case, so nothing from the case before can cause the
        // refusal.
        type(0, c.c0, c.d0);
        type(1, c.c1, c.d1);
        type(2, {}, {});
        commands->findChild<QPushButton*>(QStringLiteral("save"))->click();
        EXPECT_TRUE(toasted(kesh::t(QLatin1String(c.key), {{QStringLiteral("cmd"), c.cmd}})));
        EXPECT_EQ(nav->topPage(), commands);
    }
    // Checked once after the loop: the list is still as empty as when the bot was made, so none of
    // the refused pages was stored.
    EXPECT_EQ(botColumn(id, "commands").toString(), QStringLiteral("[]"));

    // /Start is saved as start; the empty row is dropped; moving keeps each row's inputs.
    type(0, QStringLiteral("help"), QStringLiteral("What I do"));
    type(1, QStringLiteral("/Start"), QStringLiteral("Say hello"));
    type(2, {}, {});
    // Before the move the rows are help, /Start and an empty one; afterwards /Start comes first.
    // The saved order must follow the screen, not the order of typing.
    commands->findChild<QWidget*>(QStringLiteral("commandRow-1"))->findChild<QToolButton*>(QStringLiteral("moveUp"))->click();
    // The field still shows the text as typed; the plain form "start" is what the saved list holds
    // further down.
    EXPECT_EQ(commands->findChild<QWidget*>(QStringLiteral("commandRow-0"))->findChild<QLineEdit*>(QStringLiteral("command"))->text(),
              QStringLiteral("/Start"));
    commands->findChild<QPushButton*>(QStringLiteral("save"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->topPage() == page; }, 30000)) << "the page closes once saved";
    const QJsonArray saved = QJsonDocument::fromJson(botColumn(id, "commands").toString().toUtf8()).array();
    // Three rows were on the page and two are stored, as the blank one is left out.
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(0).toObject().value("command").toString(), QStringLiteral("start"));
    EXPECT_EQ(saved.at(1).toObject().value("command").toString(), QStringLiteral("help"));
    // Compares just the beginning, so the row may show more text after the count of 2.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return rowValue(page, QStringLiteral("commands")).startsWith(kesh::t(QStringLiteral("bots.commandCount"), {{QStringLiteral("n"), QStringLiteral("2")}}));
    }, 10000));

    // A page of only empty rows clears the list.
    QTest::mouseClick(child(page, QStringLiteral("commands")), Qt::LeftButton);
    // This is a newly opened page, so the pointer has to be replaced. It starts with the two saved
    // rows, without the blank one that was dropped.
    commands = onTop<ui::contacts::BotCommandsPage>();
    ASSERT_NE(commands, nullptr);
    ASSERT_EQ(commands->rowCount(), 2);
    type(0, {}, {});
    type(1, {}, {});
    commands->findChild<QPushButton*>(QStringLiteral("save"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return botColumn(id, "commands").toString() == QStringLiteral("[]"); }, 30000));
}

TEST_F(BotPagesStack, TheSquareListsPublicBotsAndMineAndAddsABotToAGroupOrAnOwnChannel)
{
    const QString id = aliceBot(QStringLiteral("Choir helper"), QStringLiteral("choir_bot"));
    // Made public before the square opens, so its first load already includes the bot.
    ASSERT_EQ(bizAs(kStackAlice, "PUT", QStringLiteral("/bots/mine/") + id, QJsonObject{{"public", true}}).status, 200);
    showFirst(new ui::contacts::BotSquarePage);
    auto* square = qobject_cast<ui::contacts::BotSquarePage*>(nav->page(0));
    // Waits for loading to end and for alice's own bots to be there, since both lists are read
    // below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !square->loading() && !square->mine().isEmpty(); }, 30000));
    EXPECT_NE(child(square, QStringLiteral("father")), nullptr);
    // The same bot appears twice under different names: "bot-" plus its id among alice's own bots,
    // and "square-" plus its id among the public ones.
    QWidget* mine = child(square, QStringLiteral("bot-") + id);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->findChild<QLabel*>(QStringLiteral("state"))->text(), kesh::t(QStringLiteral("botSquare.listed")));
    QWidget* listed = child(square, QStringLiteral("square-") + id);
    ASSERT_NE(listed, nullptr);
    // No about text: the second line is the username.
    EXPECT_EQ(listed->findChild<QLabel*>(QStringLiteral("subtitle"))->text(), QStringLiteral("@choir_bot"));
    EXPECT_EQ(listed->findChild<QLabel*>(QStringLiteral("featured")), nullptr);
    // This bot is not made by the test; it gives the featured label a case to appear in, next to
    // alice's bot that has none.
    QWidget* demo = child(square, QStringLiteral("square-demobot"));
    ASSERT_NE(demo, nullptr);
    EXPECT_NE(demo->findChild<QLabel*>(QStringLiteral("featured")), nullptr);
    // The server's documentation text is no web address: no button.
    EXPECT_EQ(square->findChild<QPushButton*>(QStringLiteral("docs")), nullptr);

    // A search runs on submit only.
    auto* search = square->findChild<QLineEdit*>(QStringLiteral("search"));
    QTest::keyClicks(search, QStringLiteral("  nothing like it "));
    // The typed text matches no bot, yet the row is still present because Return has not been
    // pressed.
    EXPECT_NE(square->findChild<QWidget*>(QStringLiteral("square-") + id), nullptr);
    QTest::keyClick(search, Qt::Key_Return);
    QLabel* empty = child<QLabel>(square, QStringLiteral("empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), kesh::t(QStringLiteral("botSquare.empty")));
    EXPECT_EQ(search->text(), QStringLiteral("  nothing like it ")) << "the field keeps its text";

    // From my bot's settings, add it to a group; a channel alice merely joined is not offered.
    openim::GroupInfo choir;
    // Alice creates both chats with Bob as a member. If a creation fails, its id is an empty
    // string.
    choir.groupName = QStringLiteral("Choir");
    const QString gid = await(im->sdk().groupManager().createGroup(choir, {kStackBob}), 30000).groupID.value_or(QString());
    openim::GroupInfo news;
    news.groupName = QStringLiteral("Choir news");
    const QString cid = await(im->sdk().groupManager().createGroup(news, {kStackBob}), 30000).groupID.value_or(QString());
    // Turns the second group into a channel before the adding page is opened, so that page loads
    // one chat of each kind.
    ASSERT_EQ(bizAs(kStackAlice, "POST", QStringLiteral("/channels/") + cid + QStringLiteral("/convert"), {}).status, 200);
    // The search still shows no match, but alice's own bots stay on the page and can be opened.
    QTest::mouseClick(child(square, QStringLiteral("bot-") + id), Qt::LeftButton);
    auto* settings = onTop<ui::contacts::BotSettingsPage>();
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(child(settings, QStringLiteral("addToChat")), Qt::LeftButton);
    auto* adding = onTop<ui::contacts::BotAddToChatPage>();
    ASSERT_NE(adding, nullptr);
    // The two rows are the group and the channel made above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return adding->loaded() && adding->list()->rowsModel()->rows().size() == 2; }, 30000))
        << adding->list()->rowsModel()->rows().size();
    // The filter ignores outer spaces and letter case: "  CHOIR N " finds "Choir news" but not
    // "Choir", which leaves one row.
    QTest::keyClicks(adding->findChild<QLineEdit*>(QStringLiteral("filter")), QStringLiteral("  CHOIR N "));
    ASSERT_EQ(adding->list()->rowsModel()->rows().size(), 1);
    EXPECT_EQ(adding->list()->rowsModel()->rows().first().subtitle, kesh::t(QStringLiteral("bots.channelTag")));
    adding->findChild<QLineEdit*>(QStringLiteral("filter"))->clear();
    const auto& rows = adding->list()->rowsModel()->rows();
    // The order of the two chats is not assumed: if the first row is not the group, the group must
    // be at index 1.
    const int groupRow = rows.at(0).id == gid ? 0 : 1;
    EXPECT_EQ(rows.at(groupRow).subtitle, kesh::t(QStringLiteral("bots.groupTag")));
    // Clicks inside the list's viewport at the middle of the row, because the entries of an item
    // view are not widgets that could be clicked themselves.
    QTest::mouseClick(adding->list()->viewport(), Qt::LeftButton, {},
                      adding->list()->visualRect(adding->list()->model()->index(groupRow, 0)).center());
    confirmDialog();
    EXPECT_TRUE(toasted(kesh::t(QStringLiteral("bots.added")), 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->topPage() == settings; }, 30000)) << "the page closes once added";
    // Asks the server's member table whether the bot belongs to the given chat.
    const auto member = [&](const QString& group) {
        QSqlQuery q(server.server().db());
        q.prepare(QStringLiteral("SELECT 1 FROM im_group_members WHERE group_id = ? AND user_id = ?"));
        q.addBindValue(group);
        q.addBindValue(id);
        return q.exec() && q.next();
    };
    EXPECT_TRUE(member(gid));
    // The channel was offered too, so this shows that the bot joined just the chat that was
    // picked.
    EXPECT_FALSE(member(cid));
}

} // namespace
} // namespace kesh::test
