// Two note editor pages of two users on one note, against the in-process
// development server, typed into through their widgets.
#include "server/notes/notes_live.h"
#include "src/api/notes/notes_client.h"
#include "src/delta/delta_wire.h"
#include "src/i18n/i18n.h"
#include "src/notes/note_time.h"
#include "src/theme/tg.h"
#include "src/ui/notes/editor/delta_view.h"
#include "src/ui/notes/editor/note_comments_panel.h"
#include "src/ui/notes/editor/note_overlay.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/editor/note_toolbar.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/widgets/lifecycle.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

using namespace kesh::api;
using kesh::delta::Delta;
using kesh::test::await;
using namespace kesh::ui::notes;

namespace {

// googletest builds a new instance for each test, so every test gets its own server and no note or
// comment carries over. A test stores a note with sharedWithBob, opens it with page, edits through
// the widgets, and compares the editor's model with what stored reads back from the server.
class NotePageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* u : {"alice", "bob"})
            fixture.server().createUser(u, u);
    }

    BizApi apiFor(const QString& user)
    {
        // The token is captured by value, so the returned client can go on asking for it after
        // this function has ended. Each call issues a token of its own.
        const QString token = fixture.server().issueToken(user, devserver::TokenKind::Im);
        return BizApi([token] { return token; }, {});
    }

    // An empty id opens a page for a new note. The page is shown before it is returned because a
    // child's isVisible() is true only while its window is shown, and many tests check just that.
    // The caller owns the page; as a local of the test it is destroyed before the fixture member,
    // so the server outlives it.
    std::unique_ptr<NoteEditorPage> page(const QString& user, const QString& id)
    {
        auto p = std::make_unique<NoteEditorPage>(NoteEditorPage::Params{id, {}, {}, {}},
                                                  NoteEditorPage::Services{apiFor(user), user, kesh::im::qtTimers()});
        p->resize(420, 600);
        p->show();
        return p;
    }

    // alice's note "Plan" with the body's text, which bob may use in that role.
    Note sharedWithBob(const char* text, const char* role = "edit")
    {
        // The text is pasted into the JSON as it stands, so it must hold no quotes, backslashes or
        // line breaks. "start" becomes {"ops":[{"insert":"start\n"}]}, where the raw string leaves
        // \n as two characters for the JSON parser to turn into the closing newline.
        BizApi alice = apiFor("alice");
        const Note note = await(alice.notes().createNote(
            "Plan", QStringLiteral(R"({"ops":[{"insert":"%1\n"}]})").arg(QString::fromUtf8(text))));
        NoteAccess access;
        access.users = {{"bob", QString::fromUtf8(role)}};
        await(alice.notes().setNoteAccess(note.id, access));
        return note;
    }

    // Reads the note through a separate client, so a comparison with an editor's model is one with
    // the server's copy and not with anything the page holds.
    Delta stored(const QString& id) { return kesh::delta::deltaFromWire(await(apiFor("alice").notes().note(id)).delta); }

    // Sends the key events straight to the widget, so two editors can be typed into in turn
    // without either holding the focus. The events carry only text, with no real key code; Return,
    // Backspace and Delete have to go through QTest::keyClick. Handling events after each
    // character lets changes go out and come in between two letters.
    static void type(QWidget* w, const QString& text)
    {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(w, &press);
            QCoreApplication::processEvents();
        }
    }

    // What another user sees under the title of alice's note, alice having edited it last.
    QString metaOf(const QString& id, const QString& tail)
    {
        // The time comes from the stored note and not from the test's clock, so the expected text
        // carries the same edit time that the page was given.
        const Note n = await(apiFor("alice").notes().note(id));
        return kesh::t("noteShare.ownerLine", {{"name", "alice"}}) + " · " +
               kesh::t("noteShare.editedBy", {{"name", "alice"}, {"time", kesh::notes::noteTime(n.updatedAt)}}) + tail;
    }

    // Compact JSON for failure messages; the tests compare Delta values, not this text.
    static QString show(const Delta& d) { return QString::fromUtf8(QJsonDocument(d.toJsonOps()).toJson(QJsonDocument::Compact)); }

    kesh::test::DevServerFixture fixture;
};

