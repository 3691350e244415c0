// The story editor through its widgets, without a server: opened from the own
// ring of the row, texts and stickers, the overlay limit, dragging to the bin,
// the wheel, the filter fling, leaving, a file that can't be read, and the
// picture sent to a chat rendered at the media's own size.
#include "src/platform/preferences.h"
#include "src/square/square_me.h"
#include "src/stories/story_editing.h"
#include "src/stories/stories_driver.h"
#include "src/stories/story_store.h"
#include "src/ui/stories/stories_loader.h"
#include "src/ui/stories/stories_row.h"
#include "src/ui/stories/story_editor_page.h"
#include "src/ui/stories/story_editor_sheets.h"
#include "src/ui/stories/story_openers.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/stories/story_geometry.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kesh;
using namespace kesh::ui::stories;

namespace {

// Fixture that runs the editor inside a real navigator window, with the media picker, music picker
// and driver dependencies replaced through global hooks. Each test starts at openFromRow(); the
// other helpers click through dialogs or send events to the canvas. An ASSERT inside a helper
// leaves only that helper, so the tests check the outcome again themselves.
class StoryEditorScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KESH_SERVER", "127.0.0.1:9"); // never reached
        // Hands out default-constructed dependencies in place of the real ones. The replacement is
        // global, so TearDown sets an empty function again.
        kesh::stories::StoriesDriver::setDepsForTesting([](kesh::stories::StoryStore&) {
            return kesh::stories::StoriesDriver::Deps{};
        });
        ASSERT_TRUE(dir.isValid());
        picture = dir.filePath(QStringLiteral("pick.png"));
        QImage image(1200, 1600, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        ASSERT_TRUE(image.save(picture));
        installStoryEditor();
        // The lambda reads picked when the picker is called, not now, so a test may point it at
        // another file before openFromRow(). It also holds this, which is why TearDown has to put
        // the former picker back.
        storyMediaPicker() = [this](QWidget*) { return picked; };
        picked = picture;
    }
    void TearDown() override
    {
        // The window goes first, while the hooks its pages may use are still in place. Events
        // still queued after that run before the driver's dependencies are put back.
        nav.reset();
        storyMediaPicker() = formerPicker;
        storyEditorHook() = {};
        storyMusicPicker() = {};
        QCoreApplication::processEvents();
        kesh::stories::StoriesDriver::setDepsForTesting({});
    }

    // The own ring of an empty row opens the editor on the picked file.
    StoryEditorPage* openFromRow()
    {
        // The raw pointer is kept only to click the row; the widget itself is passed on through
        // the loader into the navigator. A test that needs the row later finds it again through
        // nav->topPage().
        auto* row = new StoriesRow(true);
        nav = std::make_unique<ui::Navigator>(new StoriesLoader(row));
        nav->resize(420, 800);
        nav->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        // The middle of the first item across, 30 px down. itemAt() answers -1 there, which tells
        // the own ring apart from the indexed items.
        const QPoint own(StoriesRow::kPadding + StoriesRow::kItemWidth / 2, 30);
        EXPECT_EQ(row->itemAt(own), -1);
        QTest::mouseClick(row, Qt::LeftButton, {}, own);
        StoryEditorPage* page = nullptr;
        // The lambda assigns page while it waits, so a timeout leaves it null and callers must
        // check it. EXPECT is used because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (page = qobject_cast<StoryEditorPage*>(nav->topPage())) != nullptr; }, 5000));
        return page;
    }

