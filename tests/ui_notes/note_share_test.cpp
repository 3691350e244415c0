// Sharing a note into a chat and keeping chat messages in notes, against the
// in-process development server, through the choice sheet, the note chooser
// and the bar that opens the stored note.
#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/library/add_to_note.h"
#include "src/ui/notes/library/group_notes_page.h"
#include "src/ui/notes/library/note_links.h"
#include "src/ui/notes/library/notes_list_model.h"
#include "src/ui/notes/library/share_to_chat.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>

#include "openim/client/conversation_records.h"

using namespace kesh::api;
using kesh::t;
using kesh::test::await;
using namespace kesh::ui::notes;

namespace {

// Each test drives the real sharing and note-keeping tasks against the fixture's server, with a
// themed window and a navigator around them. The chat picker and the card sender are replaced by
// lambdas, so no chat is needed and every card handed over ends up in sent. The usual order is to
// start a task, find the sheet it opens, work that sheet, and only then await the result.
class NoteShareTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body but still run TearDown.
        // window is still null at that point, and deleting a null pointer does nothing.
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* u : {"alice", "bob"})
            fixture.server().createUser(u, u);
        window = new QWidget;
        kesh::applyTheme(window, kesh::buildTheme(kesh::Brightness::Light));
        window->resize(420, 760);
        // The tests pass page as the widget that sharing, adding and pushing start from, while nav
        // is what they ask for the page now on top.
        page = new QWidget;
        nav = new kesh::ui::Navigator(page, window);
        nav->resize(window->size());
        window->show();
    }

    void TearDown() override
    {
        // The server is a member of the fixture and is destroyed only after TearDown, so it still
        // exists while the widgets go away.
        delete window;
        kesh::ui::nav::pages().noteEditor.install({});
    }

    // Every call issues a new token for the user and keeps it in the closure, so one BizApi
    // presents the same identity for its whole life. Tests act as alice and bob side by side by
    // holding one client for each.
    BizApi apiFor(const QString& user)
    {
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        return BizApi([token] { return token; }, {});
    }

    // Sharing as user into the chat with bob (or into group g1), the sent
    // cards kept.
    ShareToChatDeps shareDeps(const QString& user, bool group = false)
    {
        ShareToChatDeps d{apiFor(user)};
        // The picker answers at once without any UI. Exactly one of groupID and userID is set, and
        // that decides which choices the sheet offers. showName is the name that the toast is
        // later expected to contain.
        d.pick = [group](QWidget*) -> QCoro::Task<std::optional<openim::ConversationInfo>> {
            openim::ConversationInfo c;
            if (group)
                c.groupID = QStringLiteral("g1");
            else
                c.userID = QStringLiteral("bob");
            c.showName = group ? QStringLiteral("Hikers") : QStringLiteral("Bob");
            co_return c;
        };
        // Sending always reports success and ignores the conversation, so the tests judge a share
        // by the cards in sent and their order.
        d.send = [this](openim::ConversationInfo, NoteCard card) -> QCoro::Task<bool> {
            sent << card;
            co_return true;
        };
        return d;
    }

    // The sheet may open only after the task has had replies from the server, so this polls for up
    // to five seconds while events run. It returns null on a timeout, which is why callers assert
    // on the result before using it. Hidden dialogs with the same name are passed over.
    static kesh::ui::ModalDialog* sheetNamed(const QString& name)
    {
        kesh::ui::ModalDialog* found = nullptr;
        (void)QTest::qWaitFor([&] {
            // findChildren leaves out the widget it is called on, so a dialog is found as a
            // descendant of some top-level widget. If several visible ones match, the last one
            // wins.
            for (QWidget* w : QApplication::topLevelWidgets())
                for (auto* d : w->findChildren<kesh::ui::ModalDialog*>(name))
                    if (d->isVisible())
                        found = d;
            return found != nullptr;
        }, 5000);
        return found;
    }

    // With no toast up this gives an empty string, so polling lambdas can compare it with the
    // expected text right away.
    static QString shownToast()
    {
        kesh::ui::ToastBubble* b = kesh::ui::currentToast();
        return b ? b->text() : QString();
    }

    // Malformed JSON raises no error here: it parses to a null document, whose object is empty,
    // and the message is then built from no fields.
    openim::Message chatMessage(const QString& json)
    {
        return openim::Message::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
    }

    kesh::test::DevServerFixture fixture;
    QList<NoteCard> sent;
    QWidget* window = nullptr;
    QWidget* page = nullptr;
    kesh::ui::Navigator* nav = nullptr;
};

