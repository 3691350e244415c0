// The owner's access page, the public link section, the access log and the
// frozen copy page, against the in-process development server, through their
// widgets.
#include "src/api/http_client.h"
#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im_timer.h"
#include "src/im/notes/note_rules.h"
#include "src/notes/note_access.h"
#include "src/theme/build_theme.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/access/note_access_page.h"
#include "src/ui/notes/access/note_log_page.h"
#include "src/ui/notes/access/note_publink.h"
#include "src/ui/notes/access/note_share_page.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/library/share_to_chat.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

#include "openim/client/conversation_records.h"

using namespace kesh::api;
using kesh::t;
using kesh::test::await;
using namespace kesh::ui::notes;

namespace {

// Gives each test its own development server with three users and a shown window holding a
// Navigator. Tests act through the widgets, then read the result back through a separate client,
// so a change that only reached the screen is noticed.
class NoteAccessPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failure here skips the rest of SetUp and the test body, but TearDown still runs;
        // window is then null, which delete accepts.
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* u : {"alice", "bob", "carol"})
            fixture.server().createUser(u, u);
        window = new QWidget;
        kesh::applyTheme(window, kesh::buildTheme(kesh::Brightness::Light));
        window->resize(420, 760);
        root = new QWidget;
        nav = new kesh::ui::Navigator(root, window);
        nav->resize(window->size());
        // The helpers below count only visible widgets, so nothing would be found in a window that
        // is not shown.
        window->show();
    }

    void TearDown() override
    {
        // Deleting the window takes the navigator and its pages with it. Factories are dropped too
        // because one installed below captures this fixture and must not outlive it.
        delete window;
        kesh::ui::nav::uninstallAll();
    }

    // The token is issued once and returned for every request of the client, so all its calls are
    // made as that one user.
    BizApi apiFor(const QString& user)
    {
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        return BizApi([token] { return token; }, {});
    }

    // Real network client, faked surroundings. The pickers read pickedFriend and pickedChat when
    // they are called, so a test sets them just before the click, and nullopt means that nothing
    // was picked. Copied text lands in copied instead of the clipboard.
    NoteAccessDeps accessDeps(const QString& user)
    {
        NoteAccessDeps d{NotesDeps{apiFor(user), user}};
        d.notes.name = [](const QString& id) { return id == QLatin1String("bob") ? QStringLiteral("Bob") : id; };
        d.groupNames = [](QStringList ids) -> QCoro::Task<QHash<QString, QString>> {
            QHash<QString, QString> names;
            // Only g1 has a name; other groups are missing from the answer, which is how a test
            // gets a group that cannot be named.
            for (const QString& id : ids)
                if (id == QLatin1String("g1"))
                    names.insert(id, QStringLiteral("Hikers"));
            co_return names;
        };
        d.pickFriend = [this](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return pickedFriend; };
        d.pickChat = [this](QWidget*) -> QCoro::Task<std::optional<openim::ConversationInfo>> { co_return pickedChat; };
        d.copy = [this](const QString& text) { copied = text; };
        return d;
    }

    // Looks the child up again on every round, because a page may replace its widgets when its
    // state changes and an earlier pointer would be stale. A child that exists but stays hidden
    // counts as missing, and the result is null after 5 seconds.
    template <typename W = QWidget>
    static W* shownChild(QWidget* in, const QString& name)
    {
        W* found = nullptr;
        (void)QTest::qWaitFor([&] {
            found = in->findChild<W*>(name);
            return found && found->isVisible();
        }, 5000);
        return found && found->isVisible() ? found : nullptr;
    }

    // Searches below every top-level widget, so the caller need not know which window the dialog
    // hangs from. Hidden dialogs of the same name are passed over.
    static kesh::ui::ModalDialog* dialogNamed(const QString& name)
    {
        kesh::ui::ModalDialog* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                for (auto* d : w->findChildren<kesh::ui::ModalDialog*>(name))
                    if (d->isVisible())
                        found = d;
            return found != nullptr;
        }, 5000);
        return found;
    }

    // Chooses a sheet's entry by its object name.
    static bool chooseIn(const QString& sheet, const QString& entry)
    {
        kesh::ui::ModalDialog* d = dialogNamed(sheet);
        // A dialog that never appears and one without the entry both end in false, so callers
        // assert on the result.
        QPushButton* b = d ? d->findChild<QPushButton*>(entry) : nullptr;
        if (!b)
            return false;
        b->click();
        return true;
    }

    // setCurrentIndex alone does not send activated, which Qt keeps for a choice made by the user,
    // so the signal is sent by hand. The role must be among the box's data, or findData gives -1
    // and the box loses its selection.
    static void pickRole(QComboBox* box, const QString& role)
    {
        const int i = box->findData(role);
        box->setCurrentIndex(i);
        emit box->activated(i);
    }

    // Gives an empty text when no toast is up, so a comparison fails instead of reading a null
    // pointer.
    static QString shownToast()
    {
        kesh::ui::ToastBubble* b = kesh::ui::currentToast();
        return b ? b->text() : QString();
    }

    // Fetches the address as someone without an account: no token is sent, and the password header
    // is added only when there is one. The status alone tells the cases apart, 200 for readable,
    // 403 for a missing password and 404 for a dead address.
    static int anonymousStatus(const QString& url, const QByteArray& password = {})
    {
        HttpRequest r;
        r.method = "GET";
        r.url = QUrl(url);
        if (!password.isEmpty())
            r.headers = {{"X-Note-Password", password}};
        return await(sharedHttpClient().send(r)).status;
    }

    kesh::test::DevServerFixture fixture;
    QWidget* window = nullptr;
    QWidget* root = nullptr;
    kesh::ui::Navigator* nav = nullptr;
    std::optional<QString> pickedFriend;
    std::optional<openim::ConversationInfo> pickedChat;
    QString copied;
};