    // Waits up to three seconds for a dialog with this object name to exist and be visible. A
    // timeout gives null instead of a failure, so the caller has to assert on the result.
    ui::ModalDialog* dialog(const char* name)
    {
        ui::ModalDialog* found = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            return (found = nav->window()->findChild<ui::ModalDialog*>(QString::fromLatin1(name))) != nullptr && found->isVisible();
        }, 3000);
        return shown ? found : nullptr;
    }

    // Types into the text dialog, picks a colour, confirms and waits for the
    // dialog to go.
    void typeText(const QString& text, int colour)
    {
        // A QPointer turns null once the dialog is destroyed. The wait below relies on that: it
        // ends when the object is gone, not when it is merely hidden.
        QPointer<ui::ModalDialog> dlg = dialog("story-text");
        ASSERT_NE(dlg, nullptr);
        auto* field = dlg->findChild<QPlainTextEdit*>(QStringLiteral("storyTextField"));
        // When an existing text is edited the field may already be filled. Selecting everything
        // makes the typed keys replace the old content instead of adding to it.
        field->selectAll();
        QTest::keyClicks(field, text);
        // The colour is an index into the buttons in the order findChildren() returns them: 0
        // gives #FFFFFF and 2 gives #FF3B30 in the first test. Reordering the palette changes what
        // the tests pick.
        QTest::mouseClick(dlg->findChildren<QPushButton*>(QStringLiteral("storyColor")).at(colour), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg; }, 3000));
        QCoreApplication::processEvents();
    }

    // Picks a sticker and waits for it on the canvas, or, when the list is
    // full, for the refusal's toast.
    void pickSticker(StoryEditorPage* page, int index)
    {
        // Both counts are taken before the click, so the wait can tell this pick's result from
        // earlier ones: one overlay more, or more toasts than before. With 20 overlays present
        // only the second can end it.
        const qsizetype before = page->overlays().size();
        const qsizetype toastsBefore = toasts().size();
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("storyAddSticker")), Qt::LeftButton);
        QPointer<ui::ModalDialog> sheet = dialog("story-stickers");
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->findChildren<QPushButton*>(QStringLiteral("storyStickerChoice")).at(index), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !sheet && (page->overlays().size() == before + 1 || toasts().size() > toastsBefore);
        }, 3000));
    }


    QStringList toasts()
    {
        QStringList out;
        for (ui::ToastBubble* b : nav->window()->findChildren<ui::ToastBubble*>())
            out << b->text();
        return out;
    }

    // The overlay's centre on the canvas.
    static QPoint overlayPoint(StoryEditorPage* page, qsizetype index)
    {
        // Overlay positions are relative to the box, not to the widget. overlayCenter() scales
        // them by the box size, and the box's top left corner then shifts the point into canvas
        // coordinates.
        const QRectF box = page->canvas()->box();
        return (box.topLeft() + kesh::stories::overlayCenter(page->overlays().at(index), box.size())).toPoint();
    }

    // Builds the event by hand so that its timestamp can be chosen, which QTest::mouseClick
    // doesn't offer; the fling checks depend on it. The buttons argument is the state after the
    // event, so a release passes NoButton. sendEvent() delivers at once, and the result can be
    // checked on the next line.
    static void mouseAt(QWidget* w, QEvent::Type type, QPointF pos, qint64 ms, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        e.setTimestamp(quint64(ms));
        QApplication::sendEvent(w, &e);
    }

    QTemporaryDir dir;
    QString picture;
    QString picked;
    std::unique_ptr<ui::Navigator> nav;
    // Initialised when the fixture is constructed, before SetUp replaces the picker, so it holds
    // the value to restore.
    StoryMediaPicker formerPicker = storyMediaPicker();
};

