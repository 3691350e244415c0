/*
 * Exercises the media gallery and its thumbnail cache: stepping between items, loading older ones,
 * the grid view and the memory limit. The gallery asks for older media through a callback that
 * takes the next scripted answer and counts the call, so a test can tell both what was shown and
 * how often loading happened. Items run oldest first in the gallery and newest first in the grid.
 * Because the gallery also starts loads on its own, answers are scripted before the step that
 * triggers them, and the tests wait for loading to end before they read counts or labels.
 */
#include "tests/ui_chat/media_fixture.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>

#include <deque>
#include <variant>

#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/ui/viewer/media_gallery.h"
#include "src/ui/widgets/toast.h"

using namespace kesh;
using namespace kesh::ui::viewer;

namespace kesh::test {
namespace {

// The answers loadOlder gives, one per call: items, or a failure text.
// Without a scripted answer a call gives no items and "not at the start".
struct Script {
    std::deque<std::variant<OlderMedia, QString>> answers;
    int calls = 0;
};

// The script is passed by value, so the coroutine shares ownership of it. A scripted failure is
// thrown inside the coroutine and reaches the gallery when it awaits the task.
QCoro::Task<OlderMedia> answerFrom(std::shared_ptr<Script> script)
{
    // Counted before the answer is looked at, so failed and empty calls count too.
    ++script->calls;
    if (script->answers.empty())
        co_return OlderMedia{};
    auto next = script->answers.front();
    script->answers.pop_front();
    if (auto* failure = std::get_if<QString>(&next))
        throw std::runtime_error(failure->toStdString());
    co_return std::get<OlderMedia>(next);
}

class MediaGalleryTest : public MediaTest {
protected:
    // Items "<prefix>0" … oldest first, each a picture file.
    QList<MediaItem> items(const QString& prefix, int n)
    {
        QList<MediaItem> out;
        // One picture serves the whole list; the items differ just in their ids, which is what the
        // gallery tells them apart by.
        const QString path = picture("cell.png", {120, 90});
        for (int i = 0; i < n; ++i) {
            MediaItem m;
            m.id = prefix + QString::number(i);
            m.localPath = path;
            m.thumbPath = path;
            m.size = QSize(120, 90);
            out.append(m);
        }
        return out;
    }

    MediaGallery* openGallery(QList<MediaItem> list, const QString& first, bool atStart)
    {
        // The callback captures the current script, not the fixture's member, so a gallery keeps
        // its own script when a test puts a new one in place.
        auto* g = new MediaGallery(std::move(list), first, atStart,
                                   [s = script] { return answerFrom(s); });
        open(g);
        return g;
    }

    static QString navLabel(MediaGallery* g) { return g->frame()->findChild<QLabel*>("navLabel")->text(); }

    // Lets a load the gallery starts on its own begin, then waits for it to end.
    static void idle(MediaGallery* g)
    {
        // A load started by an event has not begun yet when the gallery opens; without this step
        // loading() could still be false and the wait would end too early.
        settle();
        ASSERT_TRUE(QTest::qWaitFor([g] { return !g->loading(); }, 5000));
    }