TEST_F(NoteAccessPageTest, TheOwnerAddsAPersonAndARoleForEveryoneAndSavesThemWhole)
{
    NotesClient alice = apiFor("alice").notes();
    const Note note = await(alice.createNote("Plans"));
    auto* page = new NoteAccessPage(note.id, note.access, false, accessDeps("alice"));
    // The task ends when the page closes and carries the page's result, so it is kept here and
    // awaited only after the save.
    auto pushing = nav->push(page);
    EXPECT_TRUE(shownChild<QPushButton>(page, "access-private")->property("selected").toBool());

    pickedFriend = QStringLiteral("bob");
    page->findChild<QPushButton*>("access-add")->click();
    ASSERT_TRUE(chooseIn("accessAdd", "access-add-friend"));
    auto* bobsRole = shownChild<QComboBox>(page, "access-user-role-bob");
    ASSERT_NE(bobsRole, nullptr);
    // A newly added person starts with view, the smaller of the two roles on offer.
    EXPECT_EQ(bobsRole->currentData().toString(), "view");
    EXPECT_EQ(bobsRole->count(), 2) << "a person's rule has no none entry";
    EXPECT_EQ(page->findChild<QLabel*>("access-user-name-bob")->text(), "Bob");
    EXPECT_FALSE(page->findChild<QPushButton*>("access-private")->property("selected").toBool());

    pickRole(bobsRole, "edit");
    // value(0) gives a default rule while the list is empty, so polling it is harmless at any
    // time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->working().users.value(0).role == "edit"; }, 5000));
    // Adding bob again keeps his rule; adding oneself does nothing.
    for (const char* who : {"bob", "alice"}) {
        pickedFriend = QString::fromLatin1(who);
        shownChild<QPushButton>(page, "access-add")->click();
        ASSERT_TRUE(chooseIn("accessAdd", "access-add-friend"));
        // The right outcome is that nothing changes, which cannot be waited for; the short pause
        // lets a wrong change show itself.
        QTest::qWait(50);
    }
    EXPECT_EQ(page->working().users, (QList<NoteUserRule>{{"bob", "edit"}}));
    pickRole(shownChild<QComboBox>(page, "access-everyone"), "view");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->working().everyone == "view"; }, 5000));

    // Nothing went to the server before the save button.
    EXPECT_TRUE(await(alice.note(note.id)).access.isPrivate());
    page->saveButton()->click();
    // The page hands its saved rules back as JSON. They are compared with the same expected value
    // as the server's copy, so the opener and the server must agree.
    const QVariant result = await(std::move(pushing));
    NoteAccess want;
    want.everyone = "view";
    want.users = {{"bob", "edit"}};
    EXPECT_EQ(NoteAccess::fromJson(result.toJsonObject()), want);
    EXPECT_EQ(await(alice.note(note.id)).access, want);
    EXPECT_EQ(shownToast(), t("noteShare.accessSaved"));
    // bob matches two rules, view for everyone and edit for himself, and the server gives him
    // edit.
    EXPECT_EQ(await(apiFor("bob").notes().note(note.id)).role, "edit");
}