TEST_F(StoryEditorScreens, TextsAndStickersFromTheOwnRing)
{
    StoryEditorPage* page = openFromRow();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->path(), picture);
    EXPECT_FALSE(page->isVideo());
    // The size is found after the page has opened, so the test has to wait for it before it checks
    // the publish button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->mediaSize().has_value(); }, 5000));
    EXPECT_EQ(*page->mediaSize(), QSizeF(1200, 1600));
    auto* publish = page->findChild<QPushButton*>(QStringLiteral("storyPublish"));
    EXPECT_TRUE(publish->isEnabled());
    EXPECT_FALSE(page->findChild<QToolButton*>(QStringLiteral("storyMusic"))->isVisible()); // no picker yet

    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("storyAddText")), Qt::LeftButton);
    // The blanks around the words are there to be trimmed: the overlay must hold only "Hello
    // there".
    typeText(QStringLiteral("  Hello there "), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->overlays().size() == 1; }, 3000));
    EXPECT_EQ(page->overlays().first().text, QStringLiteral("Hello there"));
    EXPECT_EQ(page->overlays().first().color, QStringLiteral("#FF3B30"));
    EXPECT_TRUE(page->edited());

    // A click on the text opens it again; a new text edits it in place.
    QTest::mouseClick(page->canvas(), Qt::LeftButton, {}, overlayPoint(page, 0));
    // The canvas click must have opened the same dialog, since typeText() waits for it. The size
    // check below proves that the old overlay was replaced and no second one added.
    typeText(QStringLiteral("Bye"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->overlays().first().text == QStringLiteral("Bye"); }, 3000));
    EXPECT_EQ(page->overlays().first().color, QStringLiteral("#FFFFFF"));
    EXPECT_EQ(page->overlays().size(), 1);

    pickSticker(page, 16);
    ASSERT_EQ(page->overlays().size(), 2);
    EXPECT_EQ(page->overlays().last().kind, QStringLiteral("emoji"));
    EXPECT_EQ(page->overlays().last().text, QStringLiteral("✌️"));
    EXPECT_TRUE(page->overlays().last().color.isEmpty());

    // Clicking the sticker opens no dialog; a blank edit of the text removes it.
    const QPoint sticker = overlayPoint(page, 1);
    QTest::mouseClick(page->canvas(), Qt::LeftButton, {}, sticker);
    // Gives a wrongly opened dialog the chance to appear; without it the check for its absence
    // could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(nav->window()->findChild<ui::ModalDialog*>(QStringLiteral("story-text")), nullptr);
    page->setOverlay(1, page->overlays().at(1).copyWith({}, 0.5, 0.2)); // move the sticker off the text
    QTest::mouseClick(page->canvas(), Qt::LeftButton, {}, overlayPoint(page, 0));
    typeText(QStringLiteral("   "), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->overlays().size() == 1; }, 3000));
    // The text was at index 0, so its removal moves the sticker from index 1 to the front.
    EXPECT_EQ(page->overlays().first().kind, QStringLiteral("emoji"));
}

TEST_F(StoryEditorScreens, TwentyOverlaysAtMost)
{
    StoryEditorPage* page = openFromRow();
    ASSERT_NE(page, nullptr);
    // The loop follows the constant while the checks say 20, so a changed limit fails here until
    // the test is adapted.
    for (int i = 0; i < kesh::stories::kStoryOverlayLimit; ++i)
        pickSticker(page, i);
    ASSERT_EQ(page->overlays().size(), 20);
    // The 21st pick: pickSticker() returns through its toast branch, as the list can't grow any
    // more.
    pickSticker(page, 30);
    EXPECT_EQ(page->overlays().size(), 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toasts().isEmpty(); }, 3000));
    // A new text is refused too; the dialog's text is lost.
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("storyAddText")), Qt::LeftButton);
    typeText(QStringLiteral("one more"), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->overlays().size(), 20);
    // The size alone would also fit a text that pushed out a sticker; the last entry still being
    // an emoji rules that out.
    EXPECT_EQ(page->overlays().last().kind, QStringLiteral("emoji"));
}