    std::shared_ptr<Script> script = std::make_shared<Script>();
};

TEST_F(MediaGalleryTest, TheLabelAndThePreviousActionFollowTheStartFlag)
{
    struct Case {
        bool atStart;
        QString label;
        bool previous;
    };
    for (const Case& c : {Case{false, "1 / 3+", true}, Case{true, "1 / 3", false}}) {
        script = std::make_shared<Script>();
        // Answers only the load the open starts itself.
        script->answers.push_back(OlderMedia{{}, true});
        MediaGallery* g = openGallery(items("m", 3), "m0", c.atStart);
        idle(g);
        EXPECT_EQ(script->calls, c.atStart ? 0 : 1) << "opening at the oldest item starts loading at once";
        if (!c.atStart) {
            // The open's load reached the start; the view changes to match.
            EXPECT_EQ(navLabel(g), "1 / 3");
            // With the start reached and nothing added, the first item has no previous one, so the
            // arrow goes along with the plus sign.
            EXPECT_EQ(g->frame()->previousArrow(), nullptr);
            closeMediaViewer(g);
            ASSERT_TRUE(QTest::qWaitFor([&] { return *closed; }, 5000));
            continue;
        }
        EXPECT_EQ(navLabel(g), c.label);
        EXPECT_EQ(g->frame()->previousArrow() != nullptr, c.previous);
        // At the oldest item neither the Left key nor a drag to the right, which both ask for the
        // previous item, may move the view.
        QTest::keyClick(g->frame(), Qt::Key_Left);
        drag(g->frame()->content(), 100);
        EXPECT_EQ(g->currentId(), "m0");
        QTest::keyClick(g->frame(), Qt::Key_Right);
        EXPECT_EQ(g->currentId(), "m1");
        EXPECT_EQ(navLabel(g), "2 / 3");
        closeMediaViewer(g);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *closed; }, 5000));
    }
}

TEST_F(MediaGalleryTest, NotAtTheStartTheLabelHasAPlusAndPreviousLoadsOlder)
{
    QList<MediaItem> older = items("o", 2);
    OneShot<bool> hold;
    MediaGallery* g = nullptr;
    // The open's own load fails so that the label can be read while more may come.
    script->answers.push_back(QString("offline"));
    g = openGallery(items("m", 3), "m0", false);
    idle(g);
    EXPECT_TRUE(g->loadFailed());
    EXPECT_EQ(navLabel(g), "1 / 3+");
    ASSERT_NE(g->frame()->previousArrow(), nullptr);
    // The previous action at the first item still tries again.
    script->answers.push_back(OlderMedia{older, false});
    click(g->frame()->previousArrow());
    // The two older items go in front, giving o0, o1, m0, m1, m2. The pending step back then lands
    // on o1, the nearest older neighbour of m0, which is second of five.
    ASSERT_TRUE(QTest::qWaitFor([&] { return g->currentId() == "o1"; }, 5000));
    EXPECT_EQ(g->items().size(), 5);
    EXPECT_EQ(navLabel(g), "2 / 5+");
}

TEST_F(MediaGalleryTest, RepeatedItemsAddNothingAndTheRunAsksAgain)
{
    QList<MediaItem> held = items("m", 2);
    // The first two answers hold nothing but known ids, so the run goes on. The third has one new
    // item beside a repeated one, which is enough to end the run after three calls.
    script->answers.push_back(OlderMedia{{held[0]}, false});
    script->answers.push_back(OlderMedia{{held[0], held[1]}, false});
    QList<MediaItem> fresh = items("o", 1);
    script->answers.push_back(OlderMedia{{fresh[0], held[0]}, false});
    // Opening at the second oldest item starts a load as well, not just opening at the oldest.
    MediaGallery* g = openGallery(held, "m1", false);
    idle(g);
    EXPECT_EQ(script->calls, 3);
    QStringList ids;
    for (const MediaItem& m : g->items())
        ids << m.id;
    EXPECT_EQ(ids, (QStringList{"o0", "m0", "m1"}));
    // Items put in front shift the index but not the view: m1 stays current and moves from second
    // to third place.
    EXPECT_EQ(g->currentId(), "m1");
    EXPECT_EQ(navLabel(g), "3 / 3+");
}

TEST_F(MediaGalleryTest, ARunStopsAfterThirtyCallsWithoutMedia)
{
    MediaGallery* g = openGallery(items("m", 1), "m0", false);
    idle(g);
    // The empty script keeps answering "nothing, but not at the start", which would go on for ever
    // without the limit. Reaching the limit is not a failure, and the plus sign stays.
    EXPECT_EQ(script->calls, 30);
    EXPECT_EQ(navLabel(g), "1 / 1+");
    EXPECT_FALSE(g->loadFailed());
    // Moving to the first item again starts another run of at most thirty.
    click(g->frame()->previousArrow());
    idle(g);
    EXPECT_EQ(script->calls, 60);
}