// A save the server refuses says why and leaves the page open with its
// working copy, ready to be sent again.
TEST_F(NoteAccessPageTest, AFailedSaveSaysWhyAndKeepsTheWorkingCopy)
{
    NotesClient alice = apiFor("alice").notes();
    const Note note = await(alice.createNote("Plans"));
    auto* page = new NoteAccessPage(note.id, note.access, false, accessDeps("alice"));
    auto pushing = nav->push(page);
    pickRole(shownChild<QComboBox>(page, "access-everyone"), "view");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->working().everyone == "view"; }, 5000));

    // Deleted for good meanwhile: the server's refusal, as the page should word it.
    await(alice.deleteNote(note.id, true));
    QString refusal;
    // The same refused call is made directly and its error put through errText, so the expected
    // toast follows the server's wording instead of repeating it here. An empty text would mean
    // that the call succeeded.
    try {
        await(alice.setNoteAccess(note.id, page->working()));
    } catch (const std::exception& e) {
        refusal = kesh::ui::errText(e);
    }
    ASSERT_FALSE(refusal.isEmpty()) << "the server accepted rules for a deleted note";

    page->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownToast() == refusal; }, 10000));
    // Waited for separately, since the button may come back only after the toast is up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->saveButton()->isEnabled(); }, 5000));
    EXPECT_EQ(nav->topPage(), page) << "the page stays";
    EXPECT_EQ(page->working().everyone, "view");
    EXPECT_EQ(shownChild<QComboBox>(page, "access-everyone")->currentData().toString(), "view");

    nav->pop();
    // Leaving by pop gives an invalid value, which is how the opener tells it from a save.
    EXPECT_FALSE(await(std::move(pushing)).isValid());
}

TEST_F(NoteAccessPageTest, GroupRulesShowTheirNamesAndOptionsAndOnlyMeClearsEveryRule)
{
    NotesClient alice = apiFor("alice").notes();
    const Note created = await(alice.createNote("Trip"));
    // The rules are stored on the server first and also handed to the page, so the page starts
    // from what is really saved, with friends, groups and a person all present.
    NoteAccess rules;
    rules.friends = "view";
    rules.groups = {{"g1", "view", "view"}, {"g2", "edit", "view"}};
    rules.users = {{"bob", "view"}};
    await(alice.setNoteAccess(created.id, rules));
    auto* page = new NoteAccessPage(created.id, rules, false, accessDeps("alice"));
    auto pushing = nav->push(page);

    // Names come from the lookup; a group it cannot name says so; a rule
    // matching no option ({edit, view}) reads as edit.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* g1 = page->findChild<QPushButton*>("access-group-g1");
        return g1 && g1->text().contains("Hikers");
    }, 5000));
    // Looked up after g1 has its name, so the lookup has answered and g2 shows its lasting
    // fallback text rather than a passing one.
    auto* g2 = page->findChild<QPushButton*>("access-group-g2");
    EXPECT_TRUE(g2->text().contains(t("noteShare.aGroup")));
    EXPECT_TRUE(g2->text().contains(t("noteShare.groupEdit")));
    EXPECT_EQ(page->findChild<QComboBox*>("access-friends")->currentData().toString(), "view");

    g2->click();
    kesh::ui::ModalDialog* menu = dialogNamed("accessGroupMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->findChild<QPushButton*>("group-option-edit")->property("selected").toBool());
    menu->findChild<QPushButton*>("group-option-adminEdit")->click();
    // The choice turns {edit, view} into {view, edit} and leaves the rule in its place, still at
    // index 1 behind g1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->working().groups.value(1) == NoteGroupRule{"g2", "view", "edit"}; }, 5000));
    shownChild<QPushButton>(page, "access-group-g1")->click();
    ASSERT_TRUE(chooseIn("accessGroupMenu", "group-option-remove"));
    // With g1 gone g2 moves to index 0, so the group added next is expected at index 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->working().groups.size() == 1; }, 5000));

    // A group chat picked from the chats comes in as view, under the chat's name.
    openim::ConversationInfo climbers;
    // The groupNames fake does not know g3, so the name on its row can only come from the picked
    // chat.
    climbers.groupID = QStringLiteral("g3");
    climbers.showName = QStringLiteral("Climbers");
    pickedChat = climbers;
    shownChild<QPushButton>(page, "access-add")->click();
    ASSERT_TRUE(chooseIn("accessAdd", "access-add-chat"));
    auto* g3 = shownChild<QPushButton>(page, "access-group-g3");
    ASSERT_NE(g3, nullptr);
    EXPECT_TRUE(g3->text().contains("Climbers"));
    EXPECT_EQ(page->working().groups.value(1), (NoteGroupRule{"g3", "view", "view"}));

    shownChild<QPushButton>(page, "access-private")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->working().isPrivate(); }, 5000));
    // The rows may disappear later than the working copy is cleared, so the widget is waited for
    // on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<QWidget*>("access-user-bob") == nullptr; }, 5000));
    page->saveButton()->click();
    const QVariant result = await(std::move(pushing));
    EXPECT_TRUE(NoteAccess::fromJson(result.toJsonObject()).isPrivate());
    // The server has held friend, group and user rules since the start of the test, so finding
    // none here shows that the cleared set was really sent.
    EXPECT_TRUE(await(alice.note(created.id)).access.isPrivate());
}