TEST_F(StoryEditorScreens, DragToTheBinWheelAndFling)
{
    StoryEditorPage* page = openFromRow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->mediaSize().has_value(); }, 5000));
    pickSticker(page, 0);
    pickSticker(page, 1);
    StoryEditCanvas* canvas = page->canvas();
    const QRectF box = canvas->box();

    // Dragged over the bin and away again: it stays, moved. Beyond the box it
    // stops on the edge.
    QPoint from = overlayPoint(page, 1);
    // Press and a first move of 10 px each way are enough to start a drag. The timestamps rise by
    // 10 ms per event, as they would from a real mouse.
    mouseAt(canvas, QEvent::MouseButtonPress, from, 1000, Qt::LeftButton);
    mouseAt(canvas, QEvent::MouseMove, from + QPoint(10, 10), 1010, Qt::LeftButton);
    EXPECT_TRUE(canvas->dragging());
    const QPointF bin = canvas->binRect().center();
    mouseAt(canvas, QEvent::MouseMove, bin, 1020, Qt::LeftButton);
    EXPECT_TRUE(canvas->overBin());
    // The pointer ends 300 px right of the box, and the overlay's x is held at 1.0, the right
    // edge. Having left the bin before the release, it isn't deleted.
    mouseAt(canvas, QEvent::MouseMove, QPointF(box.right() + 300, box.top() + 40), 1030, Qt::LeftButton);
    EXPECT_FALSE(canvas->overBin());
    mouseAt(canvas, QEvent::MouseButtonRelease, QPointF(box.right() + 300, box.top() + 40), 1040, Qt::NoButton);
    ASSERT_EQ(page->overlays().size(), 2);
    EXPECT_DOUBLE_EQ(page->overlays().at(1).x, 1.0);
    EXPECT_FALSE(canvas->dragging());

    // Released within 16 px around the bin: deleted.
    from = overlayPoint(page, 0);
    mouseAt(canvas, QEvent::MouseButtonPress, from, 2000, Qt::LeftButton);
    mouseAt(canvas, QEvent::MouseMove, from + QPoint(0, 10), 2010, Qt::LeftButton);
    // The bin's rectangle is taken during the drag but before the pointer is over it. 15 px above
    // its top edge is outside the rectangle, yet within the 16 px margin.
    const QRectF resting = canvas->binRect();
    const QPointF edge(resting.center().x(), resting.top() - 15);
    mouseAt(canvas, QEvent::MouseMove, edge, 2020, Qt::LeftButton);
    EXPECT_TRUE(canvas->overBin());
    mouseAt(canvas, QEvent::MouseButtonRelease, edge, 2030, Qt::NoButton);
    ASSERT_EQ(page->overlays().size(), 1);
    // The first sticker was deleted, so the second one moves to index 0, and the wheel steps below
    // act on it.
    EXPECT_EQ(page->overlays().first().text, QStringLiteral("😂"));

    // The wheel scales the overlay under it, Shift turns it.
    const QPoint on = overlayPoint(page, 0);
    // An angle delta of 120 is one notch of a common mouse wheel. One notch up takes the scale
    // from 1 to 1.1; one notch down with Shift turns the overlay by 0.1.
    auto wheel = [&](int dy, Qt::KeyboardModifiers mods) {
        QWheelEvent e(on, canvas->mapToGlobal(on), QPoint(), QPoint(0, dy), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &e);
    };
    wheel(120, Qt::NoModifier);
    EXPECT_NEAR(page->overlays().first().scale, 1.1, 1e-9);
    wheel(-120, Qt::ShiftModifier);
    EXPECT_NEAR(page->overlays().first().rot, 0.1, 1e-9);

    // Flings on the media: 200 px/s to the left moves on, slower does nothing.
    page->setFilter(3);
    // The press has to miss the remaining sticker, or it would drag that instead. The sticker sits
    // at the right edge, this point 30 px from the left one.
    const QPointF empty(box.left() + 30, box.bottom() - 120);
    // The speed is dx over ms: 20 px in 100 ms is 200 px/s and goes from filter 3 back to 2, while
    // 19 px is 190 px/s and changes nothing.
    auto fling = [&](double dx, qint64 ms) {
        mouseAt(canvas, QEvent::MouseButtonPress, empty, 5000, Qt::LeftButton);
        mouseAt(canvas, QEvent::MouseMove, empty + QPointF(dx / 2, 0), 5000 + ms / 2, Qt::LeftButton);
        mouseAt(canvas, QEvent::MouseButtonRelease, empty + QPointF(dx, 0), 5000 + ms, Qt::NoButton);
    };
    fling(20, 100);
    EXPECT_EQ(page->filter(), 2);
    fling(19, 100);
    EXPECT_EQ(page->filter(), 2);
    fling(-20, 100);
    EXPECT_EQ(page->filter(), 3);
    page->setFilter(0);
    // A fling to the right at filter 0 stays at 0; the list doesn't wrap round to its end.
    fling(200, 100);
    EXPECT_EQ(page->filter(), 0);
    // The strip sets it too.
    QTest::mouseClick(page->findChildren<QToolButton*>(QStringLiteral("storyFilter")).at(6), Qt::LeftButton);
    EXPECT_EQ(page->filter(), 6);
}