TEST_F(NotePageTest, TwoEditorsConvergeOnTheStoredNote)
{
    const Note note = sharedWithBob("shared text");

    auto a = page("alice", note.id);
    auto b = page("bob", note.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable() && b->editable(); }, 10000)) << "both live";
    EXPECT_EQ(a->titleField()->text(), "Plan");

    // Both type at once at the two ends of the line.
    a->editor()->setSelectionRange(0, 0);
    // "shared text" has 11 characters, so 11 is the place just before the closing newline.
    b->editor()->setSelectionRange(11, 0);
    type(a->editor(), "A1 ");
    type(b->editor(), " B1");
    // "A1 " fills positions 0 to 2, so 3 is right behind it. Bob has typed only at the far end so
    // far, which cannot shift this place.
    a->editor()->setSelectionRange(3, 0);
    type(a->editor(), "x");
    // Whether alice's letters have reached bob by now depends on timing, so the order of ">" and
    // "A1 x" in the result is open.
    b->editor()->setSelectionRange(0, 0);
    type(b->editor(), ">");

    // Equal models alone would not do: an operation still outstanding has no answer from the
    // server yet, and the stored note compared next might differ. The same condition serves after
    // the pause below, where the models stay unequal until alice has bob's new words.
    const auto quiet = [&] {
        return a->editor()->model() == b->editor()->model() && !a->live()->ot().outstanding() && !b->live()->ot().outstanding();
    };
    ASSERT_TRUE(QTest::qWaitFor(quiet, 10000)) << "a " << qPrintable(QString::fromUtf8(QJsonDocument(a->editor()->model().toJson()).toJson()))
                                               << "\nb " << qPrintable(QString::fromUtf8(QJsonDocument(b->editor()->model().toJson()).toJson()));
    EXPECT_EQ(stored(note.id), a->editor()->model());
    EXPECT_TRUE(a->editor()->viewMatchesModel());
    EXPECT_TRUE(b->editor()->viewMatchesModel());
    // The plain text lacks the closing newline that the model has. "A1 " and " B1" add three
    // characters each, "x" and ">" one each, so 11 + 8 = 19 are expected.
    const QString text = a->editor()->toPlainText();
    // Concurrent typing at one place interleaves in the server's order;
    // nothing typed is lost.
    EXPECT_EQ(text.size(), QStringLiteral("shared text").size() + 8) << qPrintable(text);
    // Bob's three letters stay in one piece behind the old text because alice types only at the
    // front.
    EXPECT_TRUE(text.contains("shared text B1")) << qPrintable(text);
    for (const char* piece : {"A", "1", "x", ">"})
        EXPECT_TRUE(text.contains(piece)) << piece << " in " << qPrintable(text);

    // A paused application drops the stream; back, it catches up.
    kesh::ui::AppLifecycle::I().set(kesh::ui::Lifecycle::Paused);
    // Checked without a wait: the stream must be down by the time set() returns. The lifecycle is
    // one object for the whole process, so it has to be set back to Resumed before the test ends,
    // or later tests would start paused.
    EXPECT_FALSE(a->live()->connected());
    b->editor()->setSelectionRange(0, 0);
    type(b->editor(), "while away ");
    kesh::ui::AppLifecycle::I().set(kesh::ui::Lifecycle::Resumed);
    ASSERT_TRUE(QTest::qWaitFor(quiet, 10000))
        << "a " << qPrintable(a->editor()->toPlainText()) << " rev " << a->live()->ot().rev() << " live " << a->live()->connected()
        << " out " << a->live()->ot().outstanding().has_value() << "\nb " << qPrintable(b->editor()->toPlainText()) << " rev "
        << b->live()->ot().rev() << " live " << b->live()->connected() << " out " << b->live()->ot().outstanding().has_value();
    // Alice types nothing during the pause, so nothing competes for position 0 and the exact start
    // of the text is known.
    EXPECT_TRUE(a->editor()->toPlainText().startsWith("while away "));
    EXPECT_EQ(stored(note.id), a->editor()->model());

    // The title goes up as meta and reaches the other editor.
    a->titleField()->setFocus();
    // With the old title selected, the typed one replaces it; otherwise the result would hold
    // both.
    a->titleField()->selectAll();
    QTest::keyClicks(a->titleField(), "Plan B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->titleField()->text() == "Plan B"; }, 10000));
}

