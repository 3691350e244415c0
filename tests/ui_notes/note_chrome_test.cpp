// The note editor's chrome against the in-process development server, driven
// through its widgets: the picture and table buttons, tags, the "more" menu
// with the version history, and the access button.
#include "src/api/biz_exception.h"
#include "src/api/notes/notes_client.h"
#include "src/delta/delta_wire.h"
#include "src/i18n/i18n.h"
#include "src/im/notes/delta_text.h"
#include "src/media/upload_limits.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/editor/note_tag_dialog.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/editor/note_toolbar.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/notes/note_history_page.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

using namespace kesh::api;
using kesh::t;
using kesh::delta::Delta;
using kesh::test::await;
using namespace kesh::ui::notes;

namespace {

// Every test gets its own development server with the accounts alice and bob. A typical test
// writes a note with sharedWithBob, puts one editor per user in a window with open, clicks
// widgets, and then compares the editor's own model, the other user's editor and the note read
// back from the server. Edits travel asynchronously, so the checks poll with qWaitFor, which keeps
// the event loop running. The windows list owns what open creates. Upload limits, the layout flag
// and installed pages live outside the fixture object, so they have to be set or put back around
// each test.
class NoteChromeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body but still run TearDown, which then
        // finds an empty windows list.
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* u : {"alice", "bob"})
            fixture.server().createUser(u, u);
        kesh::ui::setWideLayout(false);
    }

    void TearDown() override
    {
        // The navigator is a child of its window, so deleting the window takes it along. This
        // happens while the fixture member still exists, so the editors go before the server does.
        // A test that deletes a window itself must also take it out of the list, or it would be
        // deleted twice.
        for (QWidget* w : windows)
            delete w;
        kesh::media::resetUploadLimits();
    }

    BizApi apiFor(const QString& user)
    {
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        // The callback keeps its own copy of the token, so the returned object can be moved into a
        // page and used long after this call.
        return BizApi([token] { return token; }, {});
    }

    // The user's editor on the note, as the first page of a navigator in a window.
    NoteEditorPage* open(const QString& user, const QString& id,
                         const std::function<void(NoteEditorPage::Services&)>& adjust = {})
    {
        NoteEditorPage::Services s{apiFor(user), user};
        // Adjustments have to come before the page is built, because the services are moved into
        // it on the next line.
        if (adjust)
            adjust(s);
        auto* page = new NoteEditorPage({id, {}, {}, {}}, std::move(s));
        auto* window = new QWidget;
        auto* nav = new kesh::ui::Navigator(page, window);
        window->resize(480, 700);
        // No layout manages the navigator, so it gets the window's size by hand; the simulated
        // clicks need widgets with real geometry.
        nav->resize(window->size());
        window->show();
        windows << window;
        // A connected page is enough to end the wait, even if it isn't editable yet, so tests that
        // type or click wait for editable() again. EXPECT is used because ASSERT only works in
        // functions returning void; after a timeout the page is still returned.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return page->editable() || (page->live() && page->live()->connected()); }, 10000));
        return page;
    }

    // alice's note "Plan" with the body's text, which bob may edit.
    Note sharedWithBob(const char* text, QStringList tags = {})
    {
        NotesClient alice = apiFor("alice").notes();
        // The text is pasted into the JSON unescaped, so it must not contain quotes, backslashes
        // or raw line breaks. "ab" becomes {"ops":[{"insert":"ab\n"}]}, where the \n is a JSON
        // escape and ends the last line. The returned note dates from before the access rule was
        // set, so use its id and read the rest through stored().
        const Note note = await(alice.createNote(
            "Plan", QStringLiteral(R"({"ops":[{"insert":"%1\n"}]})").arg(QString::fromUtf8(text)), {}, {}, {}, tags));
        NoteAccess access;
        access.users = {{"bob", "edit"}};
        await(alice.setNoteAccess(note.id, access));
        return note;
    }

    // A fresh read as the owner on each call, so polling it shows when an edit has reached the
    // server, not just the editor's model.
    Note stored(const QString& id) { return await(apiFor("alice").notes().note(id)); }

    static kesh::ui::ModalDialog* dialog(const QString& name)
    {
        // Polls for up to five seconds, because a click may open its dialog later. A dialog can be
        // a window of its own or a child of one, so both places are searched. Hidden ones are
        // skipped, since an earlier dialog of the same name may not be destroyed yet. Null after
        // the timeout.
        kesh::ui::ModalDialog* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* d = qobject_cast<kesh::ui::ModalDialog*>(w);
                        d && d->objectName() == name && d->isVisible())
                        found = d;
                    for (auto* d : w->findChildren<kesh::ui::ModalDialog*>(name))
                        if (d->isVisible())
                            found = d;
                }
                return found != nullptr;
            },
            5000);
        return found;
    }

    template <typename W = QPushButton>
    static W* in(kesh::ui::ModalDialog* d, const QString& name)
    {
        // Null means that either the dialog or the child is absent, so tests that expect a missing
        // child first make sure the dialog was found.
        return d ? d->findChild<W*>(name) : nullptr;
    }

    static QStringList tagChips(const NoteEditorPage* page)
    {
        QStringList out;
        // Only direct children count, which keeps out buttons nested inside a chip, such as
        // note-tag-del-trip. "note-tag-" is nine characters long, so mid(9) turns note-tag-home
        // into home. Visibility also depends on the window being shown.
        for (const QWidget* w : page->tagRow()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->objectName().startsWith("note-tag-") && w->objectName() != "note-tag-add" && w->isVisible())
                out << w->objectName().mid(9);
        return out;
    }

    static QString opsOf(const Delta& d)
    {
        return QString::fromUtf8(QJsonDocument(d.toJsonOps()).toJson(QJsonDocument::Compact));
    }

    kesh::test::DevServerFixture fixture;
    QList<QWidget*> windows;
};

