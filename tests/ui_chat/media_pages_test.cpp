/*
 * Checks the viewer's size and file name helpers against tables, then drives picture and video
 * pages in a window with clicks, keys and drags. A page test builds a page, hands it to open() and
 * reads the outcome from the page and its MediaFrame: percent label, transform, arrows, save
 * button. Loading, saving and closing finish later, so the tests wait on state(), saving(),
 * error() or the closed flag before they check. Some tests replace process-wide settings (save
 * target picker, picture file source, allocation limit) and put them back, because later tests in
 * the same run would see them too.
 */
#include "tests/ui_chat/media_fixture.h"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QSignalSpy>

#include "src/i18n/i18n.h"
#include "src/media/cached_url_image.h"
#include "src/ui/viewer/media_pages_icons.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"

using namespace kesh;
using namespace kesh::ui::viewer;
using kesh::ui::saveMediaFile;
using kesh::ui::setSaveTargetPicker;

namespace kesh::test {
namespace {

TEST(MediaBoxSizeTest, FitsTheMediaUnderTheBarWithinTheWindow)
{
    struct Case {
        std::optional<QSizeF> media;
        QSizeF window;
        QSizeF box;
    };
    // The box is held to 85% of the window: 800 gives 680 and 900 gives 765. For the 4:3 picture,
    // 680 less 48 leaves 632 pixels of height, and 632 * 4 / 3 is the width 842.67. Small or
    // narrow media stop at 420 by 280, so the 1080x1920 case gets 420 although its own width would
    // be about 403. Unknown media get 720 by 540, cut to 340 by 255 in the 400x300 window.
    const Case cases[] = {
        {std::nullopt, {1000, 800}, {720, 540}},
        {QSizeF(4000, 3000), {1000, 800}, {842.67, 680}},
        {QSizeF(100, 100), {1000, 800}, {420, 280}},
        {QSizeF(1080, 1920), {1440, 900}, {420, 765}},
        {std::nullopt, {400, 300}, {340, 255}},
        // A side that is not positive counts as unknown.
        {QSizeF(0, 500), {1000, 800}, {720, 540}},
    };
    for (const Case& c : cases) {
        // Exact comparison would fail on widths such as 842.67, which are rounded in the table.
        const QSizeF box = mediaBoxSize(c.media, c.window);
        EXPECT_NEAR(box.width(), c.box.width(), 0.01) << c.window.width() << "x" << c.window.height();
        EXPECT_NEAR(box.height(), c.box.height(), 0.01) << c.window.width() << "x" << c.window.height();
    }
}

TEST(MediaSaveNameTest, KeepsTheLastPieceOrMakesAName)
{
    struct Case {
        QString source;
        bool video;
        QString name;
    };
    // For a web address the query and fragment go first, so the slash in "?u=/a/b.gif" does not
    // start a new piece and "img" is left without an ending. An ending of five characters is kept
    // and one of six is not, and a bare trailing dot counts as none. A rejected piece gives
    // "kesh-", the number passed in (1234), and .mp4 or .jpg by the video flag. The upper-case
    // HTTPS source is not taken as a web address, so its "?x" stays on and spoils the ending.
    const Case cases[] = {
        {"https://h.test/m/photo.JPEG?w=100&x=y.png#top", false, "photo.JPEG"},
        {"https://h.test/m/img?u=/a/b.gif", false, "kesh-1234.jpg"},
        {"https://h.test/v/clip", true, "kesh-1234.mp4"},
        {"https://h.test/v/clip.abcdef", true, "kesh-1234.mp4"},
        {"https://h.test/v/clip.abcde", true, "clip.abcde"},
        {"http://h.test/f/a.b.Mp4", true, "a.b.Mp4"},
        {"C:\\Users\\me\\Pictures\\Cat.png", false, "Cat.png"},
        {"/home/me/videos/trip.mov", true, "trip.mov"},
        {"/home/me/videos/trip.", true, "kesh-1234.mp4"},
        {"HTTPS://h.test/p.jpg?x", false, "kesh-1234.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mediaSaveName(c.source, c.video, 1234), c.name) << c.source.toStdString();
}

TEST(MediaSaveNameTest, WebAddressesAreCaseSensitive)
{
    // The scheme has to stand at the very start in lower case, so an address inside a local path
    // does not count. mediaSaveName depends on the same distinction when it decides whether to cut
    // off a query.
    const std::pair<QString, bool> cases[] = {
        {"http://a", true}, {"https://a", true}, {"HTTP://a", false}, {"ftp://a", false}, {"/tmp/http://a", false},
        {"", false},
    };
    for (const auto& [text, web] : cases)
        EXPECT_EQ(isWebUrl(text), web) << text.toStdString();
}

class MediaViewerTest : public MediaTest {};

TEST_F(MediaViewerTest, ZoomButtonsStepByAQuarterBetweenOneAndFiveTimes)
{
    auto* page = new ImageViewerPage(std::nullopt, picture("p.png", {800, 600}), QSize(800, 600), true, std::nullopt);
    open(page);
    MediaFrame* frame = page->frame();
    // Each click multiplies the scale by 1.25: 1.25, 1.5625, 1.953 and so on up to 4.768. The next
    // step would be 5.96 and is held at 5, and the repeated last entry shows that a further click
    // changes nothing.
    const QStringList in{"125%", "156%", "195%", "244%", "305%", "381%", "477%", "500%", "500%"};
    for (const QString& expected : in) {
        click(button(frame, "zoomIn"));
        EXPECT_EQ(frame->percentLabel()->text(), expected);
    }
    // Going down divides by 1.25 from 5, not from the unclamped value, so the labels differ from
    // those on the way up: 4, 3.2, 2.56, down to 1.049. One more division gives 0.839, which is
    // held at 1.
    const QStringList out{"400%", "320%", "256%", "205%", "164%", "131%", "105%", "100%", "100%"};
    for (const QString& expected : out) {
        click(button(frame, "zoomOut"));
        EXPECT_EQ(frame->percentLabel()->text(), expected);
    }
    EXPECT_TRUE(frame->transform().isIdentity());
}

TEST_F(MediaViewerTest, ZoomingOutToOneResetsThePan)
{
    auto* page = new ImageViewerPage(std::nullopt, picture("p.png", {800, 600}), QSize(800, 600), true, std::nullopt);
    open(page);
    MediaFrame* frame = page->frame();
    click(button(frame, "zoomIn"));
    click(button(frame, "zoomIn"));
    // Taken before the drag, so that the pan shows up as a change in dx alone while the percent
    // label stays at 156%.
    const QTransform zoomed = frame->transform();
    drag(frame->content(), 40);
    EXPECT_NE(frame->transform().dx(), zoomed.dx()) << "a drag while zoomed pans";
    EXPECT_EQ(frame->percentLabel()->text(), "156%");
    click(button(frame, "zoomOut"));
    EXPECT_EQ(frame->percentLabel()->text(), "125%");
    EXPECT_FALSE(frame->transform().isIdentity());
    // This click brings the scale from 1.25 to 1. An identity transform needs both scale 1 and no
    // offset, so the earlier 40 pixel pan must have been dropped as well.
    click(button(frame, "zoomOut"));
    EXPECT_TRUE(frame->transform().isIdentity());
}

TEST_F(MediaViewerTest, HorizontalDragsBeyondSixtyPixelsSwitchItems)
{
    struct Case {
        int dx;
        int previous;
        int next;
    };
    // The limit is strict: 60 pixels do nothing and 61 switch. A drag to the right goes to the
    // previous item and one to the left to the next. A drag of 300 still counts as a single
    // switch.
    const Case cases[] = {{60, 0, 0}, {61, 1, 0}, {-60, 0, 0}, {-61, 0, 1}, {300, 1, 0}};
    for (const Case& c : cases) {
        int previous = 0;
        int next = 0;
        // The actions hold references to this round's counters. The viewer therefore has to be
        // closed, and the wait below finished, before the round ends and the counters go away.
        MediaNav nav{"2 / 3", [] {}, [&] { ++previous; }, [&] { ++next; }};
        auto* page = new ImageViewerPage(std::nullopt, picture("p.png"), std::nullopt, true, nav);
        open(page);
        drag(page->frame()->content(), c.dx);
        EXPECT_EQ(previous, c.previous) << c.dx;
        EXPECT_EQ(next, c.next) << c.dx;
        // The distance must return to zero after the release, whether or not the drag switched
        // items.
        EXPECT_EQ(page->frame()->dragDistance(), 0);
        closeMediaViewer(page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *closed; }, 5000));
    }
}

TEST_F(MediaViewerTest, ZoomedInDragsPanInsteadOfSwitching)
{
    int previous = 0;
    MediaNav nav{"2 / 3", [] {}, [&] { ++previous; }, [] {}};
    auto* page = new ImageViewerPage(std::nullopt, picture("p.png", {800, 600}), std::nullopt, true, nav);
    open(page);
    click(button(page->frame(), "zoomIn"));
    drag(page->frame()->content(), 120);
    EXPECT_EQ(previous, 0);
    // Back at scale 1 the same 120 pixel drag switches again, so it was the zoom that held it back
    // and not the length of the drag.
    click(button(page->frame(), "zoomOut"));
    drag(page->frame()->content(), 120);
    EXPECT_EQ(previous, 1);
}

TEST_F(MediaViewerTest, ArrowsAndKeysExistOnlyForPresentActions)
{
    int previous = 0;
    int next = 0;
    // Only the previous action is empty, as for the first of three items. The frame leaves out
    // that arrow altogether instead of hiding it.
    MediaNav nav{"1 / 3", [] {}, {}, [&] { ++next; }};
    auto* page = new ImageViewerPage(std::nullopt, picture("p.png"), std::nullopt, true, nav);
    open(page);
    MediaFrame* frame = page->frame();
    EXPECT_EQ(frame->previousArrow(), nullptr);
    ASSERT_NE(frame->nextArrow(), nullptr);
    // QRect::right() is x + width - 1, so a gap of 8 pixels to the window's edge appears as width
    // - 9 in the check that follows.
    EXPECT_TRUE(frame->nextArrow()->isVisible());
    // The arrow sits over the dialog, 8 pixels in from the window's right edge.
    EXPECT_EQ(frame->nextArrow()->geometry().right(), frame->window()->width() - 9);
    QTest::keyClick(frame, Qt::Key_Left);
    drag(frame->content(), 100);
    EXPECT_EQ(previous, 0);
    QTest::keyClick(frame, Qt::Key_Right);
    click(frame->nextArrow());
    // One from the right key and one from the arrow. The left key and the drag to the right before
    // them must not have added to it.
    EXPECT_EQ(next, 2);
    EXPECT_EQ(frame->findChild<QLabel*>("navLabel")->text(), "1 / 3");
}

TEST_F(MediaViewerTest, EscapeTheCloseButtonAndTheBarrierCloseTheDialog)
{
    // Way 0 is the Escape key, way 1 the close button, and any other way a click near the dialog's
    // top left corner, which has to land outside the page's box.
    for (int way = 0; way < 3; ++way) {
        auto* page = new ImageViewerPage(std::nullopt, picture("p.png"), std::nullopt, true, std::nullopt);
        open(page);
        QWidget* dialog = page->window();
        if (way == 0)
            QTest::keyClick(page->frame(), Qt::Key_Escape);
        else if (way == 1)
            click(button(page->frame(), "close"));
        else
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(QTest::qWaitFor([&] { return *closed; }, 5000)) << way;
    }
}

TEST_F(MediaViewerTest, WithoutASaveSourceThereIsNoSaveButton)
{
    // The fourth argument is false here and true in the tests that use the save button. It alone
    // decides whether the button is created, while the close button is there either way.
    auto* page = new ImageViewerPage(std::nullopt, picture("p.png"), std::nullopt, false, std::nullopt);
    open(page);
    EXPECT_EQ(page->frame()->saveButton(), nullptr);
    EXPECT_NE(button(page->frame(), "close"), nullptr);
}

TEST_F(MediaViewerTest, PicturesThatCannotBeShownGiveTheBrokenSymbol)
{
    QFile junk(dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a picture");
    junk.close();
    // 1200 * 1200 pixels take more than one megabyte even at a single byte each, so a limit of 1
    // MB refuses this file while the usual limit lets the same file through.
    const QString big = picture("big.png", {1200, 1200});
    const int limit = QImageReader::allocationLimit();
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the call itself instead of arriving through the awaited task.
    media::CachedUrlImage::setFileSource([](QString) -> QCoro::Task<QString> {
        throw std::runtime_error("download failed");
        co_return QString();
    });
    struct Case {
        const char* what;
        std::optional<QString> url;
        std::optional<QString> path;
        int limitMb;
    };
    const Case cases[] = {
        {"undecodable file", std::nullopt, junk.fileName(), limit},
        {"over the allocation limit", std::nullopt, big, 1},
        {"failed download", QString("https://h.test/p.jpg"), std::nullopt, limit},
        {"decodable file", std::nullopt, big, limit},
    };
    for (const Case& c : cases) {
        QImageReader::setAllocationLimit(c.limitMb);
        auto* page = new ImageViewerPage(c.url, c.path, std::nullopt, true, std::nullopt);
        open(page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() != ImageViewerPage::State::Loading; }, 5000)) << c.what;
        // The label is part of the logic: renaming "decodable file" would turn the expectation
        // round. The std::string makes this a comparison of text and not of pointers.
        const bool broken = c.limitMb == 1 || std::string(c.what) != "decodable file";
        EXPECT_EQ(page->state(), broken ? ImageViewerPage::State::Broken : ImageViewerPage::State::Shown) << c.what;
        auto* symbol = page->findChild<BrokenPicture*>();
        EXPECT_EQ(symbol != nullptr && symbol->isVisible(), broken) << c.what;
        // The frame stays usable, saving included.
        ASSERT_NE(page->frame()->saveButton(), nullptr);
        EXPECT_TRUE(page->frame()->saveButton()->isEnabled());
        closeMediaViewer(page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *closed; }, 5000));
    }
    // The limit belongs to QImageReader as a whole, so a limit left at 1 MB would break picture
    // loading in later tests.
    QImageReader::setAllocationLimit(limit);
    media::CachedUrlImage::setFileSource({});
}