TEST_F(NoteAccessPageTest, TheReShareSwitchActsAtOnceAndHidesTheLinkRows)
{
    NotesClient alice = apiFor("alice").notes();
    const Note note = await(alice.createNote("Budget"));
    auto* page = new NoteAccessPage(note.id, note.access, false, accessDeps("alice"));
    // Attached before the page is pushed, so no early signal is missed.
    QSignalSpy reported(page, &NoteAccessPage::shareOffChanged);
    auto pushing = nav->push(page);

    shownChild<QPushButton>(page, "access-copy-link")->click();
    EXPECT_EQ(copied, kesh::notes::noteLink(note.id));
    EXPECT_EQ(shownToast(), t("common.copied"));
    EXPECT_NE(page->findChild<NotePublinkSection*>(), nullptr);

    auto* allow = shownChild<QCheckBox>(page, "access-allow-share");
    // The box shows the opposite of shareOff: a new note has sharing allowed and the box checked,
    // and unchecking it reports true.
    ASSERT_TRUE(allow->isChecked());
    allow->click();
    // wait only notices a signal sent after it starts. If the signal already came during the
    // click, wait runs out and the count of 1 still lets the test pass.
    ASSERT_TRUE(reported.wait(5000) || reported.size() == 1);
    EXPECT_EQ(reported.first().first().toBool(), true);
    // The stored flag has changed although the save button was not touched; unlike the access
    // rules, this switch is not part of the working copy.
    EXPECT_TRUE(await(alice.note(note.id)).shareOff);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<QWidget*>("access-copy-link") == nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<NotePublinkSection*>() == nullptr; }, 5000));
    EXPECT_EQ(shownToast(), t("noteShare.shareOff"));

    // Leaving without saving gives nothing back; the switch stays as set.
    nav->pop();
    EXPECT_FALSE(await(std::move(pushing)).isValid());
    EXPECT_TRUE(await(alice.note(note.id)).shareOff);
}