// Two editors typing, deleting, formatting and inserting dividers at random
// through their widgets while their changes cross on the server; midway the
// server ends one stream and fails one post. When quiet, both show the
// stored note.
TEST_F(NotePageTest, RandomConcurrentEditsThroughTheWidgetsConverge)
{
    const Note note = sharedWithBob("start");
    auto a = page("alice", note.id);
    auto b = page("bob", note.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable() && b->editable(); }, 10000));
    // The live part of the server is looked up among its child objects, because the test needs its
    // hooks for ending a stream and failing an operation.
    auto* live = fixture.server().findChild<devserver::notes::NotesLive*>();
    ASSERT_NE(live, nullptr);
    // KESH_NOTE_SEED repeats a run.
    const quint32 seed = qEnvironmentVariableIsSet("KESH_NOTE_SEED") ? quint32(qEnvironmentVariableIntValue("KESH_NOTE_SEED"))
                                                                      : QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // The seed fixes the numbers drawn, but not when the other side's changes arrive. As positions
    // are drawn from the current length, a repeated run can still differ in its details.
    QRandomGenerator random(seed);
    const QStringList words{"a", "bc", "xyz", "Q ", " ", "\n"};
    for (int step = 0; step < 80; ++step) {
        NoteEditorPage* p = random.bounded(2) ? a.get() : b.get();
        NoteTextEdit* e = p->editor();
        // The length counts the closing newline, so the position drawn lies between 0 and the
        // place just before it. For "start\n" the length is 6 and the position is 0 to 5.
        const int length = int(e->model().length());
        const int at = int(random.bounded(length));
        // Of the six values, three type a word, and one each deletes, formats and inserts a
        // divider. Typing makes up half of the steps, so the note tends to keep some text for the
        // others to work on.
        switch (random.bounded(6)) {
        case 0:
        case 1:
        case 2: {
            e->setSelectionRange(at, 0);
            const QString word = words[int(random.bounded(int(words.size())))];
            // A line break needs the real Return key, as type() sends characters without a key
            // code.
            if (word == "\n")
                QTest::keyClick(e, Qt::Key_Return);
            else
                type(e, word);
            break;
        }
        case 3:
            e->setSelectionRange(at, 0);
            QTest::keyClick(e, Qt::Key_Backspace);
            break;
        case 4:
            // Keeps the closing newline out of the selection. With length 6, position 1 selects 3
            // characters, position 4 selects min(3, 1) = 1, and position 5 selects none, so the
            // button is then pressed with a bare caret.
            e->setSelectionRange(at, std::min(3, length - 1 - at));
            QTest::mouseClick(p->toolbar()->button(random.bounded(2) ? "bold" : "italic"), Qt::LeftButton);
            break;
        default:
            e->setSelectionRange(at, 0);
            QTest::mouseClick(p->toolbar()->button("divider"), Qt::LeftButton);
            break;
        }
        // Compared after every step, so that a failure names the first edit after which the
        // widget's document and the model went apart. The message shows both, the view read back
        // from the document.
        ASSERT_TRUE(e->viewMatchesModel()) << "step " << step << " " << qPrintable(show(e->model())) << "\nview "
                                           << qPrintable(show(readDocument(e->document())));
        // Both disturbances fall well before step 80, so the editors have to recover while further
        // edits are still being made.
        if (step == 30)
            live->endStreams(note.id, "bob");
        if (step == 50)
            live->failNextOp();
        // Now and then the network gets a turn, so that changes cross.
        if (random.bounded(3) == 0)
            QTest::qWait(int(random.bounded(40)));
        else
            QCoreApplication::processEvents();
    }
    // Unlike in the test above, both streams must be up as well, since bob's was ended on the way:
    // two equal models would not show that he is receiving again.
    const auto quiet = [&] {
        return a->live()->connected() && b->live()->connected() && a->editor()->model() == b->editor()->model() &&
               !a->live()->ot().outstanding() && !b->live()->ot().outstanding();
    };
    ASSERT_TRUE(QTest::qWaitFor(quiet, 30000)) << "a " << qPrintable(show(a->editor()->model())) << "\nb "
                                               << qPrintable(show(b->editor()->model()));
    EXPECT_EQ(stored(note.id), a->editor()->model());
    EXPECT_TRUE(a->editor()->viewMatchesModel());
    EXPECT_TRUE(b->editor()->viewMatchesModel());
}

