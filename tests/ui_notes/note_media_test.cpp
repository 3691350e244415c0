// Pictures and videos pasted and dropped into the note editor against the
// in-process development server: through the clipboard and drag events, the
// upload strip's buttons, and where the media land.
#include "src/api/notes/notes_client.h"
#include "src/delta/delta_wire.h"
#include "src/i18n/i18n.h"
#include "src/media/upload_limits.h"
#include "src/ui/notes/editor/note_comments_panel.h"
#include "src/ui/notes/editor/note_image_strip.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/app_error.h"
#include "src/util/observable.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <qcoro/qcorosignal.h>

using namespace kesh::api;
using kesh::t;
using kesh::delta::Delta;
using kesh::test::await;
using namespace kesh::ui::notes;

namespace {

// One upload the test answers by hand.
struct NoteMediaGate {
    // Emitting changed resumes the waiting upload, which then reads the two fields below. They
    // must therefore be set before the signal is emitted.
    kesh::ObservableSignal answered;
    QString url;
    QString error;
};

// The gate is taken by value, so the suspended coroutine holds its own reference and the gate
// lives on even after a retry has replaced it in the map.
QCoro::Task<QString> noteMediaAwait(std::shared_ptr<NoteMediaGate> gate)
{
    // The wait is for the next emission; one sent before the coroutine gets here is not
    // remembered. On resuming, a nonempty error takes precedence and is thrown as an AppError, so
    // the page sees a failed upload. With both fields empty the upload ends with an empty address.
    co_await qCoro(&gate->answered, &kesh::ObservableSignal::changed);
    if (!gate->error.isEmpty())
        throw kesh::AppError(0, gate->error);
    co_return gate->url;
}

// Runs the editor page against the development server with uploads held back. open makes a note
// and openPage shows it; each upload the page starts leaves a gate under its job id in gates, and
// stays suspended until finish, or the test itself, answers it. TearDown releases whatever is
// still waiting before it deletes the windows.
class NoteMediaTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        fixture.server().createUser("alice", "alice");
    }
    void TearDown() override
    {
        // Order matters here. Uploads still suspended are resumed first, the event passes then let
        // their continuations run while the pages exist, and the windows go last. Deleting the
        // windows first would leave those continuations to run against pages that are gone.
        for (const auto& gate : *gates)
            emit gate->answered.changed();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        for (QWidget* w : windows)
            delete w;
        // The toast and the upload limits are not owned by the fixture and would carry over into
        // the next test. Without a toast the pointer is null, and deleting null does nothing.
        delete kesh::ui::currentToast();
        kesh::media::resetUploadLimits();
    }

    BizApi api()
    {
        // Each call issues a token of its own, and the lambda keeps a copy of it, so the returned
        // client does not depend on this function's locals.
        const QString token = fixture.server().issueToken("alice", devserver::TokenKind::Im);
        return BizApi([token] { return token; }, {});
    }

    // alice's note with that text, open in her editor; its uploads wait for the test.
    NoteEditorPage* open(const char* text, const std::function<void(NoteEditorPage::Services&)>& adjust = {})
    {
        // The text is put into the JSON as it stands, so it must not contain quotes or
        // backslashes. In the raw string \n is the JSON escape, so "hello" is stored as one insert
        // of "hello" and a newline, which is why the expected deltas end with a newline.
        noteId = await(api().notes().createNote(
                           "Media", QStringLiteral(R"({"ops":[{"insert":"%1\n"}]})").arg(QString::fromUtf8(text))))
                     .id;
        return openPage(adjust);
    }

    // alice's editor on the note made last.
    NoteEditorPage* openPage(const std::function<void(NoteEditorPage::Services&)>& adjust = {})
    {
        NoteEditorPage::Services s{api(), "alice"};
        // The callback captures the shared map instead of the fixture, so an upload can still
        // register its gate without touching this object.
        auto shared = gates;
        s.uploadJob = [shared](kesh::notes::NoteImageJob job, kesh::notes::UploadProgress) {
            auto gate = std::make_shared<NoteMediaGate>();
            // insert overwrites an existing entry, so a retry under the same job id puts a fresh
            // gate in place of the answered one. The lambda is not a coroutine itself: it hands
            // the gate to noteMediaAwait as an argument, so nothing suspended relies on the
            // lambda's captures.
            shared->insert(job.id, gate);
            return noteMediaAwait(gate);
        };
        // Applied after the defaults are set, so a test can add to them or replace them, and
        // before the services are moved into the page.
        if (adjust)
            adjust(s);
        auto* page = new NoteEditorPage({noteId, {}, {}, {}}, std::move(s));
        auto* window = new QWidget;
        auto* nav = new kesh::ui::Navigator(page, window);
        // At a width of 480 the comments open as a sheet; tests that want them at the side widen
        // the window later. The navigator is in no layout, so it has to be given the window's size
        // by hand here and after each later resize.
        window->resize(480, 700);
        nav->resize(window->size());
        window->show();
        windows << window;
        window_ = window;
        // A fatal assertion cannot be used in a function that returns a value, so a page that
        // never becomes editable is recorded as a failure and still returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->editable(); }, 10000));
        return page;
    }

    void finish(int id, const QString& url)
    {
        // The upload may not have started when the test calls this, and value() on a missing key
        // would give a null gate. The address is stored before the signal, since the coroutine
        // reads it as soon as it resumes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gates->contains(id); }, 5000));
        gates->value(id)->url = url;
        emit gates->value(id)->answered.changed();
    }

    static void paste(NoteEditorPage* page, QMimeData* data)
    {
        // The clipboard takes ownership of the data, so callers do not delete it. The paste goes
        // through Ctrl+V on the focused editor, and thus through its own key handling.
        QApplication::clipboard()->setMimeData(data);
        page->editor()->setFocus();
        QTest::keyClick(page->editor(), Qt::Key_V, Qt::ControlModifier);
    }

    // Drops data at the place of a document offset, as a drag from outside.
    static void drop(NoteEditorPage* page, QMimeData* data, int offset)
    {
        QTextCursor at(page->editor()->document());
        at.setPosition(offset);
        // cursorRect is in viewport coordinates, which is also what the events need, as a text
        // edit receives drags on its viewport. The offset is turned into a point here, and the
        // page has to turn that point back into the offset.
        const QPointF point = page->editor()->cursorRect(at).center();
        QWidget* viewport = page->editor()->viewport();
        QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        // Qt delivers a drop to a widget that has accepted the drag, so a refused enter event
        // would make the drop below unrealistic. Both events are sent synchronously, which allows
        // the hint to be checked right after each one.
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(page->dropHint()->isVisible()) << "the hint covers the editor while dragging";
        QDropEvent dropped(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropped);
        EXPECT_FALSE(page->dropHint()->isVisible());
        // Drag and drop events refer to the data without owning it, unlike the clipboard in paste,
        // so it is released here once both events are handled.
        delete data;
    }

    static QString shownToast() { return kesh::ui::currentToast() ? kesh::ui::currentToast()->text() : QString(); }
    static QString opsOf(const Delta& d) { return QString::fromUtf8(QJsonDocument(d.toJsonOps()).toJson(QJsonDocument::Compact)); }
    static QJsonObject image(const QString& url) { return QJsonObject{{"image", url}}; }

    // Asks the server again on each call, so polling it shows when the editor's changes have been
    // saved.
    Delta stored() { return kesh::delta::deltaFromWire(await(api().notes().note(noteId)).delta); }

    // Declared first and therefore destroyed last, so the server outlives the other members.
    kesh::test::DevServerFixture fixture;
    QList<QWidget*> windows;
    std::shared_ptr<QMap<int, std::shared_ptr<NoteMediaGate>>> gates =
        std::make_shared<QMap<int, std::shared_ptr<NoteMediaGate>>>();
    QString noteId;
    QWidget* window_ = nullptr;
};