TEST_F(NoteAccessPageTest, TheOwnerRunsThePublicLinkAndAReaderOnlySeesItsAddress)
{
    NotesClient alice = apiFor("alice").notes();
    const Note note = await(alice.createNote("Menu", R"({"ops":[{"insert":"soup\n"}]})", {}, "soup"));
    NoteAccess readers;
    // bob gets plain reading rights, needed for the reader's view of the link further down.
    readers.users = {{"bob", "view"}};
    await(alice.setNoteAccess(note.id, readers));
    auto* page = new NotePublinkPage(note.id, accessDeps("alice"));
    auto pushing = nav->push(page);
    NotePublinkSection* section = page->section();

    auto* on = shownChild<QCheckBox>(page, "publink-on");
    ASSERT_NE(on, nullptr);
    // Checked only once the switch is visible, so the link's state has loaded and the missing row
    // is not just a late one.
    EXPECT_EQ(page->findChild<QWidget*>("publink-expiry"), nullptr) << "a link that is off shows the switch only";
    on->click();
    // state() is empty until the first answer, hence the check before reading it. Each step also
    // waits for busy() to end, so the next click does not meet a request still under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->state() && section->state()->on && !section->busy(); }, 5000));
    const QString url = section->state()->url;
    ASSERT_FALSE(url.isEmpty());
    EXPECT_EQ(anonymousStatus(url), 200);
    EXPECT_TRUE(shownChild<QPushButton>(page, "publink-expiry")->text().contains(t("notePublink.never")));

    shownChild<QPushButton>(page, "publink-expiry")->click();
    ASSERT_TRUE(chooseIn("publinkExpiry", "publink-expiry-day7"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->state()->expiresAt.has_value() && !section->busy(); }, 5000));
    // Seven days are asked for and more than six demanded, which leaves room for the time spent
    // between the click and this comparison.
    EXPECT_GT(*section->state()->expiresAt, QDateTime::currentDateTime().addDays(6));
    EXPECT_TRUE(shownChild<QPushButton>(page, "publink-expiry")->text().contains(kesh::notes::publinkExpiryText(section->state()->expiresAt)));

    // The field takes digits only; three are refused and the dialog stays.
    shownChild<QPushButton>(page, "publink-password")->click();
    kesh::ui::ModalDialog* dialog = dialogNamed("publinkPassword");
    ASSERT_NE(dialog, nullptr);
    // There is no password yet, so the dialog offers nothing to remove.
    EXPECT_EQ(dialog->findChild<QPushButton*>("publink-pw-remove"), nullptr);
    auto* field = dialog->findChild<QLineEdit*>("publink-pw-field");
    QTest::keyClicks(field, "12a3");
    EXPECT_EQ(field->text(), "123");
    dialog->findChild<QPushButton*>("publink-pw-save")->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QLabel*>("publink-pw-error")->text(), t("notePublink.passwordBad"));
    // The field already holds 123; six more digits would make nine, and it stops at eight, giving
    // 12345678.
    QTest::keyClicks(field, "456789");
    EXPECT_EQ(field->text(), "12345678");
    dialog->findChild<QPushButton*>("publink-pw-save")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->state()->hasPassword && !section->busy(); }, 10000));
    // The address itself still works, so a missing password answers 403 and not 404, and the
    // header with the right digits opens it again.
    EXPECT_EQ(anonymousStatus(url), 403);
    EXPECT_EQ(anonymousStatus(url, "12345678"), 200);

    // bob may read the note: he sees the address, no control.
    auto* readerPage = new NotePublinkPage(note.id, accessDeps("bob"));
    auto readerPushing = nav->push(readerPage);
    // Waiting for the address first means the reader's page has loaded, so the missing switch
    // below is its final form.
    ASSERT_NE(shownChild<QLabel>(readerPage, "publink-url"), nullptr);
    EXPECT_EQ(readerPage->findChild<QCheckBox*>("publink-on"), nullptr);
    nav->pop();
    // Each popped page's task is awaited, so it has finished before the test goes on.
    await(std::move(readerPushing));

    // A new address: the old one stops working.
    shownChild<QPushButton>(page, "publink-regenerate")->click();
    ASSERT_TRUE(chooseIn("confirmDialog", "okButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->state()->url != url && !section->busy(); }, 5000));
    EXPECT_EQ(shownToast(), t("notePublink.regenerated"));
    // Sent with the right password, so the 404 can only mean that the old address is gone and not
    // that the password was refused.
    EXPECT_EQ(anonymousStatus(url, "12345678"), 404);
    const QString renewed = section->state()->url;

    // The password removed sends the empty text; then the link is turned off.
    shownChild<QPushButton>(page, "publink-password")->click();
    // The remove entry was absent before a password was set. Finding it now shows that the
    // password was carried over to the new address.
    ASSERT_TRUE(chooseIn("publinkPassword", "publink-pw-remove"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->state()->hasPassword && !section->busy(); }, 5000));
    EXPECT_EQ(anonymousStatus(renewed), 200);
    shownChild<QCheckBox>(page, "publink-on")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->state()->on && !section->busy(); }, 5000));
    // The password is already gone at this point, so turning the link off is what changes the
    // answer from 200 to 404.
    EXPECT_EQ(anonymousStatus(renewed), 404);
    EXPECT_EQ(page->findChild<QLabel*>("publink-url"), nullptr);
    nav->pop();
    await(std::move(pushing));
}