TEST_F(NoteChromeTest, ThePictureButtonUploadsOnePictureAndInsertsItWhereTheCaretIs)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("shot.png");
    QImage(40, 30, QImage::Format_RGB32).save(png);
    const QString big = dir.filePath("big.jpg");
    {
        // The scope closes the file, so its bytes are on disk before the size is read for the case
        // table.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 2,097,153 bytes, one more than 2 MiB. The content isn't a real JPEG, and the case
        // expects the size message and no upload.
        f.write(QByteArray(2 * 1024 * 1024 + 1, 'x'));
    }
    // The fake upload throws this same object, so the expected toast text is built from exactly
    // the error the page receives.
    const BizException failure(500, "disk full");
    struct Case {
        const char* name;
        QString path;
        bool fail;
        QString toast; // the last toast shown
        bool inserted;
    };
    // Must run before the table below, whose "too large" row asks checkSize for the expected
    // message. Were the size accepted, the row would expect the text "accepted" and fail on the
    // toast.
    kesh::media::applyUploadLimits(0, 2, 0);
    const Case cases[] = {
        {"uploaded", png, false, t("notes.imageUploading"), true},
        {"upload fails", png, true, t("notes.imageFailed", {{"err", kesh::ui::errText(failure)}}), false},
        {"too large", big, false, kesh::media::checkSize("image", QFileInfo(big).size()).value_or("accepted"), false},
    };
    const Note note = sharedWithBob("ab");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each upload adds three entries, so a size of 3 means exactly one upload. The page's
        // upload callback refers to this list, which is why the window is deleted at the end of
        // each round, while the list still exists.
        QStringList uploads;
        const auto adjust = [&](NoteEditorPage::Services& s) {
            // A coroutine lambda reaches its captures through the lambda object, not through a
            // copy in the coroutine. Storing it in the page's services keeps the path alive while
            // the task runs.
            s.pickPicture = [path = c.path](QWidget*) -> QCoro::Task<QStringList> { co_return QStringList{path}; };
            s.upload = [&uploads, &failure, fail = c.fail](QString path, QString mime,
                                                           QString name) -> QCoro::Task<QString> {
                uploads << path << mime << name;
                if (fail)
                    throw failure;
                co_return QStringLiteral("https://media.example/p/1.png");
            };
        };
        NoteEditorPage* a = open("alice", note.id, adjust);
        ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable(); }, 10000));
        const Delta before = a->editor()->model();
        // Offset 1 with length 0 is a bare caret between "a" and "b", so a picture put at the
        // start or the end would show up as a wrong model.
        a->editor()->setSelectionRange(1, 0);
        // A toast left over from the previous case could otherwise satisfy the wait below.
        // Deleting null is harmless.
        delete kesh::ui::currentToast();
        QTest::mouseClick(a->toolbar()->button("image"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return kesh::ui::currentToast() && kesh::ui::currentToast()->text() == c.toast; }, 5000))
            << qPrintable(kesh::ui::currentToast() ? kesh::ui::currentToast()->text() : QString("no toast"));
        if (c.path == big) {
            EXPECT_TRUE(uploads.isEmpty()) << "a refused size uploads nothing";
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return uploads.size() == 3; }, 5000));
            EXPECT_EQ(uploads[0], png);
            EXPECT_EQ(uploads[1], "image/png");
            // The upload name is generated from digits and keeps only the extension; the user's
            // own file name, shot.png, isn't passed on as the name.
            EXPECT_TRUE(QRegularExpression("^note-\\d+\\.png$").match(uploads[2]).hasMatch()) << qPrintable(uploads[2]);
        }
        if (c.inserted) {
            const Delta want =
                Delta().insert("a").insert(QJsonObject{{"image", "https://media.example/p/1.png"}}).insert("b\n");
            ASSERT_TRUE(QTest::qWaitFor([&] { return a->editor()->model() == want; }, 5000))
                << qPrintable(opsOf(a->editor()->model()));
            // An embedded picture takes up one position, so the caret moves from 1 to 2.
            EXPECT_EQ(a->editor()->selectionRange(), std::make_pair(2, 0)) << "the caret goes after the picture";
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return kesh::delta::deltaFromWire(stored(note.id).delta) == want; }, 10000))
                << "the picture reaches the stored note";
            EXPECT_EQ(stored(note.id).thumb, "https://media.example/p/1.png");
            // Undone like typing, and the next case starts from the original text.
            a->editor()->undoChange();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return kesh::delta::deltaFromWire(stored(note.id).delta) == before; }, 10000));
        } else {
            // There is no event to wait for when nothing should happen, so a short pause gives a
            // wrong insertion time to appear.
            QTest::qWait(50);
            EXPECT_EQ(a->editor()->model(), before) << "nothing inserted";
        }
        // Taken out of the list as it is deleted, so that TearDown doesn't delete it again. The
        // next case opens a new editor on the same note with its own callbacks.
        delete windows.takeLast();
    }
}