TEST_F(NoteMediaTest, APastedPictureWithWordsReplacesTheSelectionAndLandsAfterThemWhileTheCaretStays)
{
    NoteEditorPage* page = open("hello world");
    page->editor()->setSelectionRange(6, 5);
    auto* data = new QMimeData;
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    data->setImageData(picture);
    data->setText(QStringLiteral("look"));
    paste(page, data);

    // The selection covers "world" (offset 6, length 5), and the words replace it at once without
    // waiting for the picture. "hello " is 6 characters and "look" is 4, so the upload is queued
    // for offset 10, just after the words.
    EXPECT_EQ(page->editor()->model(), Delta().insert(QStringLiteral("hello look\n")));
    ASSERT_EQ(page->imageJobs()->jobs().size(), 1);
    EXPECT_EQ(page->imageJobs()->jobs().first().start, 10);
    EXPECT_TRUE(page->imageJobs()->jobs().first().bytes.has_value());
    EXPECT_TRUE(page->imageStrip()->isVisible());
    EXPECT_NE(page->imageStrip()->findChild<QWidget*>("img-job-1"), nullptr);
    EXPECT_EQ(page->imageStrip()->summary()->text(), t("notes.imagesUploading", {{"n", "1"}}));

    // The user goes on typing before the picture's place; it lands after the words.
    page->editor()->setSelectionRange(0, 0);
    QTest::keyClicks(page->editor(), QStringLiteral("Oh "));
    const QString url = QStringLiteral("https://media.test/1.png");
    finish(1, url);
    // Typing "Oh " puts 3 characters before the pending place and moves it from 10 to 13, the
    // length of "Oh hello look". The caret at 3 lies before that place, so the insertion must
    // leave it alone.
    const Delta want = Delta().insert(QStringLiteral("Oh hello look")).insert(image(url)).insert(QStringLiteral("\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor()->model() == want; }, 5000)) << qPrintable(opsOf(page->editor()->model()));
    EXPECT_EQ(page->editor()->selectionRange(), std::make_pair(3, 0)) << "the caret stays where the user was";
    EXPECT_TRUE(page->editor()->viewMatchesModel());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->imageStrip()->isVisible(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored() == want; }, 10000)) << qPrintable(opsOf(stored()));
}