// Answers the save dialog without showing it. A test sets target to the path the user would
// choose, or leaves it empty for a cancelled dialog, and afterwards finds the proposed name in
// suggested.
class MediaSaveTest : public MediaTest {
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        // target is read when the picker is called, not here, so a test can set it after SetUp.
        setSaveTargetPicker([this](QWidget*, QString name) -> QCoro::Task<std::optional<QString>> {
            return answer(target, name, &suggested);
        });
    }
    void TearDown() override
    {
        // The installed picker holds this fixture's pointer, so it must be gone before the fixture
        // is destroyed.
        setSaveTargetPicker({});
        MediaTest::TearDown();
    }
    // A coroutine keeps its parameters in its own frame, whereas a lambda's captures stay in the
    // lambda object. Passing everything in as arguments frees the task from the lambda's lifetime.
    static QCoro::Task<std::optional<QString>> answer(std::optional<QString> target, QString name, QString* seen)
    {
        *seen = name;
        co_return target;
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // The marker keeps a file that cannot be opened apart from one that is merely empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    std::optional<QString> target;
    QString suggested;
};

TEST_F(MediaSaveTest, TheSaveButtonCopiesTheFileAndSaysSo)
{
    const QString source = picture("holiday.png", {300, 200});
    target = dir.filePath("out/copy.png");
    // The folder has to exist first, since saving into a missing one fails, as the failure cases
    // below show.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    auto* page = new ImageViewerPage(std::nullopt, source, std::nullopt, true, std::nullopt);
    open(page);
    click(page->frame()->saveButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->frame()->saving(); }, 5000));
    EXPECT_EQ(suggested, "holiday.png");
    EXPECT_EQ(read(*target), read(source));
    ASSERT_NE(ui::currentToast(), nullptr);
    EXPECT_EQ(ui::currentToast()->text(), t("common.saved"));
    // The exact listing also proves that no temporary file stays beside the copy.
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{"copy.png"});
}