TEST_F(NoteChromeTest, TheTableButtonInsertsTheEditedRowsAndCancelOrRemoveInsertNothing)
{
    const Note note = sharedWithBob("ab");
    NoteEditorPage* a = open("alice", note.id);
    NoteEditorPage* b = open("bob", note.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable() && b->editable(); }, 10000));

    // For a table that isn't in the note yet, removing is the same as cancelling: both close the
    // dialog and leave the text alone.
    for (const char* closing : {"cancelButton", "table-remove"}) {
        a->editor()->setSelectionRange(1, 0);
        QTest::mouseClick(a->toolbar()->button("table"), Qt::LeftButton);
        kesh::ui::ModalDialog* d = dialog("noteTableDialog");
        ASSERT_NE(d, nullptr);
        in(d, closing)->click();
        QTest::qWait(50);
        EXPECT_EQ(a->editor()->toPlainText(), "ab") << closing;
    }

    a->editor()->setSelectionRange(1, 0);
    QTest::mouseClick(a->toolbar()->button("table"), Qt::LeftButton);
    kesh::ui::ModalDialog* d = dialog("noteTableDialog");
    ASSERT_NE(d, nullptr);
    // Two by two to start with; never below one row or column.
    ASSERT_NE(in<QLineEdit>(d, "table-cell-1-1"), nullptr);
    EXPECT_EQ(in<QLineEdit>(d, "table-cell-2-0"), nullptr);
    // From two by two, this leaves one row and two columns, so only the row button is disabled.
    // Two more rows and a column make three by three, which is why cell 2-2 exists, and dropping a
    // column ends at three rows by two columns. Cell names give the row first, then the column,
    // both from zero.
    in(d, "table-del-row")->click();
    EXPECT_FALSE(in(d, "table-del-row")->isEnabled());
    EXPECT_TRUE(in(d, "table-del-col")->isEnabled());
    in(d, "table-add-row")->click();
    in(d, "table-add-row")->click();
    in(d, "table-add-col")->click();
    ASSERT_NE(in<QLineEdit>(d, "table-cell-2-2"), nullptr);
    in(d, "table-del-col")->click();
    QTest::keyClicks(in<QLineEdit>(d, "table-cell-0-0"), "Day");
    QTest::keyClicks(in<QLineEdit>(d, "table-cell-0-1"), "Plan");
    QTest::keyClicks(in<QLineEdit>(d, "table-cell-2-1"), "rest");
    in(d, "table-done")->click();

    // Cells nobody typed in are stored as empty strings, so the rows keep equal lengths and the
    // untouched middle row survives.
    const QJsonObject table{{"table", QJsonObject{{"rows", QJsonArray{QJsonArray{"Day", "Plan"}, QJsonArray{"", ""},
                                                                      QJsonArray{"", "rest"}}}}}};
    const Delta want = Delta().insert("a").insert(table).insert("b\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editor()->model() == want; }, 5000))
        << qPrintable(opsOf(a->editor()->model()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->editor()->model() == want; }, 10000))
        << "the other editor gets the table";
    ASSERT_TRUE(QTest::qWaitFor([&] { return kesh::delta::deltaFromWire(stored(note.id).delta) == want; }, 10000));
    EXPECT_EQ(kesh::notes::tableRows(table.value("table")),
              (QList<QStringList>{{"Day", "Plan"}, {"", ""}, {"", "rest"}}));

    // A click on the table edits it in place; removing it deletes it.
    const auto clickTable = [&] {
        QTextCursor before(a->editor()->document());
        // Position 1 is just after "a" and before the table, which counts as one character. The
        // caret rectangle there marks the table's left edge, and 12 pixels to the right of it
        // lands inside the table.
        before.setPosition(1);
        const QRect caret = a->editor()->cursorRect(before);
        QTest::mouseClick(a->editor()->viewport(), Qt::LeftButton, {}, QPoint(caret.left() + 12, caret.center().y()));
    };
    // Puts the caret after "b", away from the table, so opening the dialog depends on where the
    // click lands and not on where the caret was.
    a->editor()->setSelectionRange(3, 0);
    clickTable();
    d = dialog("noteTableDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(in<QLineEdit>(d, "table-cell-2-1")->text(), "rest");
    in(d, "table-add-col")->click();
    QTest::keyClicks(in<QLineEdit>(d, "table-cell-0-2"), "Who");
    in(d, "table-done")->click();
    const QJsonObject wider{
        {"table", QJsonObject{{"rows", QJsonArray{QJsonArray{"Day", "Plan", "Who"}, QJsonArray{"", "", ""},
                                                  QJsonArray{"", "rest", ""}}}}}};
    // Checked in bob's editor: the edited table must replace the old one there, not arrive as a
    // second table beside it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return b->editor()->model() == Delta().insert("a").insert(wider).insert("b\n"); }, 10000))
        << qPrintable(opsOf(b->editor()->model()));
    clickTable();
    d = dialog("noteTableDialog");
    ASSERT_NE(d, nullptr);
    in(d, "table-remove")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return kesh::delta::deltaFromWire(stored(note.id).delta) == Delta().insert("ab\n"); }, 10000));
    // With the table gone, the caret stands where it was, between "a" and "b".
    EXPECT_EQ(a->editor()->selectionRange(), std::make_pair(1, 0));
}

