// The notebook against the in-process development server, driven through its
// widgets: filters, the new-note button and the editor, menus, trash, folders.
#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/library/notebook_page.h"
#include "src/ui/notes/library/notes_list_model.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using namespace kesh::api;
using kesh::t;
using kesh::test::await;
using namespace kesh::ui::notes;

namespace {

// Each test gets its own server with alice and bob on it. The tests put notes there through the
// clients first, then call open() and work the widgets, and check the outcome in the list or by
// asking the server again.
class NotebookTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests need not check the
        // server again.
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* u : {"alice", "bob"})
            fixture.server().createUser(u, u);
        alice = apiFor("alice").notes();
    }

    // Runs before the members are destroyed. The page holds a pointer to peopleTick and callbacks
    // that capture this, so it must go while they are still alive. The navigator goes with the
    // window as its child. If open() was never called, window is null and the delete does nothing.
    void TearDown() override { delete window; }

    BizApi apiFor(const QString& user)
    {
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        // The token is captured by value, so the returned client does not depend on this
        // function's local variable.
        return BizApi([token] { return token; }, {});
    }

    // The notebook of alice in a window, on a navigator as the application has it.
    void open()
    {
        NotesDeps d{apiFor("alice")};
        d.me = QStringLiteral("alice");
        // Names are the identifiers in capitals, so "BOB" in a widget shows that the name came
        // through this callback.
        d.name = [](const QString& id) { return id.toUpper(); };
        // Keeps every identifier the page asks for, so a test can check whose names were wanted
        // and whose were not.
        d.ensurePeople = [this](QSet<QString> ids) { asked += ids; };
        d.peopleTick = &peopleTick;
        // Builds the page for a note when the notebook opens one. The folder passed on here is how
        // a new note can end up in the folder being shown.
        d.editor = [this](kesh::ui::nav::NoteEditorArgs args) -> QWidget* {
            return new NoteEditorPage({args.id, args.folder, {}, {}},
                                      {apiFor("alice"), QStringLiteral("alice"), kesh::im::qtTimers()});
        };
        window = new QWidget;
        kesh::applyTheme(window, kesh::buildTheme(kesh::Brightness::Light));
        window->resize(420, 760);
        page = new NotebookPage(d);
        nav = new kesh::ui::Navigator(page, window);
        // The navigator is in no layout, so it has to be given the window's size by hand; rows and
        // buttons need real positions for the mouse clicks.
        nav->resize(window->size());
        window->show();
    }

    // Index 0 is the list of the person's own notes and index 1 the shared one, which is null
    // until its tab has been shown.
    NotesListView* mine() const { return page->list(0); }

    // Titles in row order, top first, so comparing them checks the sorting as well.
    static QStringList titles(const NotesListView* list)
    {
        QStringList out;
        for (const NoteSummary& n : list->model()->rows())
            out << n.title;
        return out;
    }

    // Waits until the list has loaded exactly these titles (newest first).
    static bool lists(const NotesListView* list, const QStringList& want)
    {
        // Both conditions must hold in the same look, so rows left from before a reload do not
        // count while it runs. If the wanted titles are the same before and after a step, this can
        // succeed too early, and the test needs another condition.
        return QTest::qWaitFor([&] { return !list->loading() && titles(list) == want; }, 10000);
    }

    // Waits for a child widget with this object name to exist and be visible. After a timeout it
    // returns what the last look found, either null or a widget that is still hidden, so a test
    // that cares about visibility checks it again.
    template <typename W = QPushButton>
    static W* named(const QWidget* in, const QString& name)
    {
        W* w = nullptr;
        (void)QTest::qWaitFor([&] { return (w = in->findChild<W*>(name)) != nullptr && w->isVisible(); }, 5000);
        return w;
    }

    // A dialog may be a window of its own or lie inside another one. findChildren() leaves out the
    // widget it is called on, hence the separate check of the top-level widget itself.
    static kesh::ui::ModalDialog* dialog(const QString& name)
    {
        kesh::ui::ModalDialog* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<kesh::ui::ModalDialog*>(w); d && d->objectName() == name && d->isVisible())
                    found = d;
                for (auto* d : w->findChildren<kesh::ui::ModalDialog*>(name))
                    if (d->isVisible())
                        found = d;
            }
            return found != nullptr;
        }, 5000);
        return found;
    }

    // Chooses a button of a visible dialog or sheet.
    static void choose(const QString& dialogName, const QString& button)
    {
        kesh::ui::ModalDialog* d = dialog(dialogName);
        ASSERT_NE(d, nullptr) << dialogName.toStdString();
        auto* b = d->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        // click() on a disabled button does nothing, and the test would only fail later, at some
        // wait. This names the button at once.
        ASSERT_TRUE(b->isEnabled()) << button.toStdString();
        b->click();
    }

    static void answerPrompt(const QString& text)
    {
        kesh::ui::ModalDialog* d = dialog("promptDialog");
        ASSERT_NE(d, nullptr);
        auto* field = d->findChild<QLineEdit*>("promptField");
        // Typing then replaces whatever the field already holds; otherwise a new name could be
        // added to the old one.
        field->selectAll();
        QTest::keyClicks(field, text);
        d->findChild<QPushButton*>("okButton")->click();
    }

    // Gives a point in the viewport's coordinates, worked out from the rows as they are now. The
    // title must be listed, and the list should have settled first, or the point may belong to
    // another row by the time it is clicked.
    static QPoint rowCenter(const NotesListView* list, const QString& title)
    {
        const int row = int(titles(list).indexOf(title));
        return list->list()->visualRect(list->model()->index(row)).center();
    }

    static void tapRow(NotesListView* list, const QString& title)
    {
        // Item views take their mouse events on the viewport, so the click goes there and not to
        // the list widget.
        QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {}, rowCenter(list, title));
    }

    static void secondaryClick(QWidget* w, QPoint at)
    {
        // The menu event is sent directly, with the position both in the widget and on the screen,
        // so it works for a row in a viewport and for a folder chip alike.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &menu);
    }

    // Asks the server, not the list, so it shows what was stored.
    static QString folderOf(NotesClient& notes, const QString& id) { return await(notes.note(id)).folder; }

    // Declared first and so destroyed last, after the client below.
    kesh::test::DevServerFixture fixture;
    // Has no token source until SetUp assigns the real client, so it must not be used before that.
    NotesClient alice{BizApi({}, {})};
    kesh::Observable<int> peopleTick;
    QSet<QString> asked;
    QWidget* window = nullptr;
    NotebookPage* page = nullptr;
    kesh::ui::Navigator* nav = nullptr;
};