TEST_F(NotePageTest, EachSeesTheOthersCaretAndFormats)
{
    const Note note = sharedWithBob("one word");
    auto a = page("alice", note.id);
    auto b = page("bob", note.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable() && b->editable(); }, 10000)) << "both live";
    EXPECT_TRUE(a->toolbar()->isVisible());
    // The line naming owner and last editor is hidden from alice, who owns the note, and shown to
    // bob.
    EXPECT_FALSE(a->metaLine()->isVisible()) << "the owner's own note";
    EXPECT_EQ(b->metaLine()->text(), metaOf(note.id, ""));

    // Bob selects a word: alice sees his selection and caret in his colour,
    // and him among the people present.
    b->editor()->setSelectionRange(4, 4);
    // Exactly one user is expected: alice's own page does not appear in her list. The selection is
    // tested for presence first, since a user may have none yet.
    const auto bobSeen = [&] {
        const QList<kesh::notes::LiveUser> users = a->live()->users.value().values();
        return users.size() == 1 && users.first().user == "bob" && users.first().sel &&
               users.first().sel->index == 4 && users.first().sel->length == 4;
    };
    // The lambda is called on the spot, but googletest evaluates the streamed text only when the
    // assertion fails, so it shows the users as they are after the wait has run out.
    ASSERT_TRUE(QTest::qWaitFor(bobSeen, 10000)) << [&] {
        std::string seen;
        for (const kesh::notes::LiveUser& u : a->live()->users.value())
            seen += u.cid.toStdString() + "/" + u.user.toStdString() + "@" +
                    (u.sel ? std::to_string(u.sel->index) + "+" + std::to_string(u.sel->length) : "none") + " ";
        return seen;
    }();
    EXPECT_EQ(a->presence()->people(), QStringList{"bob"});
    EXPECT_TRUE(a->presence()->isVisible());
    // Bob's selection starts at 4 and is 4 long, so his caret stands at its end, position 8. The
    // overlay draws it one pixel left of where alice's own editor would put a cursor there; half a
    // pixel is allowed for rounding.
    QTextCursor at8(a->editor()->document());
    at8.setPosition(8);
    EXPECT_NEAR(a->overlay()->caretRect(a->live()->users.value().first()).left(), a->editor()->cursorRect(at8).left() - 1, 0.5);
    // caretRect is in widget coordinates while the grabbed image is in device pixels, hence the
    // multiplication: at a ratio of 2, point (10, 20) is pixel (20, 40). rgb() drops the alpha
    // value, so only the colour itself is compared.
    const QImage shot = a->overlay()->grab().toImage();
    const QPoint inCaret = a->overlay()->caretRect(a->live()->users.value().first()).center().toPoint();
    EXPECT_EQ(shot.pixelColor(inCaret * shot.devicePixelRatio()).rgb(), noteUserColor("bob").rgb());

    // Alice makes it bold with the tool bar; bob's text follows.
    a->editor()->setSelectionRange(4, 4);
    QTest::mouseClick(a->toolbar()->button("bold"), Qt::LeftButton);
    // The attribute splits the line into three inserts: the plain start, the bold word, and the
    // newline without formatting.
    const Delta bold = kesh::delta::deltaFromWire(
        QJsonValue(QStringLiteral(R"([{"insert":"one "},{"insert":"word","attributes":{"bold":true}},{"insert":"\n"}])")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->editor()->model() == bold; }, 10000)) << qPrintable(show(b->editor()->model()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(note.id) == bold; }, 10000));
    EXPECT_TRUE(b->editor()->viewMatchesModel());

    // A typed shortcut reaches the other editor as a header.
    b->editor()->setSelectionRange(0, 0);
    // The two characters are taken as a shortcut and become a line format. A delta keeps line
    // formats on the newline that ends the line, which is why the last operation is the one looked
    // at.
    type(b->editor(), "# ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editor()->model().ops().last().attributes.value("header") == 1; }, 10000))
        << qPrintable(show(a->editor()->model()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(note.id) == a->editor()->model(); }, 10000));
}