TEST_F(NoteChromeTest, TagSuggestionsLeaveOutTheNotesTagsAndFollowWhatIsTyped)
{
    const QStringList known{"Trip", "work", "Workshop", "home"};
    // The rows show the matching rules: "trip" hides "Trip", so case is ignored; "  ##WOR" loses
    // its spaces and hash signs before matching; a full-width hash sign is dropped too, and "shop"
    // finds "Workshop" in the middle of the word; having "WORK" hides "work" but not "Workshop",
    // since a tag is left out only when the whole of it matches. Results keep the order of the
    // known list.
    const struct {
        QStringList current;
        QString typed;
        QStringList want;
    } cases[] = {
        {{}, "", known},
        {{"trip"}, "", {"work", "Workshop", "home"}},
        {{}, "  ##WOR", {"work", "Workshop"}},
        {{}, "＃shop", {"Workshop"}},
        {{"WORK"}, "wor", {"Workshop"}},
        {{}, "zzz", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(noteTagSuggestions(known, c.current, c.typed), c.want) << qPrintable(c.typed);
    QStringList many;
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("t%1").arg(i);
    // Thirty tags match an empty input, and the list is cut at twenty.
    EXPECT_EQ(noteTagSuggestions(many, {}, "").size(), 20);
}

TEST_F(NoteChromeTest, TagsAreAddedAndRemovedFromTheChipsAndReachTheOtherEditor)
{
    NotesClient alice = apiFor("alice").notes();
    // This second note is what makes "trip" one of alice's known tags. "home" is on both notes, so
    // the dialog has something to leave out.
    await(alice.createNote("Other", QString::fromLatin1(kEmptyNoteDelta), {}, {}, {}, QStringList{"trip", "home"}));
    const Note note = sharedWithBob("ab", {"home"});
    NoteEditorPage* a = open("alice", note.id);
    NoteEditorPage* b = open("bob", note.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable() && b->editable(); }, 10000));
    EXPECT_EQ(tagChips(a), QStringList{"home"});

    // A suggestion of the user's other tags is picked.
    QTest::mouseClick(a->tagRow()->findChild<QToolButton*>("note-tag-add"), Qt::LeftButton);
    kesh::ui::ModalDialog* d = dialog("noteTagDialog");
    ASSERT_NE(d, nullptr);
    // Suggestions may arrive after the dialog opens. Waiting for "trip" first gives the check that
    // "home" is absent a filled list to look at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return in(d, "note-tag-suggest-trip") != nullptr; }, 10000));
    EXPECT_EQ(in(d, "note-tag-suggest-home"), nullptr) << "the note has it already";
    in(d, "note-tag-suggest-trip")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(note.id).tags == QStringList({"home", "trip"}); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return tagChips(b) == QStringList({"home", "trip"});
        },
        10000))
        << "bob sees it live";

    // A typed tag is cleaned; Enter on nothing but hash signs keeps the dialog open; a spelling
    // of a tag the note has changes nothing.
    for (const auto& [typed, want] : std::initializer_list<std::pair<QString, QStringList>>{
             {" #Work ", {"home", "trip", "Work"}}, {"HOME", {"home", "trip", "Work"}}}) {
        QTest::mouseClick(a->tagRow()->findChild<QToolButton*>("note-tag-add"), Qt::LeftButton);
        d = dialog("noteTagDialog");
        ASSERT_NE(d, nullptr);
        auto* field = in<QLineEdit>(d, "note-tag-input");
        QTest::keyClicks(field, "##");
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible()) << "nothing to keep yet";
        // keyClicks types into what is already there, so without clearing, the field would hold
        // "## #Work " and the case would test other input.
        field->clear();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        // "HOME" expects the same list as the round before: neither a second chip nor a change in
        // the spelling of "home".
        ASSERT_TRUE(QTest::qWaitFor([&] { return tagChips(a) == want; }, 5000)) << qPrintable(tagChips(a).join(','));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(note.id).tags == QStringList({"home", "trip", "Work"}); }, 10000));

    // Bob removes one.
    QTest::mouseClick(b->tagRow()->findChild<QToolButton*>("note-tag-del-trip"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(note.id).tags == QStringList({"home", "Work"}); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tagChips(a) == QStringList({"home", "Work"}); }, 10000));
}

