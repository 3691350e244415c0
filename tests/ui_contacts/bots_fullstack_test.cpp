// Bots over the whole stack as a user reaches them: alice signs in through the
// real sign-in page, opens the bot square from the contacts tab, creates a bot
// (its token shown once), gives it a command and adds it to her group with
// bob, who sees the bot join.
#include "tests/ui_chat/chat_fullstack_fixture.h"
#include "tests/ui_contacts/contacts_waits.h"

#include <QJsonArray>
#include <QListView>
#include <QToolButton>

#include "src/i18n/i18n.h"
#include "src/ui/contacts/bot_pages.h"
#include "src/ui/contacts/bot_settings_page.h"
#include "src/ui/contacts/bot_square_page.h"
#include "src/ui/contacts/user_profile_page.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/home/contacts_tab.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"

namespace kesh::test {
namespace {

namespace ev = openim::events;

// Layers the contacts pages over the signed-in chat stack. Setup runs base first and pages second;
// teardown runs in the opposite order.
class BotsFullStack : public ChatFullStack {
protected:
    void SetUp() override
    {
        ChatFullStack::SetUp();
        // A fatal failure in the base setup only returns from that function, so without this check
        // the pages would be installed over a stack that never came up.
        if (HasFatalFailure())
            return;
        ui::contacts::installContactsPages();
    }
    void TearDown() override
    {
        // The call takes no fixture object, so the installed pages are shared state that would
        // carry over into the next test. They go before the base class takes its stack down.
        kesh::ui::nav::uninstallAll();
        ChatFullStack::TearDown();
    }

