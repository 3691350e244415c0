// The note editor over the whole stack: alice signs in through the real
// sign-in page, writes a new note, shares it with bob (a peer in his own
// process), sees his edit and caret, and comments on a word mentioning him.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include "src/api/notes/notes_client.h"
#include "src/delta/delta_wire.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/notes/editor/note_comments_panel.h"
#include "src/ui/notes/editor/note_overlay.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/editor/note_toolbar.h"
#include "src/ui/notes/note_editor_page.h"

#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QListWidget>
#include <QToolButton>

using namespace kesh;
using namespace kesh::test;
using namespace kesh::ui;

namespace {
namespace noteEv = openim::events;
} // namespace

TEST_F(ChatFullStack, ANoteSharedWithAPeerShowsHisEditAndCaretAndMentionsHimInAComment)
{
    // A fatal assertion inside a helper returns from that helper alone, so the wrapper is what
    // ends the test here when signing in fails. startPeer is called for its result, so the
    // HasFailure check after it does the same job before the peer is used.
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    peer = &startPeer(chatBob);
    ASSERT_FALSE(HasFailure());
    // Fills the page slots reached through nav::pages(), so it has to run before noteEditor({}) is
    // called. The slots are not part of the fixture, which is why the test empties them again with
    // install({}) at its end.
    kesh::ui::notes::installNotePages();

    // A new note: title and body typed into the editor page.
    auto opening = app->rootNavigator()->push(kesh::ui::nav::pages().noteEditor({}));
    // The result of push is kept but not awaited; the test goes on by polling for the page on top
    // of the navigator, and a null page after 10 seconds ends it.
    Q_UNUSED(opening);
    auto* page = waitTop<kesh::ui::notes::NoteEditorPage>(10000);
    ASSERT_NE(page, nullptr);
    QTest::keyClicks(page->titleField(), QStringLiteral("Trip"));
    page->editor()->setFocus();
    QTest::keyClicks(page->editor(), QStringLiteral("pack the tent"));
    api::NotesClient notes = im->biz().notes();
    // Three stages are polled in order: the note gets an id, the live session connects, and the
    // server's own copy holds the typed text. Without an id there is nothing to fetch, so that
    // check comes first. The body is searched in the raw wire text, which works as long as the
    // phrase sits in one insert.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (page->noteId().isEmpty() || !page->live() || !page->live()->connected())
            return false;
        const api::Note n = await(notes.note(page->noteId()));
        return n.title == QStringLiteral("Trip") && n.delta.contains(QStringLiteral("pack the tent"));
    }, 30000));
    const QString id = page->noteId();

    // bob may edit it; his change and his selection arrive live.
    api::NoteAccess access;
    access.users = {{chatBob, QStringLiteral("edit")}};
    await(notes.setNoteAccess(id, access));
    // An edit names the version it was made against, so bob reads the current version with his own
    // session just before posting. That also happens after he was given access. The delta has no
    // retain before its insert, so "Bob: " goes in at offset 0.
    const qint64 base = QJsonDocument::fromJson(bizAs(chatBob, "GET", "/notes/" + id).body).object().value("version").toInteger();
    const api::HttpResponse op = bizAs(chatBob, "POST", "/notes/" + id + "/ops",
                                       QJsonObject{{"base", base},
                                                   {"delta", QJsonObject{{"ops", QJsonArray{QJsonObject{{"insert", "Bob: "}}}}}},
                                                   {"cid", "bob-desk"}});
    ASSERT_EQ(op.status, 200) << op.body.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor()->toPlainText().startsWith(QStringLiteral("Bob: pack the tent")); },
                                30000))
        << page->editor()->toPlainText().toStdString();
    // The presence message uses the same cid as the edit. Index 0 with length 3 selects "Bob" in
    // the text he has just put in.
    ASSERT_EQ(bizAs(chatBob, "POST", "/notes/" + id + "/presence",
                    QJsonObject{{"cid", "bob-desk"}, {"sel", QJsonObject{{"index", 0}, {"length", 3}}}})
                  .status,
              200);
    // The users map is keyed by the cid, not by the user id, so the lookup is for "bob-desk". The
    // selection is optional and is tested before its length is read. people() below gives user ids
    // instead, hence chatBob there.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto users = page->live()->users.value();
        return users.contains("bob-desk") && users.value("bob-desk").sel && users.value("bob-desk").sel->length == 3;
    }, 30000));
    EXPECT_EQ(page->presence()->people(), QStringList{chatBob});
    const kesh::notes::LiveUser bob = page->live()->users.value().value("bob-desk");
    // The overlay is grabbed anew on each poll, because the presence data can be there before the
    // caret is painted. The expected colour is derived from the user id, not from the cid.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QImage shot = page->overlay()->grab().toImage();
        // caretRect is in widget coordinates while the grabbed image is in device pixels, so the
        // point is scaled: with a ratio of 2, a caret centre at (10, 8) is read at pixel (20, 16).
        // The centre is sampled to keep clear of blended edges.
        const QPoint caret = page->overlay()->caretRect(bob).center().toPoint() * shot.devicePixelRatio();
        return shot.pixelColor(caret).rgb() == kesh::ui::notes::noteUserColor(chatBob).rgb();
    }, 5000)) << "bob's caret in his colour";

    // alice comments on "tent", mentioning bob picked from the list; bob gets the tip.
    page->editor()->setSelectionRange(14, 4);
    // The selection counts bob's prefix: "Bob: " takes 5 characters and "tent" began at 9 in "pack
    // the tent", so it now begins at 14. The button turns that selection into the comment's draft.
    QTest::mouseClick(page->commentsButton(), Qt::LeftButton);
    QPlainTextEdit* input = nullptr;
    // The predicate also stores the field it finds in input, so the pointer is set once the wait
    // succeeds. Visibility is required too, since keys are typed into the field right afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return page->commentsPanel() && (input = page->commentsPanel()->findChild<QPlainTextEdit*>("comment-input")) &&
               input->isVisible();
    }, 10000));
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("bring it, @b"));
    auto* mentions = page->commentsPanel()->findChild<QListWidget*>("comment-mentions");
    // Exactly one candidate must be left for "@b", so that item 0, clicked next, can be nobody but
    // bob. The long message prints the typed text and the known users, to tell a filter problem
    // from a missing user.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mentions->isVisible() && mentions->count() == 1; }, 10000))
        << "typed: " << input->toPlainText().toStdString() << " shown " << mentions->isVisible() << " candidates "
        << mentions->count() << " name " << page->userName(chatBob).toStdString() << " users "
        << page->live()->users.value().size() << (mentions->count() ? " first " + mentions->item(0)->text().toStdString() : std::string());
    // Item views take mouse events on their viewport, and visualItemRect is given in viewport
    // coordinates, so both the target and the point refer to the viewport.
    QTest::mouseClick(mentions->viewport(), Qt::LeftButton, {}, mentions->visualItemRect(mentions->item(0)).center());
    QTest::mouseClick(page->commentsPanel()->findChild<QPushButton*>("comment-send"), Qt::LeftButton);
    // The tip reaches bob's process as a custom message whose data field is itself a string, so it
    // is searched as text. Requiring the note's id as well keeps a tip about another note from
    // matching.
    const auto tip = peer->waitEvent(noteEv::RecvNewMessage, [&](const QJsonValue& v) {
        const QString data = v.toObject().value("customElem").toObject().value("data").toString();
        return data.contains(QStringLiteral("kesh.note")) && data.contains(QStringLiteral("mention")) && data.contains(id);
    });
    ASSERT_TRUE(tip.has_value()) << "bob receives the mention tip";
    const QList<api::NoteComment> stored = await(notes.noteComments(id));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().quote, QStringLiteral("tent"));
    EXPECT_EQ(stored.first().mentions, QStringList{chatBob});

    // The stored note is what the editor shows.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Both sides are compared as parsed deltas, so differences in how the JSON is written do
        // not count. Nothing may be outstanding in the live session either, or an edit still on
        // its way could change the result after the comparison.
        return kesh::delta::deltaFromWire(await(notes.note(id)).delta) == page->editor()->model() &&
               !page->live()->ot().outstanding();
    }, 30000));
    EXPECT_TRUE(page->editor()->viewMatchesModel());
    kesh::ui::nav::pages().notebook.install({});
    kesh::ui::nav::pages().noteEditor.install({});
    kesh::ui::nav::pages().vault.install({});
}