TEST_F(NoteChromeTest, TheMenuOffersWhatTheRoleAllowsAndPagesThatExist)
{
    const Note note = sharedWithBob("ab");
    kesh::ui::nav::Pages& pages = kesh::ui::nav::pages();
    QString logNote;
    pages.noteLog.install([&logNote](QString noteID) -> QWidget* {
        logNote = noteID;
        auto* w = new QLabel("log");
        w->setObjectName("test-log-page");
        return w;
    });
    // An empty factory counts as no page, so the menu has to leave out "publink" until a real one
    // is installed further down.
    pages.notePublink.install({});
    struct {
        QString note;
        NoteAccess access;
        // Starts as true so that the later check for false can pass only if the factory ran and
        // was given false.
        bool shareOff = true;
    } accessArgs;
    pages.noteAccess.install([&accessArgs](QString noteID, NoteAccess access, bool shareOff) -> QWidget* {
        accessArgs = {noteID, access, shareOff};
        auto* w = new QLabel("access");
        w->setObjectName("test-access-page");
        return w;
    });
    NoteEditorPage* a = open("alice", note.id);
    NoteEditorPage* b = open("bob", note.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable() && b->editable(); }, 10000));
    EXPECT_TRUE(a->moreButton()->isVisible());
    EXPECT_TRUE(a->accessButton()->isVisible()) << "the owner's access button";
    EXPECT_FALSE(b->accessButton()->isVisible());
    // Moving and deleting are offered to the owner alone; bob, with edit rights, gets the rest in
    // the same order.
    EXPECT_EQ(a->menuEntries(), QStringList({"move", "share", "history", "log", "delete"}));
    EXPECT_EQ(b->menuEntries(), QStringList({"share", "history", "log"})) << "no public link page installed";
    pages.notePublink.install([](QString) -> QWidget* { return new QLabel; });
    // The entries are worked out on each call, so a page that is already open picks up the newly
    // installed one.
    EXPECT_EQ(b->menuEntries(), QStringList({"share", "history", "log", "publink"}));

    // The log opens by name with the note.
    QTest::mouseClick(a->moreButton(), Qt::LeftButton);
    kesh::ui::ModalDialog* sheet = dialog("noteMenu");
    ASSERT_NE(sheet, nullptr);
    in(sheet, "note-menu-log")->click();
    auto* nav = kesh::ui::Navigator::of(a);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return nav->topPage() && nav->topPage()->objectName() == "test-log-page"; }, 5000));
    EXPECT_EQ(logNote, note.id);
    nav->pop();

    // A reader has no menu.
    NoteAccess access;
    access.users = {{"bob", "view"}};
    await(apiFor("alice").notes().setNoteAccess(note.id, access));
    // Bob's open page has to drop to reading by itself, without being reopened, and end up
    // connected again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b->editable() && b->live()->connected(); }, 10000));
    EXPECT_FALSE(b->moreButton()->isVisible());
    EXPECT_FALSE(b->tagRow()->findChild<QToolButton*>("note-tag-add"));

    // The owner's access button opens the access page with the note's rules;
    // back from it, the button shows the rules saved meanwhile.
    EXPECT_FALSE(a->accessButton()->property("private").toBool());
    QTest::mouseClick(a->accessButton(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return nav->topPage() && nav->topPage()->objectName() == "test-access-page"; }, 5000));
    EXPECT_EQ(accessArgs.note, note.id);
    // The server already holds "view" for bob, set above, but alice's page passes on the "edit"
    // rule it knew earlier; the access page opens with the editor's copy of the rules.
    EXPECT_EQ(accessArgs.access.users,
              (QList<NoteAccess::UserRule>{{"bob", "edit"}}))
        << "the rules the page knows";
    EXPECT_FALSE(accessArgs.shareOff);
    // Saved while the access page is on top, as that page would do it. Rules without any entry
    // make the note private, and the button must pick this up after the pop.
    await(apiFor("alice").notes().setNoteAccess(note.id, NoteAccess()));
    nav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->accessButton()->property("private").toBool(); }, 10000));
    // The installed factories refer to local variables of this test, while the registry outlives
    // it, so they have to go before those variables do.
    kesh::ui::nav::uninstallAll();
}