    template <typename W = QWidget> static W* shownChild(QWidget* in, const QString& name)
    {
        return contacts_waits::shownChild<W>(in, name);
    }
    ui::ModalDialog* shownDialog(const QString& name) { return contacts_waits::shownDialog(window, name); }
};

TEST_F(BotsFullStack, AliceCreatesABotGivesItACommandAndAddsItToHerGroup)
{
    // An ASSERT inside the helper ends only the helper; this wrapper makes a failed sign-in end
    // the test too.
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    openim::GroupInfo choir;
    choir.groupName = QStringLiteral("Choir");
    // A reply without a group id becomes an empty string, so the next line fails the test instead
    // of reading an empty optional.
    const QString gid = await(im->sdk().groupManager().createGroup(choir, {chatBob}), 30000).groupID.value_or(QString());
    ASSERT_FALSE(gid.isEmpty());
    // Bob's client has to be running before the bot is added, because the join is checked on the
    // events it receives.
    peer = &startPeer(chatBob);

    // The contacts tab's bots entry opens the square.
    auto opening = ui::push(topPage(), ui::home::contactsPage(ui::home::ContactsTab::Source::fromIm()));
    ui::home::ContactsTab* tab = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tab = topPage()->findChild<ui::home::ContactsTab*>()) != nullptr; }, 10000));
    QModelIndex entry;
    // Finds the entry by its id role, not by its position or translated title, so reordering the
    // rows does not break the test.
    for (int i = 0; i < tab->model()->rowCount(); ++i)
        if (tab->model()->index(i, 0).data(ui::home::ContactsModel::IdRole).toString() == QStringLiteral("botSquare"))
            entry = tab->model()->index(i, 0);
    ASSERT_TRUE(entry.isValid());
    // Item views take mouse input on their viewport, and visualRect is in viewport coordinates, so
    // the click goes there and not to the list itself.
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, tab->list()->visualRect(entry).center());
    auto* square = waitTop<ui::contacts::BotSquarePage>();
    ASSERT_NE(square, nullptr);

    // Create: the token once, then the settings page.
    QTest::mouseClick(shownChild<QPushButton>(square, QStringLiteral("create")), Qt::LeftButton);
    auto* form = waitTop<ui::contacts::BotCreatePage>();
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("name")), QStringLiteral("Choir helper"));
    QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("username")), QStringLiteral("choir_bot"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("createBtn")), Qt::LeftButton);
    ui::ModalDialog* token = shownDialog(QStringLiteral("botToken"));
    ASSERT_NE(token, nullptr);
    // The value is made anew for each bot, so the test can only ask that some text is shown.
    EXPECT_FALSE(token->findChild<QLabel*>(QStringLiteral("token"))->text().isEmpty());
    token->findChild<QPushButton*>(QStringLiteral("tokenDone"))->click();
    auto* settings = waitTop<ui::contacts::BotSettingsPage>();
    ASSERT_NE(settings, nullptr);
    // The page opens before its settings have loaded; the bot id is read only after they are
    // there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->settings().has_value(); }, 30000));
    const QString botID = settings->botID();

    // One command.
    QTest::mouseClick(shownChild(settings, QStringLiteral("commands")), Qt::LeftButton);
    auto* commands = waitTop<ui::contacts::BotCommandsPage>();
    ASSERT_NE(commands, nullptr);
    commands->findChild<QPushButton*>(QStringLiteral("addCommand"))->click();
    QWidget* row = commands->findChild<QWidget*>(QStringLiteral("commandRow-0"));
    ASSERT_NE(row, nullptr);
    // Typed with a slash and a capital on purpose: "/Sing" has to be stored as "sing", which the
    // check on the stored command confirms.
    QTest::keyClicks(row->findChild<QLineEdit*>(QStringLiteral("command")), QStringLiteral("/Sing"));
    QTest::keyClicks(row->findChild<QLineEdit*>(QStringLiteral("description")), QStringLiteral("Starts a song"));
    commands->findChild<QPushButton*>(QStringLiteral("save"))->click();
    // The commands page closes after saving, so the return to the settings page is the sign that
    // the stored list can be read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == settings; }, 30000));
    // Reads the bot back over HTTP as alice, not from the page, so the check covers what was
    // really saved. The body may hold the bot directly or under "data"; both forms are accepted.
    const QJsonObject stored = [&] {
        const QJsonObject e = QJsonDocument::fromJson(bizAs(chatAlice, "GET", QStringLiteral("/bots/mine/") + botID).body).object();
        return e.contains("data") ? e.value("data").toObject() : e;
    }();
    ASSERT_EQ(stored.value("commands").toArray().size(), 1);
    EXPECT_EQ(stored.value("commands").toArray().first().toObject().value("command").toString(), QStringLiteral("sing"));

    // Added to the group from the settings page; bob sees it join.
    QTest::mouseClick(shownChild(settings, QStringLiteral("addToChat")), Qt::LeftButton);
    auto* adding = waitTop<ui::contacts::BotAddToChatPage>();
    ASSERT_NE(adding, nullptr);
    // Alice made one group, so exactly one row is expected, and row 0 below must be Choir.
    ASSERT_TRUE(QTest::qWaitFor([&] { return adding->loaded() && adding->list()->rowsModel()->rows().size() == 1; }, 30000));
    QTest::mouseClick(adding->list()->viewport(), Qt::LeftButton, {},
                      adding->list()->visualRect(adding->list()->model()->index(0, 0)).center());
    ui::ModalDialog* ask = shownDialog(QStringLiteral("confirmDialog"));
    ASSERT_NE(ask, nullptr);
    // The question names the bot by its username with an @, not by its display name "Choir
    // helper".
    EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("dialogBody"))->text(),
              kesh::t(QStringLiteral("bots.addAsk"), {{QStringLiteral("bot"), QStringLiteral("@choir_bot")}, {QStringLiteral("chat"), QStringLiteral("Choir")}}));
    ask->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    // Both ids must match, so a member event about another group or another person does not end
    // the wait.
    const auto joined = peer->waitEvent(ev::GroupMemberAdded, [&](const QJsonValue& v) {
        return v.toObject().value("groupID").toString() == gid && v.toObject().value("userID").toString() == botID;
    });
    EXPECT_TRUE(joined.has_value()) << "bob sees the bot join";
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == settings; }, 30000)) << "the add page closes";
}

} // namespace
} // namespace kesh::test