TEST_F(NoteShareTest, TheOwnerChoosesWhatThePeerMayDoAndTheCardCarriesACopy)
{
    NotesClient alice = apiFor("alice").notes();
    const Note note = await(alice.createNote("Trip", R"({"ops":[{"insert":"tickets\n"}]})", {}, "tickets"));

    // The task is kept and not awaited yet, because it can't finish until somebody answers the
    // sheet. Awaiting it here would leave the clicks below unreached.
    auto sharing = shareNoteToChatWith(shareDeps("alice"), page, note.id, std::nullopt, {});
    kesh::ui::ModalDialog* sheet = sheetNamed("shareChoice");
    ASSERT_NE(sheet, nullptr);
    // Bob has no rule on a new note, so the weakest of the live choices is preselected. The second
    // round below starts from edit instead.
    EXPECT_TRUE(sheet->findChild<QRadioButton*>("share-choice-view")->isChecked());
    EXPECT_EQ(sheet->findChild<QRadioButton*>("share-choice-adminEdit"), nullptr) << "only in groups";
    auto* hint = sheet->findChild<QLabel*>("share-choice-hint");
    // Two choices are clicked in turn to see the hint follow each one. Only the last, edit, is in
    // force when the send button is pressed.
    sheet->findChild<QRadioButton*>("share-choice-snapshot")->click();
    EXPECT_EQ(hint->text(), t("noteShare.sendSnapshotHint"));
    sheet->findChild<QRadioButton*>("share-choice-edit")->click();
    EXPECT_EQ(hint->text(), t("noteShare.highestWins"));
    sheet->findChild<QPushButton*>("share-choice-send")->click();
    const std::optional<NoteAccess> saved = await(std::move(sharing));

    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->users, (QList<NoteUserRule>{{"bob", "edit"}}));
    // Reading the note with bob's own token shows that the rule reached the server and isn't just
    // part of the returned value.
    EXPECT_EQ(await(apiFor("bob").notes().note(note.id)).role, "edit");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].noteID, note.id);
    ASSERT_FALSE(sent[0].shareID.isEmpty());
    EXPECT_EQ(sent[0].title, "Trip");
    // The shareID names the copy, and bob must be able to read it under his own account.
    EXPECT_EQ(await(apiFor("bob").notes().noteShare(sent[0].shareID)).title, "Trip");
    EXPECT_TRUE(QTest::qWaitFor([] { return shownToast() == t("notes.shareSent", {{"name", "Bob"}}); }, 5000));

    // Again with the preselected choice (now edit): nothing to save, still a card with its copy.
    auto again = shareNoteToChatWith(shareDeps("alice"), page, note.id, std::nullopt, {});
    // A second sheet is opened, so the pointer has to be looked up again; the first one belongs to
    // the finished task.
    sheet = sheetNamed("shareChoice");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->findChild<QRadioButton*>("share-choice-edit")->isChecked());
    sheet->findChild<QPushButton*>("share-choice-send")->click();
    // The choice equals the stored rule, so no access comes back. An empty result therefore
    // doesn't mean that nothing was sent: dismissing the sheet gives the same, and only sent tells
    // the two apart.
    EXPECT_EQ(await(std::move(again)), std::nullopt);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_FALSE(sent[1].shareID.isEmpty());
    // Each send makes its own copy, even when the note and its rules haven't changed.
    EXPECT_NE(sent[1].shareID, sent[0].shareID);
}