TEST_F(NoteMediaTest, PastedFilesAndRichContent)
{
    NoteEditorPage* page = open("hello");
    QTemporaryDir dir;
    // Writes a small file and returns its local address; the file is closed when f goes out of
    // scope. The bytes are not real media, which is enough here because the test answers the
    // uploads itself.
    const auto file = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return QUrl::fromLocalFile(f.fileName());
    };

    // Only documents: nothing is pasted, the user is told why.
    auto* docs = new QMimeData;
    docs->setUrls({file("a.pdf", "pdf"), file("b.txt", "txt")});
    // Copied files come with their names as text. With documents alone, that text must not end up
    // in the note either, which the unchanged model confirms.
    docs->setText(QStringLiteral("a.pdf b.txt"));
    paste(page, docs);
    EXPECT_EQ(shownToast(), t("notes.mediaOnly"));
    EXPECT_EQ(page->editor()->model(), Delta().insert(QStringLiteral("hello\n")));
    EXPECT_FALSE(page->imageJobs()->busy());

    // Pictures and a video copied in the file manager: all queued at the caret, pictures first.
    auto* files = new QMimeData;
    files->setUrls({file("c.mp4", QByteArray(100, 'v')), file("d.png", "png"), file("e.txt", "e")});
    page->editor()->setSelectionRange(5, 0);
    paste(page, files);
    // The text file is left out and the picture goes ahead of the video although the video is
    // first in the list. So job 1 is d.png and job 2 is c.mp4, both queued at offset 5, the end of
    // "hello".
    ASSERT_EQ(page->imageJobs()->jobs().size(), 2);
    EXPECT_TRUE(page->imageJobs()->jobs()[0].bytes.has_value());
    ASSERT_TRUE(page->imageJobs()->jobs()[1].video.has_value());
    EXPECT_EQ(page->imageJobs()->jobs()[1].video->name, QStringLiteral("c.mp4"));
    EXPECT_EQ(page->imageJobs()->jobs()[1].start, 5);
    const QString picture = QStringLiteral("https://media.test/d.png");
    const QString video = QStringLiteral("https://media.test/c.mp4");
    // The answers come in reverse order on purpose. The video lands at 5 first, and the picture,
    // queued for the same offset, must still end up before it: the order follows the queue, not
    // the time of arrival.
    finish(2, video);
    finish(1, picture);
    // A video is not embedded like a picture. It becomes text made of the translated label and the
    // file name, with a link to the uploaded address.
    const Delta withMedia = Delta()
                                .insert(QStringLiteral("hello"))
                                .insert(image(picture))
                                .insert(t("im.summary.video") + QStringLiteral(" c.mp4"), QJsonObject{{"link", video}})
                                .insert(QStringLiteral("\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor()->model() == withMedia; }, 5000))
        << qPrintable(opsOf(page->editor()->model()));

    // Rich content with words: pasted through the editor, its foreign picture uploaded again at its place.
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<p>see <img src=\"https://elsewhere.test/x.png\"><b>this</b></p>"));
    rich->setText(QStringLiteral("see this"));
    page->editor()->setSelectionRange(0, 0);
    paste(page, rich);
    const Delta pasted = Delta().insert(QStringLiteral("see ")).insert(QStringLiteral("this"), QJsonObject{{"bold", true}});
    // "see " and "this" are 4 characters each, so the slice from 0 to 8 is the pasted part. The
    // foreign picture is absent from it while its upload waits; its job remembers offset 4,
    // between the two words.
    EXPECT_EQ(page->editor()->model().slice(0, 8), pasted) << qPrintable(opsOf(page->editor()->model()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->imageJobs()->jobs().size() == 1; }, 5000));
    EXPECT_EQ(page->imageJobs()->jobs().first().source, QStringLiteral("https://elsewhere.test/x.png"));
    EXPECT_EQ(page->imageJobs()->jobs().first().start, 4);
    const QString again = QStringLiteral("https://media.test/x.png");
    // Job ids continue across pastes, so after the picture and the video this one is 3. An embed
    // has length 1, so once landed it fills the slice from 4 to 5.
    finish(3, again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor()->model().slice(4, 5) == Delta().insert(image(again)); }, 5000))
        << qPrintable(opsOf(page->editor()->model()));
    EXPECT_TRUE(page->editor()->viewMatchesModel());
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored() == page->editor()->model(); }, 10000));
}

