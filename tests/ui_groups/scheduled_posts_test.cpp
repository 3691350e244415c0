// A channel's scheduled posts over scripted services, through the pages'
// widgets: the media kind by extension, the editor's checks before anything
// is uploaded, a video without a thumbnail, the draft opening the editor once,
// and the rows' states.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "openim/client/openim_error.h"
#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/groups/scheduled_posts_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::test {
namespace {

using namespace ui::groups;

// Built without a time zone, so this is local time. That is why the queued time is compared after
// toUTC(), while a row's label shows the local clock.
const QDateTime kSchedNow(QDate(2026, 3, 5), QTime(9, 7));

// Holds what the scripted services answer and records what they were asked. The lambdas from
// deps() capture this object's address, so each page given a set of deps writes to the same
// record.
struct ScheduleWorld {
    QList<api::ScheduledPost> posts;
    // Counts the listings, which lets a test wait for the page to read the list again after an
    // editor closes.
    int lists = 0;
    QStringList uploads;
    struct Added {
        QDateTime at;
        QJsonObject content;
        qint64 type;
        QString pushText;
    };
    QList<Added> added;

    ScheduledDeps deps()
    {
        ScheduledDeps d;
        d.list = [this](QString) -> QCoro::Task<QList<api::ScheduledPost>> {
            ++lists;
            QList<api::ScheduledPost> listed = posts; // a copy: co_return moves what it is given
            co_return listed;
        };
        // Deleting succeeds without a trace; the tests look only at whether the delete button is
        // there.
        d.remove = [](QString, QString) -> QCoro::Task<> { co_return; };
        // Records the post but leaves posts alone, so a listing after a submit returns the same
        // rows as before.
        d.add = [this](QString, QDateTime at, QJsonObject content, qint64 type, QString push) -> QCoro::Task<> {
            added.append({at, content, type, push});
            co_return;
        };
        // The address ends in the upload count taken after the append, so the first file gets 1
        // and the second gets 2.
        d.upload = [this](QString path) -> QCoro::Task<QString> {
            uploads << path;
            co_return QStringLiteral("https://files.example/") + QString::number(uploads.size());
        };
        // No thumbnail can be made, while the length probe below does answer. The video case
        // therefore fails on the thumbnail and not on the length.
        d.probe.thumbnail = [](QString, QString) -> QCoro::Task<bool> { co_return false; };
        d.probe.seconds = [](QString) -> QCoro::Task<qint64> { co_return 3; };
        d.now = [] { return kSchedNow; };
        return d;
    }
};

// Gives an empty string when no toast is up, so it can be polled while waiting for one to appear.
QString scheduleToast()
{
    ui::ToastBubble* t = ui::currentToast();
    return t ? t->text() : QString();
}

TEST(ScheduledMediaTypeTest, VideoByExtensionInAnyCaseElsePicture)
{
    // The .MOV row needs a match that ignores case. In /home/a.mp4/photo the extension belongs to
    // a folder, so the file still counts as a picture, 102.
    const struct {
        const char* path;
        qint64 type;
    } cases[] = {{"/home/a/clip.MOV", 104}, {"/home/a/clip.m4v", 104}, {"/home/a/photo.HEIC", 102},
                 {"/home/a/photo.jpg", 102}, {"/home/a.mp4/photo", 102}, {"/home/a/clip.webm", 104}};
    for (const auto& c : cases)
        EXPECT_EQ(scheduledMediaType(QString::fromLatin1(c.path)), c.type) << c.path;
}

class ScheduledPagesTest : public ::testing::Test {
protected:
    std::unique_ptr<ui::Navigator> nav;
    ScheduleWorld w;