TEST_F(MediaGalleryTest, AnUnknownFirstIdShowsTheOldestItem)
{
    // The list is marked as complete so that no load can change the index or the label.
    MediaGallery* g = openGallery(items("m", 4), "nope", true);
    EXPECT_EQ(g->index(), 0);
    EXPECT_EQ(navLabel(g), "1 / 4");
}

TEST_F(MediaGalleryTest, AFailureStopsAutomaticLoadingUntilTheGridIsScrolledToItsEnd)
{
    script->answers.push_back(QString("server down"));
    MediaGallery* g = openGallery(items("m", 60), "m1", false);
    idle(g);
    EXPECT_EQ(script->calls, 1);
    EXPECT_TRUE(g->loadFailed());
    ASSERT_NE(ui::currentToast(), nullptr);
    // The toast carries the text of the exception thrown by the callback.
    EXPECT_EQ(ui::currentToast()->text(), t("app.chat.chatPage.loadFailed", {{"err", "server down"}}));

    click(button(g->frame(), "viewAll"));
    ASSERT_TRUE(g->gridShown());
    QScrollBar* bar = g->grid()->verticalScrollBar();
    // The layout needs time, and the range must be long enough for the two ends of the scroll bar
    // to be clearly apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 400; }, 5000));
    // Gives an unwanted load time to start, so that the unchanged count means something.
    settle();
    EXPECT_EQ(script->calls, 1) << "no automatic loading after a failure";
    EXPECT_EQ(g->grid()->model()->rowCount(), 60);

    script->answers.push_back(OlderMedia{items("o", 5), true});
    // The grid's top holds the newest items, so its minimum is the end farthest from older media
    // and must not start a load.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(script->calls, 1) << "far from the end";
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    idle(g);
    EXPECT_EQ(script->calls, 2);
    EXPECT_FALSE(g->loadFailed());
    EXPECT_TRUE(g->atStart());
    // The 60 items held plus the 5 loaded make 65, so the last row is 64.
    EXPECT_EQ(g->grid()->model()->rowCount(), 65);
    // Newest first: the oldest loaded item is the last cell.
    const QModelIndex last = g->grid()->model()->index(64, 0);
    EXPECT_EQ(last.data(MediaGridModel::KeyRole).toString(), "media-cell-o0");
}

TEST_F(MediaGalleryTest, TheGridPicksReturnsAndKeepsTheDialog)
{
    MediaGallery* g = openGallery(items("m", 8), "m5", true);
    const QSizeF single = g->size();
    click(button(g->frame(), "viewAll"));
    ASSERT_TRUE(g->gridShown());
    EXPECT_EQ(g->size(), QSize(720, 620)) << "the grid's frame in a 1000 by 800 window";
    EXPECT_NE(QSizeF(g->size()), single);
    // The same model pointer is used again after the grid has been left and reopened, so the
    // gallery has to keep the model between the two. Row and index mirror each other: with 8
    // items, m5 is in row 7 - 5 = 2 and m1 in row 6.
    QAbstractItemModel* model = g->grid()->model();
    // Newest first, the current item marked.
    EXPECT_EQ(model->index(0, 0).data(MediaGridModel::IdRole).toString(), "m7");
    EXPECT_TRUE(model->index(2, 0).data(MediaGridModel::CurrentRole).toBool());

    // In the grid Escape goes back to the single view; it takes another one there to close the
    // dialog.
    QTest::keyClick(g->grid(), Qt::Key_Escape);
    EXPECT_FALSE(g->gridShown());
    EXPECT_EQ(g->currentId(), "m5");
    EXPECT_FALSE(*closed);

    click(button(g->frame(), "viewAll"));
    QListView* grid = g->grid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->visualRect(model->index(6, 0)).isValid(); }, 5000));
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(6, 0)).center());
    EXPECT_FALSE(g->gridShown());
    EXPECT_EQ(g->currentId(), "m1");
    EXPECT_EQ(navLabel(g), "2 / 8");

    QTest::keyClick(g->frame(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return *closed; }, 5000));
}