TEST_F(NoteMediaTest, DroppedFilesLandUnderTheDropPointAndTooBigVideosAreRefused)
{
    NoteEditorPage* page = open("one two three");
    QTemporaryDir dir;
    const QString png = dir.filePath("p.png");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(png));
    // A video over the upload limit (a sparse file: nothing is written).
    QFile big(dir.filePath("big.mp4"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 210 * 1024 * 1024 is 220200960 bytes. The factor is a 64-bit literal, as in the checkSize
    // call below, so both compute the same size.
    ASSERT_TRUE(big.resize(210LL * 1024 * 1024));
    big.close();

    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(png), QUrl::fromLocalFile(big.fileName())});
    drop(page, data, 4);
    // The expected text comes from the same size check the limits use. It is dereferenced
    // directly, which requires the check to refuse this size. The refused video does not hold back
    // the picture dropped with it.
    EXPECT_EQ(shownToast(), *kesh::media::checkSize("video", 210LL * 1024 * 1024));
    ASSERT_EQ(page->imageJobs()->jobs().size(), 1);
    EXPECT_EQ(page->imageJobs()->jobs().first().start, 4);

    // Only documents dropped: the user is told; nothing is queued.
    QFile doc(dir.filePath("x.pdf"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    auto* docs = new QMimeData;
    docs->setUrls({QUrl::fromLocalFile(doc.fileName())});
    // In "one two three" offset 4 is the start of "two" and 8 the start of "three", so this drop
    // and the next aim at a different word from the first.
    drop(page, docs, 8);
    // The message for a drop differs from the one for pasted documents. The job count stays at 1
    // because the picture from the first drop is still waiting.
    EXPECT_EQ(shownToast(), t("notes.dropImagesOnly"));
    EXPECT_EQ(page->imageJobs()->jobs().size(), 1);

    // Picture data dropped as it is lands under the drop point too.
    auto* raw = new QMimeData;
    raw->setImageData(picture);
    drop(page, raw, 8);
    ASSERT_EQ(page->imageJobs()->jobs().size(), 2);
    EXPECT_EQ(page->imageJobs()->jobs()[1].start, 8);
    // None of the uploads is answered, so the text has not changed: a queued picture leaves no
    // placeholder in the model. TearDown releases the waiting ones.
    EXPECT_EQ(page->editor()->model(), Delta().insert(QStringLiteral("one two three\n")));
}

TEST_F(NoteMediaTest, TheStripRetriesAndDiscardsFailedUploads)
{
    NoteEditorPage* page = open("abc");
    auto* data = new QMimeData;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::green);
    data->setImageData(picture);
    page->editor()->setSelectionRange(3, 0);
    paste(page, data);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gates->contains(1); }, 5000));
    gates->value(1)->error = QStringLiteral("too big");
    emit gates->value(1)->answered.changed();
    // The retry button exists as soon as the job has a row in the strip, so it can be looked up
    // before the failure has arrived; it becomes visible once it has. Its tooltip carries the text
    // of the error.
    auto* retry = page->imageStrip()->findChild<QToolButton*>("img-retry-1");
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return retry->isVisible(); }, 5000));
    EXPECT_EQ(retry->toolTip(), QStringLiteral("too big"));
    EXPECT_EQ(page->imageStrip()->summary()->text(), t("notes.imagesFailed", {{"n", "1"}}));

    // Retry starts a new upload, which lands.
    const auto first = gates->value(1);
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_FALSE(retry->isVisible());
    // The retried job keeps id 1, so the new gate has replaced the old one in the map. Holding the
    // old gate in first keeps its memory in use, so a differing pointer really means a new upload.
    ASSERT_NE(gates->value(1), first) << "uploaded again";
    const QString url = QStringLiteral("https://media.test/g.png");
    finish(1, url);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page->editor()->model() == Delta().insert(QStringLiteral("abc")).insert(image(url)).insert(QStringLiteral("\n")); },
        5000));

    // A second one is discarded from its close button: nothing lands.
    auto* more = new QMimeData;
    more->setImageData(picture);
    paste(page, more);
    auto* discard = page->imageStrip()->findChild<QToolButton*>("img-discard-2");
    ASSERT_NE(discard, nullptr);
    EXPECT_EQ(discard->toolTip(), t("notes.imageDiscard"));
    QTest::mouseClick(discard, Qt::LeftButton);
    EXPECT_FALSE(page->imageJobs()->busy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->imageStrip()->isVisible(); }, 5000));
    // Discarding removes the job but does not resume the coroutine waiting at the gate, so the
    // upload can still be answered late. That answer must be ignored.
    finish(2, QStringLiteral("https://media.test/h.png"));
    // Something that should not happen gives no condition to wait for, so the event loop gets a
    // short time in which a wrong insertion would show. The length of 5 is "abc", the first
    // picture and the closing newline.
    QTest::qWait(50);
    EXPECT_EQ(page->editor()->model().length(), 5) << "the discarded picture never lands";
}