TEST_F(NoteShareTest, AGroupOffersAdminEditingAndDismissingSendsNothing)
{
    NotesClient alice = apiFor("alice").notes();
    const Note note = await(alice.createNote("Route"));
    auto sharing = shareNoteToChatWith(shareDeps("alice", true), page, note.id, std::nullopt, {});
    kesh::ui::ModalDialog* sheet = sheetNamed("shareChoice");
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->findChild<QRadioButton*>("share-choice-adminEdit"), nullptr);
    // Rejecting the sheet ends the task with no result. The checks after it cover both possible
    // effects: no card went out, and the note on the server is still private.
    sheet->reject();
    EXPECT_EQ(await(std::move(sharing)), std::nullopt);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(await(alice.note(note.id)).access.isPrivate());
}

TEST_F(NoteShareTest, AnEditorSendsACardThatOnlyNamesTheNote)
{
    NotesClient alice = apiFor("alice").notes();
    const Note note = await(alice.createNote("Menu"));
    NoteAccess access;
    access.users = {{"bob", "edit"}};
    await(alice.setNoteAccess(note.id, access));

    // bob shares alice's note on: no choice sheet, no copy.
    auto sharing = shareNoteToChatWith(shareDeps("bob"), page, note.id, std::nullopt, QStringLiteral("soup, bread"));
    // No sheet is looked for, because the task must finish by itself. A sheet opened here would
    // have nobody to answer it.
    EXPECT_EQ(await(std::move(sharing)), std::nullopt);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].shareID.isEmpty());
    EXPECT_EQ(sent[0].noteID, note.id);
    // The preview is the text passed as the last argument, not something read from the note, which
    // was created without content.
    EXPECT_EQ(sent[0].preview, "soup, bread");
    // A card without a copy still writes its share field, as an empty string, instead of leaving
    // it out.
    EXPECT_EQ(sent[0].toData().contains("\"share\":\"\""), true);
    // Passing the note on must not change the rules that alice set.
    EXPECT_EQ(await(alice.note(note.id)).access, access);
}

TEST_F(NoteShareTest, ChatMessagesGoIntoANewNoteAndThenIntoAChosenOne)
{
    kesh::ui::nav::pages().noteEditor.install([](kesh::ui::nav::NoteEditorArgs args) -> QWidget* {
        auto* editor = new QLabel(args.id);
        editor->setObjectName(QStringLiteral("editorStandIn"));
        return editor;
    });
    const QString picture = fixture.httpsBase() + "/im-api/object/lake.jpg";
    // The order is deliberate and the indexes are used below. The picture comes first in the list
    // but has time 2000, while the text has time 1000, so sorting by time must put the text in
    // front. The third message has status 1 where the others have 2, and it must be left out.
    const QList<openim::Message> messages{
        chatMessage(QStringLiteral(R"({"status":2,"contentType":102,"sendID":"bob","senderNickname":"Bob","sendTime":2000,
            "pictureElem":{"sourcePicture":{"url":"%1"}}})").arg(picture)),
        chatMessage(R"({"status":2,"contentType":101,"sendID":"bob","senderNickname":"Bob","sendTime":1000,
            "textElem":{"content":"Lake day on Sunday"}})"),
        chatMessage(R"({"status":1,"contentType":101,"sendID":"bob","textElem":{"content":"still going"}})"),
    };
    NotesClient alice = apiFor("alice").notes();

    // A new note: its title from the first message in time, the picture as its thumbnail.
    auto adding = addMessagesToNoteWith(apiFor("alice"), "alice", page, messages);
    kesh::ui::ModalDialog* sheet = sheetNamed("addToNote");
    ASSERT_NE(sheet, nullptr);
    // The empty label appears only once the list of notes has been loaded. Its text differs
    // between having no notes at all, as here, and a search that finds none, as further down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->findChild<QLabel*>("add-note-empty")->isVisible(); }, 5000));
    EXPECT_EQ(sheet->findChild<QLabel*>("add-note-empty")->text(), t("notes.empty"));
    sheet->findChild<QPushButton*>("add-note-new")->click();
    ASSERT_TRUE(await(std::move(adding)));
    QList<NoteSummary> mine = await(alice.notes({}));
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine[0].title, "Lake day on Sunday");
    EXPECT_EQ(mine[0].thumb, picture);
    Note stored = await(alice.note(mine[0].id));
    // The earlier text has to stand before the picture in the stored content, although the picture
    // was passed first.
    EXPECT_LT(stored.delta.indexOf("Lake day"), stored.delta.indexOf("lake.jpg"));
    EXPECT_FALSE(stored.delta.contains("still going"));

    // The bar opens the stored note.
    QPushButton* open = nullptr;
    // The assignment inside the condition keeps the button found by the last poll, so the same
    // pointer can be clicked afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (open = window->findChild<QPushButton*>("note-added-open")) && open->isVisible(); }, 5000));
    open->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->topPage() && nav->topPage()->objectName() == "editorStandIn"; }, 5000));
    EXPECT_EQ(qobject_cast<QLabel*>(nav->topPage())->text(), mine[0].id);

    // Then into that note, chosen from the list (searching first for nothing).
    auto again = addMessagesToNoteWith(apiFor("alice"), "alice", page, {messages[1]});
    sheet = sheetNamed("addToNote");
    ASSERT_NE(sheet, nullptr);
    auto* list = sheet->findChild<QListView*>("add-note-list");
    // The row must exist before it is clicked: without it the index would be invalid and its
    // rectangle empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->model()->rowCount() == 1; }, 5000));
    QTest::keyClicks(sheet->findChild<QLineEdit*>("add-note-search"), "zzz");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->findChild<QLabel*>("add-note-empty")->isVisible(); }, 5000));
    EXPECT_EQ(sheet->findChild<QLabel*>("add-note-empty")->text(), t("notes.notFound"));
    sheet->findChild<QLineEdit*>("add-note-search")->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->model()->rowCount() == 1; }, 5000));
    // The click goes to the viewport, since that widget receives a list view's mouse events and
    // visualRect is given in its coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(await(std::move(again)));
    stored = await(alice.note(mine[0].id));
    EXPECT_EQ(stored.delta.count("Lake day on Sunday"), 2);
    EXPECT_EQ(await(alice.notes({})).size(), 1);

    // Nothing that can go into a note: no chooser, no.
    EXPECT_FALSE(await(addMessagesToNoteWith(apiFor("alice"), "alice", page, {messages[2]})));
}