    void SetUp() override
    {
        // The plain widget is the bottom page, so popping an editor leaves something on top. The
        // navigator is sized and shown because a later test waits for the text box to be visible
        // and reads its pixels.
        nav = std::make_unique<ui::Navigator>(new QWidget);
        nav->resize(420, 760);
        nav->show();
    }
    // The push's result is dropped on return. Tests watch nav->topPage() to learn that the editor
    // has closed instead of awaiting the push.
    ScheduleEditorPage* openEditor(const QString& text)
    {
        auto* page = new ScheduleEditorPage(QStringLiteral("g1"), text, w.deps());
        auto pushing = nav->push(page);
        Q_UNUSED(pushing);
        return page;
    }
};

TEST_F(ScheduledPagesTest, SubmitsAreCheckedBeforeAnythingIsUploaded)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.MOV"));
    {
        // The block closes the file, so its bytes are written before the editor is handed the
        // path.
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not really a video");
    }
    // Each failing row breaks one check and passes the others: the blank text has a time an hour
    // ahead, and "Hello" has text but a time of exactly now, which shows that now itself is
    // refused.
    const struct {
        const char* name;
        QString text;
        int hoursAhead;
        bool video;
        const char* toastKey; // empty: queued
    } cases[] = {
        {"blank text", QStringLiteral("   "), 1, false, "channels.schedulePh"},
        {"a time not after now", QStringLiteral("Hello"), 0, false, "channels.scheduleFuture"},
        {"a video without a thumbnail", QString(), 2, true, "app.chat.chatPage.videoUnreadable"},
        {"a text an hour ahead", QStringLiteral("  Ferry news at nine "), 1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The world is shared by all rows, so the records are emptied for the size check below to
        // speak of this row's submit alone.
        w.added.clear();
        w.uploads.clear();
        ScheduleEditorPage* page = openEditor(c.text);
        EXPECT_EQ(page->time(), kSchedNow.addSecs(3600)) << "an hour from now at first";
        // With hoursAhead 0 the time is 09:07, equal to now; with 1 it is 10:07, the editor's own
        // default.
        page->setTime(kSchedNow.addSecs(3600 * c.hoursAhead));
        if (c.video)
            page->attach(clip, QStringLiteral("clip.MOV"), scheduledMediaType(clip));
        page->findChild<QPushButton*>("submit")->click();
        if (QString::fromLatin1(c.toastKey).isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.added.size() == 1; }, 5000));
            // The typed text has two spaces in front and one behind; both the content and the push
            // text must arrive trimmed.
            EXPECT_EQ(w.added.first().content, (QJsonObject{{"content", "Ferry news at nine"}}));
            EXPECT_EQ(w.added.first().type, 101);
            EXPECT_EQ(w.added.first().pushText, QStringLiteral("Ferry news at nine"));
            EXPECT_EQ(w.added.first().at, kSchedNow.addSecs(3600).toUTC());
            EXPECT_TRUE(QTest::qWaitFor([&] { return nav->topPage() != page; }, 5000)) << "the editor closes";
        } else {
            // Each failing row expects a different message, so a toast left over from the row
            // before cannot satisfy this wait.
            ASSERT_TRUE(QTest::qWaitFor([&] { return scheduleToast() == kesh::t(QString::fromLatin1(c.toastKey)); }, 5000))
                << scheduleToast().toStdString();
            // The toast may show before the submit has run to its end, so the busy flag is waited
            // for and not read once.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page->busy(); }, 5000));
            EXPECT_TRUE(w.added.isEmpty());
            if (!c.video) {
                EXPECT_TRUE(w.uploads.isEmpty());
            }
            EXPECT_EQ(nav->topPage(), page) << "the editor stays with its content";
            // A refused submit leaves the editor open, so it is removed here; the queued row's
            // editor has closed itself.
            nav->pop();
        }
    }
}