TEST_F(NotePageTest, ACommentOnASelectionReachesTheOtherEditorAndGoesWithItsText)
{
    const Note note = sharedWithBob("one word here");
    auto a = page("alice", note.id);
    auto b = page("bob", note.id);
    // Comments load apart from the text, so a page can be editable before its comments are there;
    // both are waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable() && b->editable() && a->comments()->loaded() && b->comments()->loaded(); },
                                10000));

    // Alice comments on "word", mentioning bob picked from the list.
    a->editor()->setSelectionRange(4, 4);
    QTest::mouseClick(a->commentsButton(), Qt::LeftButton);
    // The panel pointer is tested first because it can be null until the comments have been
    // opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->commentsPanel() && a->commentsPanel()->isVisible(); }, 5000));
    auto* input = a->commentsPanel()->findChild<QPlainTextEdit*>("comment-input");
    ASSERT_NE(input, nullptr);
    input->setFocus();
    QTest::keyClicks(input, "see @bo");
    auto* mentions = a->commentsPanel()->findChild<QListWidget*>("comment-mentions");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mentions->isVisible() && mentions->count() == 1; }, 5000));
    // Items of a QListWidget are painted on its viewport and are not widgets, so the click goes to
    // the viewport, at the middle of the item's rectangle.
    QTest::mouseClick(mentions->viewport(), Qt::LeftButton, {}, mentions->visualItemRect(mentions->item(0)).center());
    // The pick replaces the half-typed "@bo" with the full name and a space, so the next word can
    // follow directly.
    EXPECT_EQ(input->toPlainText(), "see @bob ");
    QTest::keyClicks(input, "now");
    QTest::mouseClick(a->commentsPanel()->findChild<QPushButton*>("comment-send"), Qt::LeftButton);
    // Asks the server anew at each call, so the waits below poll the stored comments and not
    // alice's page.
    const auto storedComments = [&] { return await(apiFor("alice").notes().noteComments(note.id)); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedComments().size() == 1; }, 10000));
    const NoteComment made = storedComments().first();
    EXPECT_EQ(made.text, "see @bob now");
    EXPECT_EQ(made.mentions, QStringList{"bob"});
    // In "one word here" the word starts at 4 and has 4 characters.
    EXPECT_EQ(std::make_pair(made.index, made.length), std::make_pair(qint64(4), qint64(4)));
    EXPECT_EQ(made.quote, "word");
    EXPECT_FALSE(a->commentsPanel()->draft().has_value()) << "sent, the draft is gone";
    EXPECT_EQ(a->commentsButton()->property("badge").toInt(), 1);

    // Bob sees it live, shaded over the same word.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->comments()->highlights().size() == 1; }, 10000));
    EXPECT_EQ(b->comments()->highlights().first().index, 4);
    EXPECT_EQ(b->comments()->highlights().first().length, 4);

    // Text typed before it moves it; deleting its text leaves it listed as gone.
    b->editor()->setSelectionRange(0, 0);
    type(b->editor(), "ab ");
    // Three characters typed in front move the comment from 4 to 7. value(0) yields a default
    // entry when the list is empty, so the condition can be polled at any moment without reading
    // past the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->comments()->highlights().value(0).index == 7; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedComments().value(0).index == 7; }, 10000)) << "the server moves it too";
    // The text is now "ab one word here". Positions 7 to 11 are "word" and the space behind it, so
    // the whole commented range goes.
    b->editor()->setSelectionRange(7, 5);
    QTest::keyClick(b->editor(), Qt::Key_Delete);
    // The comment is kept and marked as gone, both on alice's page and on the server; only its
    // highlight disappears, as the next check shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->comments()->comments().value(0).gone && storedComments().value(0).gone; }, 10000));
    EXPECT_TRUE(a->comments()->highlights().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The labels are searched again on each poll, since a live event can rebuild the panel
            // and replace them.
            for (const QLabel* l : a->commentsPanel()->findChildren<QLabel*>())
                if (l->isVisible() && l->text() == kesh::t("noteCollab.quoteGone"))
                    return true;
            return false;
        },
        5000));
}