TEST_F(NoteShareTest, GroupDocumentsListWhatTheGroupMaySeeAndANewOnePostsItsCard)
{
    // Membership is written straight into the server's database. Both users are put into g1 and
    // nobody into g9, which the last part of the test relies on.
    QSqlQuery q(fixture.server().db());
    for (const char* user : {"alice", "bob"}) {
        q.prepare("INSERT INTO im_group_members (group_id, user_id, role_level, join_time) VALUES ('g1', ?, 20, 0)");
        q.addBindValue(QString::fromLatin1(user));
        ASSERT_TRUE(q.exec());
    }
    NotesClient bob = apiFor("bob").notes();
    const Note plan = await(bob.createNote("Plan"));
    NoteAccess access;
    // Bob's note becomes visible to alice only through this group rule, so the one row she sees
    // first proves that the page lists by group.
    access.groups = {{"g1", "view", "view"}};
    await(bob.setNoteAccess(plan.id, access));

    QStringList opened;
    NotesDeps d{apiFor("alice")};
    d.me = QStringLiteral("alice");
    // The upper-casing marks names that came through this function: BOB in the subtitle below
    // can't be the raw id.
    d.name = [](const QString& id) { return id.toUpper(); };
    d.editor = [&opened](kesh::ui::nav::NoteEditorArgs args) -> QWidget* {
        opened << args.id;
        return new QLabel(QStringLiteral("editor"));
    };
    QList<std::pair<QString, NoteCard>> posted;
    // Posting the card is made to fail, to show that the new document is still created and opened
    // and that the failure is only reported in a toast.
    bool postOk = false;
    auto* docs = new GroupNotesPage(QStringLiteral("g1"), d, [&](QString groupID, NoteCard card) -> QCoro::Task<bool> {
        posted << std::pair{groupID, card};
        co_return postOk;
    });
    auto pushing = kesh::ui::push(page, docs);
    Q_UNUSED(pushing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return docs->list()->isVisible() && docs->model()->rowCount() == 1; }, 10000));
    // Only the first two parts of the subtitle are compared, so whatever follows them doesn't
    // matter.
    EXPECT_EQ(docs->subtitleOf(docs->model()->row(0)).section(" · ", 0, 1),
              t("noteShare.canView") + " · " + t("noteShare.ownerLine", {{"name", "BOB"}}));

    // A new document: the group may edit it, its card goes to the group, it opens.
    QTest::mouseClick(docs->newButton(), Qt::LeftButton);
    QTest::mouseClick(docs->newButton(), Qt::LeftButton); // the second tap finds it busy
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 10000));
    // Two clicks were made, yet there is one card and one opened editor, so the second click
    // started nothing.
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].first, "g1");
    EXPECT_FALSE(posted[0].second.shareID.isEmpty());
    const Note made = await(apiFor("alice").notes().note(opened[0]));
    EXPECT_EQ(posted[0].second.noteID, made.id);
    EXPECT_EQ(made.access.groups, (QList<NoteGroupRule>{{"g1", "edit", "edit"}}));
    EXPECT_EQ(made.title, t("noteCollab.untitledDoc"));
    EXPECT_TRUE(QTest::qWaitFor([] { return shownToast() == t("favorites.sendFailed"); }, 5000));
    EXPECT_TRUE(docs->busy()) << "busy until the editor closes";
    // Closing the editor is what ends the busy state. The list is then expected to go from one row
    // to two without any further action.
    ASSERT_TRUE(nav->pop());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !docs->busy() && docs->model()->rowCount() == 2; }, 10000));
    EXPECT_EQ(await(bob.groupNotes("g1")).size(), 2) << "bob sees the new document";

    // A group alice is not in: the failure in place of the list.
    auto* other = new GroupNotesPage(QStringLiteral("g9"), d, {});
    auto pushingOther = kesh::ui::push(page, other);
    Q_UNUSED(pushingOther);
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->message()->isVisible() && !other->message()->text().isEmpty(); }, 10000));
    EXPECT_FALSE(other->list()->isVisible());
}