TEST_F(NotebookTest, FoldersTagsAndSearchFilterTheOwnListAndTheSharedTabNamesItsPeople)
{
    const NoteFolder work = await(alice.addNoteFolder("Work"));
    // "Plan" has a folder and a tag and "Loose" has neither, so every filter below tells the two
    // apart.
    await(alice.createNote("Plan", QString::fromLatin1(kEmptyNoteDelta), work.id, {}, {}, QStringList{"trip"}));
    await(alice.createNote("Loose"));
    NotesClient bob = apiFor("bob").notes();
    const Note bobs = await(bob.createNote("Bob's list"));
    NoteAccess access;
    // Alice may only view, which is the role her shared list is expected to name.
    access.users = {{"alice", "view"}};
    await(bob.setNoteAccess(bobs.id, access));

    open();
    NotesListView* list = mine();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(page->list(1), nullptr) << "the shared tab is made when first shown";
    ASSERT_TRUE(lists(list, {"Loose", "Plan"}));
    EXPECT_TRUE(list->newButton()->isVisible());

    named(list, "note-group-" + work.id)->click();
    ASSERT_TRUE(lists(list, {"Plan"}));
    named(list, "note-group-unfiled")->click();
    ASSERT_TRUE(lists(list, {"Loose"}));
    named(list, "note-group-all")->click();
    ASSERT_TRUE(lists(list, {"Loose", "Plan"}));

    // A tag chip toggles its filter.
    named(list, "note-tagfilter-trip")->click();
    ASSERT_TRUE(lists(list, {"Plan"}));
    named(list, "note-tagfilter-trip")->click();
    ASSERT_TRUE(lists(list, {"Loose", "Plan"}));

    // Searching waits for the typing to stop; nothing found says so.
    QTest::keyClicks(list->searchField(), "loo");
    ASSERT_TRUE(lists(list, {"Loose"}));
    // keyClicks() adds to what is there, so the old search has to go first.
    list->searchField()->clear();
    QTest::keyClicks(list->searchField(), "nothing like it");
    ASSERT_TRUE(lists(list, {}));
    // The list can be empty a moment before the message appears, so the message is waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->emptyView()->isVisible(); }, 5000));
    EXPECT_EQ(list->emptyView()->findChild<QLabel*>("notes-empty-text")->text(), t("notes.notFound"));
    EXPECT_FALSE(list->emptyView()->findChild<QLabel*>("notes-empty-hint")->isVisible());

    page->tabs()->tabBar()->setCurrentIndex(1);
    NotesListView* shared = page->list(1);
    ASSERT_NE(shared, nullptr);
    ASSERT_TRUE(lists(shared, {"Bob's list"}));
    EXPECT_FALSE(shared->newButton()->isVisible());
    // The line joins the owner's name, from the name callback, with the role given above.
    EXPECT_EQ(shared->delegate()->sharingLine(shared->model()->row(0)), "BOB · " + t("noteShare.roleView"));
    EXPECT_TRUE(asked.contains("bob"));
    // Her own name is not needed in either tab, so it must not be asked for.
    EXPECT_FALSE(asked.contains("alice"));
    // Back on the first tab the filters are as they were left.
    page->tabs()->tabBar()->setCurrentIndex(0);
    // Switching tabs keeps the first list and its search field instead of making them anew.
    EXPECT_EQ(list->searchField()->text(), "nothing like it");
}