TEST_F(NoteChromeTest, MovingAndDeletingFromTheMenu)
{
    const Note note = sharedWithBob("ab");
    const NoteFolder folder = await(apiFor("alice").notes().addNoteFolder("Work"));
    NoteEditorPage* a = open("alice", note.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable(); }, 10000));
    QTest::mouseClick(a->moreButton(), Qt::LeftButton);
    in(dialog("noteMenu"), "note-menu-move")->click();
    kesh::ui::ModalDialog* picker = dialog("folderPicker");
    ASSERT_NE(picker, nullptr);
    in(picker, "folder-pick-" + folder.id)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(note.id).folder == folder.id; }, 10000));

    // open() makes the editor the first page, with nothing below it to return to. Here it is
    // pushed on top of a list page instead, so the test can see it close and read its result.
    auto* window = new QWidget;
    windows << window;
    auto* first = new QLabel("list");
    auto* nav = new kesh::ui::Navigator(first, window);
    window->show();
    auto* page = new NoteEditorPage({note.id, {}, {}, {}}, {apiFor("alice"), "alice"});
    std::optional<QVariant> result;
    // The lambda object is gone once this statement ends, while the coroutine stays suspended
    // until the page closes. Parameters are copied into the coroutine and captures are not, so
    // everything it needs is passed as an argument. The result variable must outlive the wait.
    [](kesh::ui::Navigator* n, QWidget* p, std::optional<QVariant>* out) -> QCoro::Task<> {
        *out = co_await n->push(p);
    }(nav, page, &result);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->editable(); }, 10000));
    QTest::mouseClick(page->moreButton(), Qt::LeftButton);
    in(dialog("noteMenu"), "note-menu-delete")->click();
    kesh::ui::ModalDialog* confirm = dialog("confirmDialog");
    ASSERT_NE(confirm, nullptr);
    in(confirm, "okButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_TRUE(result->toBool()) << "the page closes with true";
    EXPECT_EQ(nav->topPage(), first);
    // Deleting moves the note to the trash: it is the single entry in the listing asked for with
    // the last argument true.
    const QList<NoteSummary> trash = await(apiFor("alice").notes().notes({}, std::nullopt, 200, {}, true));
    ASSERT_EQ(trash.size(), 1);
    EXPECT_EQ(trash.first().id, note.id);
}