TEST_F(MediaGalleryTest, AShortGridKeepsLoadingUntilItCanScroll)
{
    // Each answer has its own prefix, as in o3-0, so no item is dropped as a repeat. Together with
    // the final answer that reports the start there are 11, and using fewer shows that the loading
    // stopped because the grid could scroll.
    for (int i = 0; i < 10; ++i)
        script->answers.push_back(OlderMedia{items(QString("o%1-").arg(i), 6), false});
    script->answers.push_back(OlderMedia{{}, true});
    MediaGallery* g = openGallery(items("m", 4), "m3", false);
    click(button(g->frame(), "viewAll"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return g->atStart() || g->grid()->verticalScrollBar()->maximum() >= 200; }, 10000));
    idle(g);
    EXPECT_GE(g->grid()->verticalScrollBar()->maximum(), 200);
    EXPECT_LT(script->calls, 11) << "loading stops once the grid can scroll";
}

TEST_F(MediaGalleryTest, ThumbnailsKeptAreBoundedByTheSettingAndDroppedOnesAreDecodedAgain)
{
    // The setting counts in MiB, so 1 gives 1048576 bytes. It is removed right after the cache is
    // built, so the check below also shows that the limit was read at construction.
    Preferences::I().setInt(ThumbCache::kLimitKey, 1);
    ThumbCache cache(360);
    Preferences::I().remove(ThumbCache::kLimitKey);
    EXPECT_EQ(cache.byteLimit(), 1 << 20);
    // Six thumbnails of 360 by 270 pixels (380 KiB each decoded), each its own colour.
    QList<MediaItem> cells;
    // At 4 bytes a pixel a decoded thumbnail takes 360 * 270 * 4 = 388800 bytes. Two fit within
    // the limit and three, at 1166400, do not, so six force earlier ones out.
    for (int i = 0; i < 6; ++i) {
        MediaItem m;
        m.id = QString::number(i);
        m.thumbPath = picture(QStringLiteral("t%1.png").arg(i), {720, 540}, QColor::fromHsv(i * 60, 200, 200));
        cells.append(m);
    }
    // An empty answer means the thumbnail is not decoded yet, so the cache is asked again until it
    // has it. If time runs out the null image has width 0 and fails the caller's check.
    const auto decoded = [&](int i) {
        std::optional<QImage> image = cache.get(cells[i]);
        if (!image && !QTest::qWaitFor([&] { return (image = cache.get(cells[i])).has_value(); }, 5000))
            return QImage();
        return *image;
    };
    for (int i = 0; i < cells.size(); ++i) {
        const QImage image = decoded(i);
        ASSERT_EQ(image.width(), 360) << i;
        // The hue differs by 60 degrees from one picture to the next, so a thumbnail handed out
        // for the wrong item would show here.
        EXPECT_EQ(image.pixel(10, 10), QColor::fromHsv(i * 60, 200, 200).rgb()) << i;
        EXPECT_LE(cache.bytesHeld(), cache.byteLimit());
    }
    // The first ones were dropped for the later ones; asked again, they are decoded again.
    EXPECT_FALSE(cache.get(cells[0]).has_value());
    EXPECT_EQ(decoded(0).pixel(10, 10), QColor::fromHsv(0, 200, 200).rgb());
    // Being dropped for space must not be remembered as a failure to decode.
    EXPECT_FALSE(cache.failed(cells[0]));
}

} // namespace
} // namespace kesh::test