TEST_F(NoteAccessPageTest, TheLogPagesFiftyEntriesThenStopsAtAnEmptyPage)
{
    NotesClient alice = apiFor("alice").notes();
    const Note note = await(alice.createNote("Busy"));
    // The rows go straight into the server's table, which fills exactly one page without making
    // real visits and edits.
    QSqlQuery q(fixture.server().db());
    q.prepare(QStringLiteral("INSERT INTO biz_note_log (note_id, user_id, kind, at, n) VALUES (?, ?, ?, ?, ?)"));
    for (int i = 0; i < NoteLogPage::kPage; ++i) {
        // The values follow the order of the placeholders. Times rise by one per row, so the last
        // row, i = 49, is the newest; 49 is odd, which makes it an edit by u49 with a count of 3.
        for (const QVariant& v : {QVariant(note.id), QVariant(QStringLiteral("u%1").arg(i)), QVariant(i % 2 ? "edit" : "view"),
                                  QVariant(qint64(1700000000000) + i), QVariant(3)})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec());
    }
    auto* page = new NoteLogPage(note.id, accessDeps("alice").notes);
    auto pushing = nav->push(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading() && page->model()->entries().size() == NoteLogPage::kPage; }, 5000));
    // A full page cannot tell whether it was the last one, so the page expects more until a
    // request comes back empty.
    EXPECT_TRUE(page->more());
    ASSERT_EQ(page->model()->rowCount(), NoteLogPage::kPage + 1) << "the load-more row";
    const QModelIndex newest = page->model()->index(0);
    // The first row shown is the one written last, so the log runs from newest to oldest.
    EXPECT_EQ(newest.data(NoteLogModel::LineRole).toString(), kesh::notes::noteLogLine(page->model()->entries().first(), "u49"));
    EXPECT_TRUE(newest.data(NoteLogModel::LineRole).toString().startsWith(t("noteShare.logEditN", {{"name", "u49"}, {"n", "3"}})));

    // Scrolling near the end asks for the next page, which is empty: the
    // load-more row goes.
    QListView* list = page->list();
    // Entries take the rows 0 to kPage - 1, which puts the load-more row at index kPage.
    const QModelIndex footer = page->model()->index(NoteLogPage::kPage);
    EXPECT_EQ(footer.data(Qt::DisplayRole).toString(), t("channels.loadMore"));
    list->scrollTo(footer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->more() && !page->loading(); }, 5000));
    // The second request brought no entries, so the row count drops by exactly the load-more row.
    EXPECT_EQ(page->model()->rowCount(), NoteLogPage::kPage);
    nav->pop();
    await(std::move(pushing));

    // An empty log says so; a reader is refused the log and sees why.
    const Note quiet = await(alice.createNote("Quiet"));
    auto* empty = new NoteLogPage(quiet.id, accessDeps("alice").notes);
    auto emptyPushing = nav->push(empty);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !empty->loading() && !empty->more(); }, 5000));
    EXPECT_EQ(empty->message()->text(), t("noteShare.logEmpty"));
    nav->pop();
    await(std::move(emptyPushing));
    NoteAccess readers;
    readers.users = {{"bob", "view"}};
    // bob can read the note itself, so the refusal that follows is about the log and not about the
    // note.
    await(alice.setNoteAccess(quiet.id, readers));
    auto* refused = new NoteLogPage(quiet.id, accessDeps("bob").notes);
    auto refusedPushing = nav->push(refused);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused->loading() && !refused->error().isEmpty(); }, 5000));
    EXPECT_EQ(refused->message()->text(), refused->error());
    EXPECT_TRUE(refused->message()->isVisible());
    nav->pop();
    await(std::move(refusedPushing));
}