TEST_F(ChatFullStack, APicturePickedForANoteIsUploadedAndStoredWhereTheCaretWas)
{
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    kesh::ui::notes::installNotePages();
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("beach.png"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // PNG is lossless, so the colour survives saving and loading exactly. The pixel count at the
    // end depends on that, as it compares for equality with dark cyan.
    ASSERT_TRUE(picture.save(png));

    auto opening = app->rootNavigator()->push(kesh::ui::nav::pages().noteEditor({}));
    Q_UNUSED(opening);
    auto* page = waitTop<kesh::ui::notes::NoteEditorPage>(10000);
    ASSERT_NE(page, nullptr);
    QTest::keyClicks(page->titleField(), QStringLiteral("Beach"));
    page->editor()->setFocus();
    QTest::keyClicks(page->editor(), QStringLiteral("look"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !page->noteId().isEmpty() && page->live() && page->live()->connected(); }, 30000));

    // The picture button asks for a file; the chosen one is uploaded and lands at the caret.
    page->editor()->setSelectionRange(4, 0);
    // "look" is 4 characters long, so the empty selection at 4 is the end of the word, and the
    // picture is expected between the word and the closing newline.
    QTest::mouseClick(page->toolbar()->button(QStringLiteral("image")), Qt::LeftButton);
    QFileDialog* files = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    files = d;
            return files != nullptr;
        },
        10000));
    files->selectFile(png);
    // accept is a protected slot of QFileDialog, so it is called by name through the meta-object.
    // Queued, it runs from the event loop during the wait that follows.
    QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
    QString url;
    // The picture counts as landed once the model has an embed whose image value is a string. The
    // address is taken from there because the server chooses it, and the expected delta below is
    // built from it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<delta::Op> ops = page->editor()->model().ops();
            for (const delta::Op& op : ops)
                if (op.isEmbed && op.embed.value(QStringLiteral("image")).isString())
                    url = op.embed.value(QStringLiteral("image")).toString();
            return !url.isEmpty();
        },
        30000))
        << page->editor()->toPlainText().toStdString();
    EXPECT_TRUE(url.startsWith(QStringLiteral("https://"))) << url.toStdString();

    // The stored note holds it where it was put, and its preview picture is it.
    api::NotesClient notes = im->biz().notes();
    const delta::Delta want = delta::Delta()
                                  .insert(QStringLiteral("look"))
                                  .insert(QJsonObject{{QStringLiteral("image"), url}})
                                  .insert(QStringLiteral("\n"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const api::Note n = await(notes.note(page->noteId()));
            return delta::deltaFromWire(n.delta) == want && n.thumb == url;
        },
        30000));
    EXPECT_EQ(page->editor()->model(), want);

    // The editor draws the picture itself, fetched from the server with the
    // user's session, at its own size in the column.
    int cyan = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage shot = page->editor()->viewport()->grab().toImage();
            // The count starts again at zero for each grab; otherwise repeated polls would add up
            // and pass the threshold with a picture that is only partly drawn. The threshold is 64
            // * 48 * 3 / 4 = 2304 of the 3072 pixels, so a quarter may be missing.
            cyan = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    cyan += shot.pixelColor(x, y) == QColor(Qt::darkCyan) ? 1 : 0;
            return cyan > 64 * 48 * 3 / 4;
        },
        30000))
        << cyan << " picture pixels drawn";
    // The upper bound catches enlargement: at double size the picture would cover 12288 pixels
    // instead of 3072. Both bounds count pixels of the grab, so they assume a device pixel ratio
    // of 1.
    EXPECT_LE(cyan, 64 * 48) << "not scaled up";
    kesh::ui::nav::pages().notebook.install({});
    kesh::ui::nav::pages().noteEditor.install({});
    kesh::ui::nav::pages().vault.install({});
}