TEST_F(NoteChromeTest, HistoryListsVersionsShowsOneAndRestoresItForEveryEditor)
{
    const Note note = sharedWithBob("first draft");
    // Appending keeps the text before it as a version.
    await(apiFor("alice").notes().appendNote(note.id, R"({"ops":[{"insert":"later\n"}]})", "later", {}));
    // Read before any editor is open, so the list and the version number below can't be changed by
    // an editor's own saves.
    const QList<NoteVersion> versions = await(apiFor("alice").notes().noteVersions(note.id));
    const qint64 appended = stored(note.id).version;
    ASSERT_FALSE(versions.isEmpty());
    NoteEditorPage* a = open("alice", note.id);
    NoteEditorPage* b = open("bob", note.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable() && b->editable(); }, 10000));
    // The stored text is "first draft\nlater\n"; the plain text leaves out the line break that
    // ends the last paragraph.
    EXPECT_EQ(b->editor()->toPlainText(), "first draft\nlater");

    QTest::mouseClick(b->moreButton(), Qt::LeftButton);
    in(dialog("noteMenu"), "note-menu-history")->click();
    auto* nav = kesh::ui::Navigator::of(b);
    NoteHistoryPage* history = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (history = qobject_cast<NoteHistoryPage*>(nav->topPage())) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->list()->count() == versions.size(); }, 10000));
    QListWidgetItem* row = history->list()->item(0);
    // The row carries its name in the role after UserRole, as list items have no object name. Row
    // 0 must be the first version the server returned, so the page keeps the server's order.
    EXPECT_EQ(row->data(Qt::UserRole + 1).toString(), "version-" + versions.first().id);
    EXPECT_TRUE(row->text().contains("alice")) << qPrintable(row->text());
    // Rows aren't widgets, so the click goes to the list's viewport at the centre of the row's
    // rectangle.
    QTest::mouseClick(history->list()->viewport(), Qt::LeftButton, {}, history->list()->visualItemRect(row).center());

    NoteVersionPage* version = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (version = qobject_cast<NoteVersionPage*>(nav->topPage())) != nullptr; }, 5000));
    // The button is waited for before the text is read, as the page may still be loading the
    // version. Bob sees it because he may edit the note.
    ASSERT_TRUE(QTest::qWaitFor([&] { return version->restoreButton()->isVisible(); }, 10000));
    EXPECT_EQ(version->document()->toPlainText(), "first draft");
    EXPECT_TRUE(version->document()->isReadOnly());

    // Cancelling sends nothing; confirming restores and closes both pages.
    QTest::mouseClick(version->restoreButton(), Qt::LeftButton);
    in(dialog("confirmDialog"), "cancelButton")->click();
    QTest::qWait(100);
    EXPECT_EQ(nav->topPage(), version);
    // An unchanged version number shows that cancelling wrote nothing, which comparing the text
    // alone would not prove.
    EXPECT_EQ(stored(note.id).version, appended);
    QTest::mouseClick(version->restoreButton(), Qt::LeftButton);
    in(dialog("confirmDialog"), "okButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->topPage() == b; }, 10000)) << "version and history pages closed";
    // The restored text has to reach bob's editor, where it was started, and alice's, which took
    // no part in it. "later" disappears from both.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return a->editor()->toPlainText() == "first draft" && b->editor()->toPlainText() == "first draft"; },
        10000))
        << qPrintable(a->editor()->toPlainText()) << " | " << qPrintable(b->editor()->toPlainText()) << " | "
        << qPrintable(stored(note.id).delta);
    // Compares the full content with the server's copy, since equal plain text could still hide a
    // difference in formatting.
    EXPECT_EQ(kesh::delta::deltaFromWire(stored(note.id).delta), a->editor()->model());
}

} // namespace