TEST_F(NotebookTest, ANewNoteOpensTheEditorAndIsListedWithItsTitleOnReturn)
{
    const NoteFolder work = await(alice.addNoteFolder("Work"));
    open();
    NotesListView* list = mine();
    ASSERT_TRUE(lists(list, {}));
    EXPECT_EQ(list->emptyView()->findChild<QLabel*>("notes-empty-text")->text(), t("notes.empty"));
    named(list, "note-group-" + work.id)->click();
    // The list is empty both before and after the folder is chosen, so its titles cannot tell when
    // the new filter has loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->loading(); }, 5000));

    QTest::mouseClick(list->newButton(), Qt::LeftButton);
    NoteEditorPage* editor = nullptr;
    // The cast gives null while the notebook is still the top page, so the wait ends only once the
    // editor has been pushed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = qobject_cast<NoteEditorPage*>(nav->topPage())) != nullptr; }, 5000));
    QTest::keyClicks(editor->titleField(), "Groceries");
    editor->editor()->setFocus();
    QTest::keyClicks(editor->editor(), "milk and bread");
    // Saved: the note exists with its title and body.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The identifier is empty until the note exists on the server. Title and body may arrive
        // in separate saves, so both are looked for in the same copy, with a longer limit than
        // elsewhere.
        if (editor->noteId().isEmpty())
            return false;
        const Note n = await(alice.note(editor->noteId()));
        return n.title == "Groceries" && n.delta.contains("milk and bread");
    }, 15000));
    // Copied now, because the editor page may be gone once the way back has been taken.
    const QString id = editor->noteId();
    QTest::mouseClick(editor->findChild<kesh::ui::PageHeader*>()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 5000));

    // Made in the folder that was shown, and listed there with its preview.
    ASSERT_TRUE(lists(list, {"Groceries"}));
    // Trimmed because the preview may end in white space such as the body's closing line end.
    EXPECT_EQ(list->model()->row(0).preview.trimmed(), "milk and bread");
    EXPECT_EQ(folderOf(alice, id), work.id);
}

TEST_F(NotebookTest, NotesGoToTheTrashComeBackAndAreDeletedForGood)
{
    await(alice.createNote("First"));
    await(alice.createNote("Second"));
    open();
    NotesListView* list = mine();
    ASSERT_TRUE(lists(list, {"Second", "First"}));

    // The menu of a row moves it to the trash after a confirmation.
    secondaryClick(list->list()->viewport(), rowCenter(list, "First"));
    choose("noteMenu", "note-menu-delete");
    // Choosing delete in the menu only opens the question; the note leaves the list after this
    // answer.
    choose("confirmDialog", "okButton");
    ASSERT_TRUE(lists(list, {"Second"}));

    named(list, "note-group-trash")->click();
    ASSERT_TRUE(lists(list, {"First"}));
    EXPECT_TRUE(named<QWidget>(list, "notes-trash-header")->isVisible());
    EXPECT_FALSE(list->newButton()->isVisible());
    EXPECT_TRUE(named(list, "notes-empty-trash")->isEnabled());

    // A tap in the trash offers restoring.
    tapRow(list, "First");
    choose("trashMenu", "note-menu-restore");
    ASSERT_TRUE(lists(list, {}));
    EXPECT_EQ(list->emptyView()->findChild<QLabel*>("notes-empty-text")->text(), t("notes.trashEmpty"));
    // With nothing left in the trash, the button that empties it is switched off.
    EXPECT_FALSE(named(list, "notes-empty-trash")->isEnabled());
    named(list, "note-group-all")->click();
    ASSERT_TRUE(lists(list, {"First", "Second"})) << "a restored note counts as changed now";

    // Both to the trash, one deleted for good, then the trash emptied.
    for (const QString& title : {QStringLiteral("First"), QStringLiteral("Second")}) {
        secondaryClick(list->list()->viewport(), rowCenter(list, title));
        choose("noteMenu", "note-menu-delete");
        choose("confirmDialog", "okButton");
        // Waits for the row to go before the next round, since rowCenter() works from the rows as
        // they stand and the other note moves up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !titles(list).contains(title); }, 10000));
    }
    named(list, "note-group-trash")->click();
    // Counts the rows instead of comparing titles, so the order within the trash is left open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->loading() && titles(list).size() == 2; }, 10000));
    tapRow(list, "First");
    choose("trashMenu", "note-menu-forever");
    choose("confirmDialog", "okButton");
    ASSERT_TRUE(lists(list, {"Second"}));
    named(list, "notes-empty-trash")->click();
    choose("confirmDialog", "okButton");
    ASSERT_TRUE(lists(list, {}));
    // The last two checks ask the server itself, so they would notice a note that had merely
    // vanished from the widgets.
    EXPECT_TRUE(await(alice.notes({}, std::nullopt, 200, {}, true)).isEmpty());
    EXPECT_TRUE(await(alice.notes({})).isEmpty());
}