TEST_F(MediaSaveTest, AFailedSaveLeavesNoPartialFile)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    const QString existing = dir.filePath("out/keep.png");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the earlier file");
    }
    struct Case {
        const char* what;
        QString source;
        QString target;
    };
    // Two cases aim at a file that already exists, which must keep its old content. The third
    // fails on the target side and must not create the missing folder's file.
    const Case cases[] = {
        // Opens, then fails on the first read, after the target was opened.
        {"unreadable source", "/proc/self/mem", existing},
        {"missing source", dir.filePath("gone.png"), existing},
        {"target folder missing", picture("a.png"), dir.filePath("nowhere/a.png")},
    };
    for (const Case& c : cases) {
        target = c.target;
        bool threw = false;
        // saveMediaFile reports a failure by throwing; its false result is kept for a cancelled
        // dialog. The viewer is what turns the exception into a toast.
        try {
            (void)await(saveMediaFile(window, c.source, "x.png"));
        } catch (const std::exception&) {
            threw = true;
        }
        EXPECT_TRUE(threw) << c.what;
        EXPECT_EQ(read(existing), "the earlier file") << c.what;
        EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{"keep.png"}) << c.what;
        EXPECT_FALSE(QFile::exists(dir.filePath("nowhere/a.png"))) << c.what;
    }
}