TEST_F(StoryEditorScreens, LeavingAsksOnlyWithEdits)
{
    // Music is no edit: with only a track chosen the page closes at once.
    storyMusicPicker() = [](QWidget*, std::optional<api::NoteMusic> present, bool ownSound)
        -> QCoro::Task<std::optional<std::optional<api::NoteMusic>>> {
        // The editor must report that no track is chosen yet and that a picture has no sound of
        // its own.
        EXPECT_FALSE(present.has_value());
        EXPECT_FALSE(ownSound);
        api::NoteMusic track;
        track.id = QStringLiteral("t1");
        // Both optional levels are filled here: the returned inner optional holds the track, and
        // the task wraps it in the outer one.
        co_return std::optional<api::NoteMusic>(track);
    };
    StoryEditorPage* page = openFromRow();
    ASSERT_NE(page, nullptr);
    auto* music = page->findChild<QToolButton*>(QStringLiteral("storyMusic"));
    ASSERT_TRUE(music->isVisible());
    QTest::mouseClick(music, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->music().has_value(); }, 3000));
    EXPECT_EQ(page->music()->id, QStringLiteral("t1"));
    EXPECT_FALSE(page->edited());
    storyMusicPicker() = {};
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("storyClose")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 3000));

    // The row is clicked directly because openFromRow() would build a second navigator. Depth 1
    // above means that only the row's page is left.
    QTest::mouseClick(nav->topPage()->findChild<StoriesRow*>(), Qt::LeftButton, {}, QPoint(StoriesRow::kPadding + StoriesRow::kItemWidth / 2, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = qobject_cast<StoryEditorPage*>(nav->topPage())) != nullptr; }, 5000));
    page->setFilter(2);
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("storyClose")), Qt::LeftButton);
    ui::ModalDialog* ask = dialog("confirmDialog");
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ask || !ask->isVisible(); }, 3000));
    EXPECT_EQ(nav->topPage(), page);
    EXPECT_EQ(page->filter(), 2);
    // Escape has to ask the same question as the close button; this time the answer is yes and the
    // page goes.
    QTest::keyClick(page, Qt::Key_Escape);
    ask = dialog("confirmDialog");
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 3000));
}