TEST_F(ScheduledPagesTest, TheDraftOpensTheEditorOnceAndTheRowsShowTheirState)
{
    api::ScheduledPost failed;
    failed.id = QStringLiteral("s1");
    failed.status = QStringLiteral("failed");
    failed.err = QStringLiteral("the author may no longer post");
    failed.contentType = 101;
    failed.content = {{"content", "Old news"}};
    failed.at = kSchedNow.addDays(1);
    // The copy keeps the failure text and the time, and differs in identifier, status and content.
    // Its row must take its look from the status.
    api::ScheduledPost sending = failed;
    sending.id = QStringLiteral("s2");
    sending.status = QStringLiteral("sending");
    sending.contentType = 105;
    sending.content = {{"fileName", "timetable.pdf"}};
    w.posts = {failed, sending};
    // Counts the calls of the callback that reports the draft as used. It is read after the submit
    // and again after a second editor has come and gone.
    int used = 0;
    auto* page = new ScheduledPage(QStringLiteral("g1"), QStringLiteral("From the composer"), [&] { ++used; }, w.deps());
    auto pushing = nav->push(page);
    Q_UNUSED(pushing);
    ScheduleEditorPage* editor = nullptr;
    // Nobody clicks here: the page opens the editor itself because it was given a draft. The cast
    // yields null while another page is on top, so the condition both waits for the editor and
    // fetches it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = qobject_cast<ScheduleEditorPage*>(nav->topPage())) != nullptr; }, 5000));
    EXPECT_EQ(editor->findChild<QPlainTextEdit*>("scheduleText")->toPlainText(), QStringLiteral("From the composer"));
    // The time is left at its default of an hour ahead, which passes the future check, so this
    // submit is queued.
    editor->findChild<QPushButton*>("submit")->click();
    // The first listing comes from opening the page, the second from the editor closing. Waiting
    // for both means the rows below are looked up after the reload has begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->topPage() == page && w.lists == 2; }, 5000));
    EXPECT_EQ(used, 1);
    EXPECT_TRUE(page->draft().isEmpty());

    // The failed row: its mark and reason; the sending row: no delete button.
    QWidget* failedRow = page->findChild<QWidget*>("post-s1");
    ASSERT_NE(failedRow, nullptr);
    EXPECT_NE(failedRow->findChild<QLabel*>("failedMark"), nullptr);
    EXPECT_EQ(failedRow->findChild<QLabel*>("failure")->text(),
              kesh::t("channels.scheduleFailedItem", {{"err", "the author may no longer post"}}));
    // One day after 5 March 09:07, written in local time.
    EXPECT_EQ(failedRow->findChild<QLabel*>("when")->text(), QStringLiteral("2026-03-06 09:07"));
    EXPECT_NE(failedRow->findChild<QPushButton*>("delete"), nullptr);
    QWidget* sendingRow = page->findChild<QWidget*>("post-s2");
    ASSERT_NE(sendingRow, nullptr);
    EXPECT_EQ(sendingRow->findChild<QLabel*>("title")->text().contains(QStringLiteral("timetable.pdf")), true);
    EXPECT_NE(sendingRow->findChild<QLabel*>("sending"), nullptr);
    EXPECT_EQ(sendingRow->findChild<QPushButton*>("delete"), nullptr);

    // The add button now opens an empty editor.
    page->findChild<QPushButton*>("add")->click();
    // The variable still holds the first editor's address, but the wait assigns it anew on each
    // try, so it ends up naming the page now on top.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = qobject_cast<ScheduleEditorPage*>(nav->topPage())) != nullptr; }, 5000));
    EXPECT_TRUE(editor->findChild<QPlainTextEdit*>("scheduleText")->toPlainText().isEmpty());
    nav->pop();
    EXPECT_EQ(used, 1);
}

// The editor's text box takes the page's colours in either theme (the
// application palette would leave a white box on a dark page).
TEST_F(ScheduledPagesTest, TheEditorsTextBoxFollowsTheTheme)
{
    const struct {
        Brightness brightness;
        bool darkBox;
    } cases[] = {{Brightness::Light, false}, {Brightness::Dark, true}};
    for (const auto& c : cases) {
        setAppBrightness(c.brightness);
        // The theme is applied before the editor is opened, so the editor is created under the
        // brightness being tested.
        applyTheme(nav.get(), buildTheme(c.brightness));
        ScheduleEditorPage* editor = openEditor(QString());
        auto* box = editor->findChild<QPlainTextEdit*>("scheduleText");
        // Until the layout has run the box may be hidden or tiny, and its middle pixel would say
        // nothing about its background.
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible() && box->height() > 20; }, 5000));
        const QImage drawn = box->grab().toImage();
        // The editor was opened without text, so no typed letter lies under the sampled pixel.
        // Lightness runs from 0 to 255, and 128 splits dark from light.
        const int lightness = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).lightness();
        EXPECT_EQ(lightness < 128, c.darkBox) << lightness;
        nav->pop();
    }
    // The brightness is set for the whole application, so it is put back for the tests that
    // follow.
    setAppBrightness(Brightness::Light);
}

} // namespace
} // namespace kesh::test