// The comments open in a sheet in a narrow window and at the side in a wide
// one; friends and group members given access are mention candidates.
TEST_F(NoteMediaTest, CommentsSheetWhenNarrowAndFriendsAndMembersAsMentionCandidates)
{
    QList<NoteAccess> asked;
    noteId = await(api().notes().createNote("Media", R"({"ops":[{"insert":"one word here\n"}]})")).id;
    NoteAccess access;
    access.friends = QStringLiteral("view");
    await(api().notes().setNoteAccess(noteId, access));
    NoteEditorPage* page = openPage([&](NoteEditorPage::Services& s) {
        s.morePeople = [&asked](NoteAccess access) -> QCoro::Task<QList<std::pair<QString, QString>>> {
            asked << access;
            // The three people cover three cases: carol has a name, alice is the user herself and
            // must be left out, and dave has an empty name. That makes two candidates, in the
            // order given.
            co_return QList<std::pair<QString, QString>>{{"carol", "Carol Friend"}, {"alice", "Me"}, {"dave", ""}};
        };
    });
    // Opening the page starts the comments and the lookup of people separately, so the wait covers
    // both before anything is clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->comments() && page->comments()->loaded() && !asked.isEmpty(); }, 10000));
    EXPECT_EQ(asked.last().friends, QStringLiteral("view"));

    page->editor()->setSelectionRange(4, 4);
    QTest::mouseClick(page->commentsButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->commentsPanel() && page->commentsPanel()->isVisible(); }, 5000));
    EXPECT_EQ(page->commentsPanel()->objectName(), QStringLiteral("comments-sheet"));
    // Offset 4 with length 4 selects "word", and opening the comments with a selection starts a
    // draft for it. The composer typed into next belongs to that draft.
    EXPECT_TRUE(page->commentsPanel()->draft().has_value());
    auto* input = page->commentsPanel()->findChild<QPlainTextEdit*>("comment-input");
    ASSERT_NE(input, nullptr);
    input->setFocus();
    QTest::keyClicks(input, "@");
    auto* mentions = page->commentsPanel()->findChild<QListWidget*>("comment-mentions");
    ASSERT_NE(mentions, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mentions->isVisible() && mentions->count() == 2; }, 5000)) << mentions->count();
    EXPECT_EQ(mentions->item(0)->text(), QStringLiteral("Carol Friend"));
    EXPECT_EQ(mentions->item(1)->text(), QStringLiteral("dave")) << "a nameless member goes by the name known for the id";

    // Closed, then in a wide window: at the side; a narrower window hides it again.
    QWidget* sheet = page->commentsPanel()->window();
    sheet->close();
    // Closing the sheet may either drop the panel or merely hide it; both count as closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->commentsPanel() == nullptr || !page->commentsPanel()->isVisible(); }, 5000));
    window_->resize(1000, 700);
    window_->findChild<kesh::ui::Navigator*>()->resize(window_->size());
    page->openComments();
    ASSERT_NE(page->commentsPanel(), nullptr);
    EXPECT_EQ(page->commentsPanel()->objectName(), QStringLiteral("comments-side"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->commentsPanel()->isVisible(); }, 5000));
    window_->resize(600, 700);
    window_->findChild<kesh::ui::Navigator*>()->resize(window_->size());
    // The side panel is found by name because it still exists after narrowing; it is hidden and
    // not deleted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->findChild<QWidget*>("comments-side")->isVisible(); }, 5000));
}

} // namespace