TEST_F(NotebookTest, FoldersAreMadeFilledRenamedAndDeletedFromTheChips)
{
    const Note loose = await(alice.createNote("Loose"));
    open();
    NotesListView* list = mine();
    ASSERT_TRUE(lists(list, {"Loose"}));

    named(list, "note-group-add")->click();
    answerPrompt("Trips");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->folders().size() == 1; }, 10000));
    const NoteFolder trips = list->folders().first();
    EXPECT_EQ(trips.name, "Trips");
    // Making a folder also selects it, which is why the list is empty on the next line although
    // "Loose" still exists.
    EXPECT_EQ(list->folderFilter(), trips.id) << "the new folder is shown";
    ASSERT_TRUE(lists(list, {}));

    // Moving a note into it through the folder chooser.
    named(list, "note-group-all")->click();
    ASSERT_TRUE(lists(list, {"Loose"}));
    secondaryClick(list->list()->viewport(), rowCenter(list, "Loose"));
    choose("noteMenu", "note-menu-move");
    choose("folderPicker", "folder-pick-" + trips.id);
    // The list of all notes shows "Loose" before and after the move, so only the server can tell
    // when it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderOf(alice, loose.id) == trips.id; }, 10000));

    // Renaming through the chip's menu.
    QPushButton* chip = named(list, "note-group-" + trips.id);
    secondaryClick(chip, chip->rect().center());
    choose("folderMenu", "folder-menu-rename");
    answerPrompt("Journeys");
    // The folder list may be empty for a moment while it reloads, and first() must not be called
    // on an empty list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->folders().isEmpty() && list->folders().first().name == "Journeys"; }, 10000));

    // Deleting the folder that is shown goes back to all notes; its note stays.
    named(list, "note-group-" + trips.id)->click();
    ASSERT_TRUE(lists(list, {"Loose"}));
    // Looked up again by name, because the rename and the change of filter may have rebuilt the
    // chips and left the old pointer dangling.
    chip = named(list, "note-group-" + trips.id);
    secondaryClick(chip, chip->rect().center());
    choose("folderMenu", "folder-menu-delete");
    choose("confirmDialog", "okButton");
    // No folder filter stands for all notes. A filter still set to the deleted folder would leave
    // the list with nothing to show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->folders().isEmpty() && !list->folderFilter(); }, 10000));
    ASSERT_TRUE(lists(list, {"Loose"}));
    // An empty folder means unfiled: the note lost its folder but was not deleted with it.
    EXPECT_EQ(folderOf(alice, loose.id), QString());
}

TEST(NotesListRows, ThumbnailsOnlyFromTheServerAndTheUntitledText)
{
    // Needs no server or window, as the rows are given to the model directly.
    NotesListModel model;
    NoteSummary untitled;
    untitled.id = "n1";
    NoteSummary named;
    named.id = "n2";
    named.title = "Named";
    model.setRows({untitled, named});
    // The replacement text comes from the model's display data; the note's own title stays empty.
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), t("notes.untitled"));
    EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), "Named");
    model.removeNote("n1");
    ASSERT_EQ(model.rowCount(), 1);
    // Removal goes by identifier, and the row below moves up to take the free place.
    EXPECT_EQ(model.row(0).id, "n2");

    NoteSummary foreign;
    foreign.thumb = "https://elsewhere.example/t.jpg";
    // An address on another host gives no thumbnail at all, and neither does the script address or
    // the empty one below, so the tile is left without a picture in all three cases.
    EXPECT_EQ(NoteTileDelegate::thumbOf(foreign), QString());
    foreign.thumb = "javascript:alert(1)";
    EXPECT_EQ(NoteTileDelegate::thumbOf(foreign), QString());
    foreign.thumb.clear();
    EXPECT_EQ(NoteTileDelegate::thumbOf(foreign), QString());
}

} // namespace