TEST_F(NoteShareTest, LinksInANoteOpenOnlyWhatTheRulesAllow)
{
    QList<QUrl> launched;
    QStringList played;
    NoteLinkDeps deps;
    deps.launch = [&](const QUrl& u) { launched << u; };
    deps.playVideo = [&](QWidget*, QString v) { played << v; };
    const QString own = fixture.httpsBase();
    struct Case {
        QString link;
        const char* outcome; // "launch", "play" or "refuse"
    };
    // The table pairs near misses. An upper-case suffix on the own server still plays, a picture
    // there is launched, and a video on another host is launched and not played. Other schemes,
    // and a web address with no host, are refused.
    const Case cases[] = {
        {"https://example.org/page", "launch"},
        {"http://example.org/a?b=c", "launch"},
        {own + "/im-api/object/clip.MP4", "play"},
        {own + "/im-api/object/photo.jpg", "launch"},
        {"https://elsewhere.test/clip.mp4", "launch"},
        {"file:///etc/passwd", "refuse"},
        {"javascript:alert(1)", "refuse"},
        {"smb://share/x", "refuse"},
        {"https://", "refuse"},
    };
    for (const Case& c : cases) {
        // Both records are emptied before each link, because the outcome is worked out from which
        // one got an entry.
        launched.clear();
        played.clear();
        openNoteLink(page, c.link, deps);
        // Two empty records count as a refusal. A link that was both played and launched would
        // show up as play.
        const QString outcome = !played.isEmpty() ? "play" : !launched.isEmpty() ? "launch" : "refuse";
        EXPECT_EQ(outcome, QLatin1String(c.outcome)) << c.link.toStdString();
        if (outcome == QLatin1String("refuse")) {
            // The toast is read without waiting, so it has to be up by the time openNoteLink
            // returns.
            EXPECT_EQ(shownToast(), t("notes.linkRefused")) << c.link.toStdString();
        }
    }
    // A second video suffix is checked directly: the own server's link comes back unchanged, and
    // the other host gives no value.
    EXPECT_EQ(noteVideoLink(own + "/im-api/object/clip.webm"), own + "/im-api/object/clip.webm");
    EXPECT_EQ(noteVideoLink("https://elsewhere.test/clip.webm"), std::nullopt);
}

} // namespace