TEST_F(NoteAccessPageTest, ACardWithoutAccessOpensTheFrozenCopyWhichCanBeKept)
{
    NotesClient alice = apiFor("alice").notes();
    // No access rules are set, so the note stays private and bob can reach its text only through
    // the shared copy.
    const Note note = await(alice.createNote("Trip", R"({"ops":[{"insert":"tickets and maps\n"}]})", {}, "tickets and maps"));
    // withNote adds the note's id, so the card names both the note and its copy, and opening it
    // has to try one before the other.
    const NoteCard card = await(alice.shareNote(note.id)).withNote(note.id);
    NotesDeps bob{apiFor("bob"), QStringLiteral("bob")};
    kesh::ui::nav::pages().noteShare.install([bob](QString shareID) -> QWidget* { return new NoteSharePage(shareID, bob); });
    // The share id is passed along with the note id, which lets the editor find the copy once the
    // note is refused. Folder and focus are left empty.
    kesh::ui::nav::pages().noteEditor.install([this](kesh::ui::nav::NoteEditorArgs args) -> QWidget* {
        return new NoteEditorPage({args.id, {}, args.share, {}},
                                  {apiFor("bob"), QStringLiteral("bob"), kesh::im::qtTimers()});
    });

    // bob may not read the note: the editor gives way to the card's copy.
    openNoteCard(root, card);
    NoteSharePage* copy = nullptr;
    // While the editor is still on top the cast gives null, so the loop keeps waiting until the
    // copy page has taken its place and loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        copy = qobject_cast<NoteSharePage*>(nav->topPage());
        return copy && copy->loaded();
    }, 10000));
    // The root page and the copy make 2; an editor left underneath would make 3.
    EXPECT_EQ(nav->depth(), 2) << "the editor closed";
    EXPECT_EQ(copy->titleLabel()->text(), "Trip");
    EXPECT_EQ(copy->body()->toPlainText(), "tickets and maps");
    EXPECT_TRUE(copy->body()->isReadOnly());
    copy->saveMineButton()->click();
    // bob starts with no notes, so the first one to appear in his list is the saved copy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !await(bob.biz.notes().notes({})).isEmpty(); }, 5000));
    const QList<NoteSummary> mine = await(bob.biz.notes().notes({}));
    EXPECT_EQ(mine.first().title, "Trip");
    EXPECT_EQ(mine.first().owner, "bob");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownToast() == t("notes.shared.savedMine"); }, 5000));
    nav->popUntilFirst();

    // A card with only the copy opens the copy; a copy that is gone says why.
    NoteCard onlyCopy = card;
    // Without a note id there is nothing for the editor to try, so the copy page is expected
    // directly.
    onlyCopy.noteID.clear();
    openNoteCard(root, onlyCopy);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        copy = qobject_cast<NoteSharePage*>(nav->topPage());
        return copy && copy->loaded();
    }, 10000));
    nav->popUntilFirst();
    // No share has this id, so the load must end in a message; an empty one would not satisfy the
    // wait below.
    onlyCopy.shareID = QStringLiteral("s-gone");
    openNoteCard(root, onlyCopy);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        copy = qobject_cast<NoteSharePage*>(nav->topPage());
        return copy && copy->message()->isVisible() && !copy->message()->text().isEmpty();
    }, 10000));
    EXPECT_FALSE(copy->loaded());
    // With nothing loaded there is nothing to keep, so the button for saving a copy must stay out
    // of sight.
    EXPECT_FALSE(copy->saveMineButton()->isVisible());
}

// Needs neither server nor window, since both functions only turn their arguments into texts and
// flags. The last argument of shareMenuItem says that sharing is off; the entry then stays in the
// menu, disabled and with a reason below it.
TEST(NoteShareMenu, EntriesThatPassTheNoteOnAreOffWhileSharingIs)
{
    const NoteSheetEntry on = shareMenuItem("publink", "Public link", false);
    EXPECT_EQ(on.name, "menu-publink");
    EXPECT_EQ(on.word, "publink");
    EXPECT_TRUE(on.enabled);
    EXPECT_TRUE(on.subtitle.isEmpty());
    const NoteSheetEntry off = shareMenuItem("share", "Share", true);
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.subtitle, t("noteShare.shareOff"));
    EXPECT_EQ(off.subtitleName, "menu-share-off");
    // The flag tells whether the user owns the note, since the owner and other readers get
    // different explanations.
    EXPECT_EQ(shareOffTip(true), t("noteShare.shareOffOwner"));
    EXPECT_EQ(shareOffTip(false), t("noteShare.shareOffOther"));
}

} // namespace