TEST_F(MediaSaveTest, ACancelledDialogSavesNothingAndSaysNothing)
{
    target.reset();
    const QString source = picture("a.png");
    EXPECT_FALSE(await(saveMediaFile(window, source, "a.png")));
    EXPECT_EQ(ui::currentToast(), nullptr);
}

TEST_F(MediaSaveTest, AFailedSaveFromTheViewerToasts)
{
    target = dir.filePath("nowhere/a.png");
    auto* page = new ImageViewerPage(std::nullopt, picture("a.png"), std::nullopt, true, std::nullopt);
    open(page);
    click(page->frame()->saveButton());
    // The button only starts the save. The toast and the button's state are settled once saving()
    // is false again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->frame()->saving(); }, 5000));
    ASSERT_NE(ui::currentToast(), nullptr);
    EXPECT_EQ(ui::currentToast()->text(), t("common.saveFailed"));
    EXPECT_TRUE(page->frame()->saveButton()->isEnabled());
}

TEST_F(MediaViewerTest, AVideoThatCannotBePlayedSaysSoWithoutControls)
{
    QFile junk(dir.filePath("clip.mp4"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    auto* page = new VideoPage(junk.fileName(), std::nullopt, true, std::nullopt);
    open(page);
    // The error comes from the player some time after opening, so this wait is longer than the
    // others.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->error().has_value(); }, 15000));
    EXPECT_EQ(*page->error(), t("app.chat.mediaPages.videoFailed"));
    auto* text = page->findChild<QLabel*>("videoError");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_FALSE(page->findChild<QWidget*>("videoControls")->isVisible());
    // It can still be saved.
    EXPECT_TRUE(page->frame()->saveButton()->isEnabled());
}

TEST_F(MediaViewerTest, TheVideoControlsShowTimesAndSeekWhereClicked)
{
    auto* page = new VideoPage(dir.filePath("clip.mp4"), QSize(1280, 720), true, std::nullopt);
    // The state is set by hand, so no playback is needed. Times are in milliseconds: 95000 is
    // 1:35, and 37900 is 37.9 seconds, shown as 0:37.
    page->showStill(QImage(), 95000, 37900, 0.6);
    open(page);
    auto* controls = page->findChild<QWidget*>("videoControls");
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(controls->isVisible());
    EXPECT_EQ(controls->height(), 44);
    // Whole seconds, truncated.
    EXPECT_EQ(page->timeLabel()->text(), "0:37 / 1:35");
    SeekBar* bar = page->seekBar();
    EXPECT_NEAR(bar->playedFraction(), 37900.0 / 95000.0, 1e-9);
    EXPECT_DOUBLE_EQ(bar->bufferedTo(), 0.6);
    QSignalSpy seeks(bar, &SeekBar::seekRequested);
    // The track runs from 6 pixels in to 6 pixels before the end.
    const int x = 6 + (bar->width() - 12) / 4;
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
    ASSERT_GE(seeks.count(), 1);
    // One pixel of track stands for 95000 / (width - 12) milliseconds. The whole-number division
    // that gave x loses less than one pixel, so the answer may be off by that much, plus 1 for
    // rounding. With a bar 412 wide, a pixel is 237.5 ms.
    EXPECT_NEAR(seeks.last().at(0).toLongLong(), 95000 / 4, 95000 / double(bar->width() - 12) + 1);
    // Paused: the large play symbol lies over the picture.
    EXPECT_TRUE(page->frame()->content()->playSymbol());
}

} // namespace
} // namespace kesh::test