TEST_F(NotePageTest, ReplyAndDraftTextsSurviveLiveCommentEvents)
{
    const Note note = sharedWithBob("one word here");
    // Bob has no page here. He acts through the API alone, so whatever alice's page learns of him
    // after opening comes to it as a live event.
    NotesClient bobNotes = apiFor("bob").notes();
    const NoteComment first = await(bobNotes.addNoteComment(note.id, 0, 3, {}, {}, "first"));
    auto a = page("alice", note.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable() && a->comments()->loaded() && a->comments()->comments().size() == 1; },
                                10000));
    a->openComments();
    // The object names end in the comment's id, which lets the test pick the button or thread of
    // one particular comment.
    auto* reply = a->commentsPanel()->findChild<QPushButton*>("comment-reply-" + first.id);
    ASSERT_NE(reply, nullptr);
    QTest::mouseClick(reply, Qt::LeftButton);
    QPlainTextEdit* input = nullptr;
    // The condition also stores the pointer it finds, so after the wait it refers to the widget
    // seen on the last poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (input = a->commentsPanel()->findChild<QPlainTextEdit*>("comment-input")) && input->isVisible(); },
                                5000));
    QTest::keyClicks(input, "half a reply");

    // Someone else's comment rebuilds the panel: the reply is still there,
    // in the same thread, and goes out as a reply.
    const NoteComment second = await(bobNotes.addNoteComment(note.id, 4, 4, {}, {}, "second"));
    // The new thread's widget is the sign that the panel has taken in the event. Only then does
    // looking for the reply prove anything, and the earlier input pointer is not used again, as
    // its widget may have been replaced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->commentsPanel()->findChild<QWidget*>("comment-thread-" + second.id); }, 10000));
    QWidget* thread = a->commentsPanel()->findChild<QWidget*>("comment-thread-" + first.id);
    ASSERT_NE(thread, nullptr);
    QPlainTextEdit* kept = nullptr;
    // Searching inside the first thread, not the whole panel, is what shows that the composer is
    // still attached to the right comment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (kept = thread->findChild<QPlainTextEdit*>("comment-input")) && kept->isVisible(); }, 5000))
        << "the reply composer stays in its thread";
    EXPECT_EQ(kept->toPlainText(), "half a reply");
    // These keys go in at the caret. The text expected below, "half a reply done", therefore also
    // requires the caret to stand at the end after the rebuild.
    QTest::keyClicks(kept, " done");
    QTest::mouseClick(thread->findChild<QPushButton*>("comment-send"), Qt::LeftButton);
    // Three comments: bob's two and alice's reply, which comes last in the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return await(bobNotes.noteComments(note.id)).size() == 3; }, 10000));
    const NoteComment sent = await(bobNotes.noteComments(note.id)).last();
    EXPECT_EQ(sent.text, "half a reply done");
    EXPECT_EQ(sent.parent, first.id);

    // A draft on a selection keeps its text the same way; a new selection starts afresh.
    a->editor()->setSelectionRange(9, 4);
    a->commentSelection();
    QWidget* draft = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (draft = a->commentsPanel()->findChild<QWidget*>("comment-draft")) && draft->isVisible(); },
                                5000));
    QTest::keyClicks(draft->findChild<QPlainTextEdit*>("comment-input"), "on here");
    await(bobNotes.resolveNoteComment(second.id, true));
    // With the second comment resolved, one remains open. Alice's reply is stored too but does not
    // add to the count, which makes this a usable sign that the event has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->comments()->openCount() == 1; }, 10000));
    QCoreApplication::processEvents();
    // The draft is looked up again because the widget found before may have been replaced when the
    // panel was rebuilt.
    draft = a->commentsPanel()->findChild<QWidget*>("comment-draft");
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(draft->findChild<QPlainTextEdit*>("comment-input")->toPlainText(), "on here");
    // Another selection means another comment, so the text "on here" must not move over to it.
    a->editor()->setSelectionRange(0, 3);
    a->commentSelection();
    QCoreApplication::processEvents();
    draft = a->commentsPanel()->findChild<QWidget*>("comment-draft");
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(draft->findChild<QPlainTextEdit*>("comment-input")->toPlainText(), "");
}