TEST_F(StoryEditorScreens, SquareAudienceAsksOnceAndIsRemembered)
{
    QTemporaryDir prefsDir;
    Preferences prefs(prefsDir.filePath(QStringLiteral("prefs.json")));
    // The instance points at a local object, so it has to be unset before this test returns. The
    // window is destroyed before that, at the end.
    Preferences::setInstanceForTesting(&prefs);
    kesh::square::squareMe().set(api::SquareMe{});
    StoryEditorPage* page = openFromRow();
    ASSERT_NE(page, nullptr);
    auto* audience = page->findChild<QPushButton*>(QStringLiteral("storyAudience"));
    const QString publicLabel = audience->text();
    auto choose = [&](const char* mode) {
        QTest::mouseClick(audience, Qt::LeftButton);
        ui::ModalDialog* sheet = dialog("story-audience");
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("who-") + QLatin1String(mode)), Qt::LeftButton);
    };
    auto answer = [&](const char* button) {
        QPointer<ui::ModalDialog> ask = dialog("confirmDialog");
        ASSERT_NE(ask, nullptr);
        QTest::mouseClick(ask->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ask; }, 3000));
        QCoreApplication::processEvents();
    };
    // The warning refused: nothing changes, nothing is stored.
    choose("square");
    answer("cancelButton");
    EXPECT_EQ(page->visibility().mode, QStringLiteral("public"));
    // The key must be absent, not false: a refused warning leaves no trace in the preferences.
    EXPECT_FALSE(prefs.getBool(QStringLiteral("square.warned")).has_value());
    // Accepted: the square, the warning and the memory stored.
    choose("square");
    answer("okButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->visibility().mode == QStringLiteral("square"); }, 3000));
    EXPECT_EQ(prefs.getBool(QStringLiteral("square.warned")), true);
    EXPECT_EQ(prefs.getBool(QStringLiteral("square.last.story")), true);
    EXPECT_NE(audience->text(), publicLabel);
    // QIcon has no equality operator, so both icons are drawn at 18 px and the images compared.
    EXPECT_EQ(audience->icon().pixmap(18).toImage(), ui::lineIcon(QStringLiteral("lock"), Qt::white, 18).pixmap(18).toImage());
    // Choosing an audience is no edit either: no question is answered here, and the page must
    // still close.
    page->findChild<QToolButton*>(QStringLiteral("storyClose"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 3000));

    // The next story starts on the square without asking again.
    QTest::mouseClick(nav->topPage()->findChild<StoriesRow*>(), Qt::LeftButton, {}, QPoint(StoriesRow::kPadding + StoriesRow::kItemWidth / 2, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = qobject_cast<StoryEditorPage*>(nav->topPage())) != nullptr; }, 5000));
    // The remembered audience may arrive after the page is on top, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->visibility().mode == QStringLiteral("square"); }, 5000));
    audience = page->findChild<QPushButton*>(QStringLiteral("storyAudience"));
    choose("public");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->visibility().mode == QStringLiteral("public"); }, 3000));
    EXPECT_EQ(prefs.getBool(QStringLiteral("square.last.story")), false);

    // A banned user sees the square row disabled.
    kesh::square::squareMe().set(api::SquareMe{true, true});
    QTest::mouseClick(audience, Qt::LeftButton);
    ui::ModalDialog* sheet = dialog("story-audience");
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("who-square"))->isEnabled());
    sheet->reject();
    nav.reset();
    kesh::square::squareMe().set(std::nullopt);
    Preferences::setInstanceForTesting(nullptr);
}

TEST_F(StoryEditorScreens, UnreadableFileKeepsTheActionsOff)
{
    // Set before openFromRow(), as the picker reads it at the click. The name ends like a
    // picture's, but the content can't be decoded.
    picked = dir.filePath(QStringLiteral("broken.jpg"));
    QFile broken(picked);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    StoryEditorPage* page = openFromRow();
    ASSERT_NE(page, nullptr);
    auto* publish = page->findChild<QPushButton*>(QStringLiteral("storyPublish"));
    auto* send = page->findChild<QPushButton*>(QStringLiteral("storySendToFriend"));
    // A lone "…" doesn't count as the result, so the wait goes on until the canvas shows some
    // other notice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->canvas()->notice().isEmpty() && page->canvas()->notice() != QStringLiteral("…"); }, 5000));
    EXPECT_FALSE(page->mediaSize().has_value());
    EXPECT_FALSE(publish->isEnabled());
    EXPECT_FALSE(send->isEnabled());
}

TEST_F(StoryEditorScreens, SentPictureIsTheFileItselfOrRenderedAtItsOwnSize)
{
    StoryEditorPage* page = openFromRow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->mediaSize().has_value(); }, 5000));
    EXPECT_EQ(test::await(page->flattened()), picture); // unedited: sent as picked

    page->setFilter(1); // mono
    const QString rendered = test::await(page->flattened());
    ASSERT_NE(rendered, picture);
    QImageReader reader(rendered);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage out = reader.read();
    // 1200 px wide media on a canvas narrower than it: rendered 1200 px wide.
    EXPECT_NEAR(out.width(), 1200, 2);
    EXPECT_NEAR(out.height(), 1600, 3);
    // The source is filled with red 200 and green 40, 160 apart. A difference of at most 6 can
    // only come from the filter, with some room for JPEG rounding.
    const QColor centre = out.pixelColor(out.width() / 2, out.height() / 2);
    EXPECT_NEAR(centre.red(), centre.green(), 6) << "the mono filter is in the rendered picture";
    QFile::remove(rendered);
}

} // namespace