namespace {

// The mention candidates follow the note's rules: back from the access page,
// friends and members given access since are offered, and those no longer
// reached are not.
TEST_F(NoteMediaTest, MentionCandidatesFollowTheAccessRules)
{
    noteId = await(api().notes().createNote("Media", R"({"ops":[{"insert":"one word here\n"}]})")).id;
    NoteAccess access;
    access.friends = QStringLiteral("view");
    await(api().notes().setNoteAccess(noteId, access));
    // Puts a plain label in place of the access page, so the access button pushes something the
    // test can recognise by its object name. The rules are then changed through the API while it
    // is on top.
    kesh::ui::nav::pages().noteAccess.install([](QString, NoteAccess, bool) -> QWidget* {
        auto* w = new QLabel("access");
        w->setObjectName("media-test-access-page");
        return w;
    });
    QList<NoteAccess> asked;
    NoteEditorPage* page = openPage([&asked](NoteEditorPage::Services& s) {
        s.morePeople = [&asked](NoteAccess rules) -> QCoro::Task<QList<std::pair<QString, QString>>> {
            asked << rules;
            // The answer is computed from the rules passed in: friends access yields carol, and
            // each group yields one member, so "g1" gives "Gina of g1". A stale candidate would
            // thus show which rules it came from.
            QList<std::pair<QString, QString>> found;
            if (!rules.friends.isEmpty())
                found.append({QStringLiteral("carol"), QStringLiteral("Carol Friend")});
            for (const auto& group : rules.groups)
                found.append({QStringLiteral("gina-") + group.id, QStringLiteral("Gina of ") + group.id});
            co_return found;
        };
    });
    window_->resize(1000, 700);
    window_->findChild<kesh::ui::Navigator*>()->resize(window_->size());
    // Requires exactly one lookup on opening, so that the count of 2 after the access page can be
    // put down to coming back from it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->comments() && page->comments()->loaded() && asked.size() == 1; }, 10000));

    // What "@" offers in a fresh comment on a selection.
    const auto offered = [&] {
        page->editor()->setSelectionRange(0, 3);
        QTest::mouseClick(page->commentsButton(), Qt::LeftButton);
        QStringList names;
        NoteCommentsPanel* panel = page->commentsPanel();
        // The helper answers with a marker in brackets when the panel or the composer does not
        // appear, so such a failure cannot be mistaken for an empty list of candidates, which is a
        // valid result.
        if (!panel || !QTest::qWaitFor([&] { return panel->isVisible(); }, 5000))
            return QStringList{"(no panel)"};
        QPlainTextEdit* input = nullptr;
        // The draft's composer shows once the panel has laid it out.
        if (!QTest::qWaitFor([&] {
                // Repeated calls can leave more than one composer in the panel, so the visible one
                // is picked. The list is matched below through its parent, which must contain this
                // same input.
                for (auto* field : panel->findChildren<QPlainTextEdit*>("comment-input"))
                    if (field->isVisible())
                        input = field;
                return input != nullptr;
            }, 5000))
            return QStringList{"(no composer)"};
        input->setFocus();
        QTest::keyClicks(input, "@");
        QListWidget* list = nullptr;
        // None shows when nobody is offered.
        [[maybe_unused]] const bool listed = QTest::qWaitFor([&] {
            for (auto* l : panel->findChildren<QListWidget*>("comment-mentions"))
                if (l->isVisible() && l->parentWidget()->isAncestorOf(input))
                    list = l;
            return list != nullptr;
        }, 3000);
        for (int i = 0; list && i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    };
    EXPECT_EQ(offered(), QStringList({"Carol Friend"}));

    // The owner gives a group access instead of friends on the access page.
    QTest::mouseClick(page->accessButton(), Qt::LeftButton);
    auto* nav = kesh::ui::Navigator::of(page);
    // The pop further down removes the page on top, so the access page must have arrived first;
    // otherwise the editor itself would be taken off.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return nav->topPage() && nav->topPage()->objectName() == "media-test-access-page"; }, 5000));
    NoteAccess groups;
    // A fresh NoteAccess leaves friends empty, so storing it swaps the friends rule for the group
    // rule. The editor is not told directly and has to read the rules again when it is back on
    // top.
    groups.groups = {{"g1", "view", "edit"}};
    await(api().notes().setNoteAccess(noteId, groups));
    nav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 2; }, 10000));
    EXPECT_EQ(asked.last().groups.size(), 1);
    EXPECT_TRUE(asked.last().friends.isEmpty());
    EXPECT_EQ(offered(), QStringList({"Gina of g1"}));

    // Back to only the owner: nobody beyond the note's own people.
    QTest::mouseClick(page->accessButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return nav->topPage() && nav->topPage()->objectName() == "media-test-access-page"; }, 5000));
    await(api().notes().setNoteAccess(noteId, NoteAccess()));
    nav->pop();
    // With nobody but the owner there is no lookup to wait for, so the button's private property
    // tells that the new rules have arrived. The count must then still be 2, and "@" offers
    // nobody.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->accessButton()->property("private").toBool(); }, 10000));
    EXPECT_EQ(asked.size(), 2) << "nothing to look up";
    EXPECT_EQ(offered(), QStringList());
    // The slot is shared with other tests through nav::pages(), so the label is removed again.
    kesh::ui::nav::pages().noteAccess.install({});
}

} // namespace