TEST_F(NotePageTest, AReaderHasNoToolsAndIsToldSo)
{
    const Note note = sharedWithBob("read me", "view");
    auto b = page("bob", note.id);
    // Waits for the connection and not for editable(), which must stay false for a reader. live()
    // is tested first as it can still be null early on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->live() && b->live()->connected(); }, 10000));
    EXPECT_FALSE(b->editable());
    EXPECT_TRUE(b->editor()->isReadOnly());
    EXPECT_FALSE(b->toolbar()->isVisible());
    EXPECT_EQ(b->metaLine()->text(), metaOf(note.id, " · " + kesh::t("noteShare.readOnly")));
}

TEST_F(NotePageTest, ANewNoteIsCreatedWithWhatWasTypedAndStaysLive)
{
    auto p = page("alice", {});
    // A new note has nothing to load, so it can be edited at once, without a wait.
    ASSERT_TRUE(p->editable());
    p->titleField()->setFocus();
    QTest::keyClicks(p->titleField(), "T");
    // type() handles events between the letters, so the note may be created on the server halfway
    // through the text. The checks below require that letters from before and after that moment
    // are all stored.
    type(p->editor(), "body typed during creation");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->noteId().isEmpty() && p->live() && p->live()->connected(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->live()->ot().outstanding() && stored(p->noteId()) == p->editor()->model(); }, 10000));
    EXPECT_EQ(p->editor()->toPlainText(), "body typed during creation");
    EXPECT_EQ(await(apiFor("alice").notes().note(p->noteId())).title, "T");
}

TEST_F(NotePageTest, ANewNoteStartsInItsTitleAndEnterGoesOnInTheBody)
{
    auto p = page("alice", {});
    // A widget has the keyboard focus only while its window is active, so the focus checks would
    // mean nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->titleField()->hasFocus(); }, 5000)) << "a new note starts in its title";
    // The keys go to whichever widget has the focus, not to a named field, so the text ends up in
    // the right place only if the page moves the focus correctly.
    QTest::keyClicks(QApplication::focusWidget(), "Plan");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(p->editor()->hasFocus()) << "Enter in the title goes on in the body";
    QTest::keyClicks(QApplication::focusWidget(), "eggs");
    EXPECT_EQ(p->titleField()->text(), "Plan");
    EXPECT_EQ(p->editor()->toPlainText(), "eggs");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->noteId().isEmpty() && p->live() && p->live()->connected(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->live()->ot().outstanding() && stored(p->noteId()) == p->editor()->model(); }, 10000));

    // An existing note does not take the focus for its title.
    auto again = page("alice", p->noteId());
    // The check is that something does not happen, so the page first gets some time in which it
    // could have taken the focus.
    QTest::qWait(50);
    EXPECT_FALSE(again->titleField()->hasFocus());
}

TEST_F(NotePageTest, ANoteThatIsGoneSaysSo)
{
    auto p = page("bob", "missing");
    // The label exists from the start and is only hidden, so it can be looked up before the
    // request has failed.
    auto* error = p->findChild<QLabel*>("note-error");
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 10000));
    EXPECT_FALSE(p->editor()->isVisible());
    EXPECT_FALSE(p->loadingRing()->isVisible()) << "the ring stops with the failure";
}

// Until the note arrives a ring in the accent colour stands in for it; then
// the title and text show in its place.
TEST_F(NotePageTest, ARingTurnsUntilTheNoteArrives)
{
    const Note note = sharedWithBob("the body");
    auto b = page("bob", note.id);
    QWidget* ring = b->loadingRing();
    // These checks come before the first wait, because the note can arrive as soon as events are
    // handled.
    ASSERT_TRUE(ring->isVisible());
    EXPECT_FALSE(b->editor()->isVisible());
    EXPECT_FALSE(b->titleField()->isVisible());
    const QImage drawn = ring->grab().toImage();
    const QColor accent = kesh::tg(ring).accent;
    // Counts the pixels that match the accent colour exactly. Smoothed edge pixels are blends and
    // do not match, so the bound is low and asks only that a stroke in that colour is there.
    int accentPixels = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            accentPixels += drawn.pixelColor(x, y) == accent;
    EXPECT_GT(accentPixels, 20) << "the ring is drawn";

    ASSERT_TRUE(QTest::qWaitFor([&] { return b->editor()->isVisible(); }, 10000));
    EXPECT_FALSE(ring->isVisible());
    EXPECT_TRUE(b->titleField()->isVisible());
    EXPECT_EQ(b->titleField()->text(), "Plan");
    EXPECT_EQ(b->editor()->toPlainText(), "the body");
}

} // namespace

namespace {

// Two editors ride out a restart of the server: their streams drop and come
// back, words typed on either side while it was down reach the other and the
// store, and both end with the same text.
TEST(NotePageRestart, TwoEditorsSurviveAServerRestartAndEndWithTheSameText)
{
    // Users, note and access are set up once, before the restart, and are used after it by both
    // pages and by the last comparison with the store, so they have to survive it.
    kesh::test::DevServerFixture server(true);
    ASSERT_TRUE(server.ok());
    server.exportEnvironment();
    for (const char* u : {"alice", "bob"})
        server.server().createUser(u, u);
    const auto apiOf = [&](const QString& user) {
        // The pages hold the token issued here for their whole life, so the restarted server has
        // to accept tokens issued before it went down.
        const QString token = server.server().issueToken(user, devserver::TokenKind::Im);
        return BizApi([token] { return token; }, {});
    };
    const Note note = await(apiOf("alice").notes().createNote("Plan", R"({"ops":[{"insert":"start\n"}]})"));
    NoteAccess access;
    access.users = {{"bob", "edit"}};
    await(apiOf("alice").notes().setNoteAccess(note.id, access));
    const auto open = [&](const QString& user) {
        auto p = std::make_unique<NoteEditorPage>(NoteEditorPage::Params{note.id, {}, {}, {}},
                                                  NoteEditorPage::Services{apiOf(user), user, kesh::im::qtTimers()});
        p->resize(420, 600);
        p->show();
        return p;
    };
    auto a = open("alice");
    auto b = open("bob");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->editable() && b->editable(); }, 10000));
    const auto typeAt = [](NoteEditorPage* p, int at, const QString& text) {
        p->editor()->setSelectionRange(at, 0);
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(p->editor(), &press);
            QCoreApplication::processEvents();
        }
    };
    typeAt(a.get(), 0, "one ");
    // Waiting here gives both sides the same text before the restart, which the offsets used
    // afterwards rely on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->editor()->toPlainText() == "one start"; }, 10000));

    server.restart();
    ASSERT_TRUE(server.ok());
    // Typed on both sides while the streams are down or coming back.
    typeAt(b.get(), int(b->editor()->model().length()) - 1, " two");
    // The two sides type at opposite ends, so the merged text has just one possible order and can
    // be compared as a whole below.
    typeAt(a.get(), 0, "zero ");
    const auto settled = [&] {
        return a->live()->connected() && b->live()->connected() && !a->live()->ot().outstanding() &&
               !b->live()->ot().outstanding() && a->editor()->model() == b->editor()->model();
    };
    // The limit is longer than elsewhere, as both pages must first get their streams back and then
    // exchange what was typed meanwhile.
    ASSERT_TRUE(QTest::qWaitFor(settled, 60000))
        << "a: " << qPrintable(a->editor()->toPlainText()) << "\nb: " << qPrintable(b->editor()->toPlainText());
    EXPECT_EQ(a->editor()->toPlainText(), "zero one start two");
    EXPECT_TRUE(a->editable());
    EXPECT_TRUE(b->editable());
    EXPECT_EQ(kesh::delta::deltaFromWire(await(apiOf("alice").notes().note(note.id)).delta), a->editor()->model());
    EXPECT_TRUE(a->editor()->viewMatchesModel());
    EXPECT_TRUE(b->editor()->viewMatchesModel());
    // Still live: a word now goes straight across.
    typeAt(b.get(), 0, "!");
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->editor()->toPlainText() == "!zero one start two"; }, 10000));
}

} // namespace
