/*
 * Checks the wheel and paging arithmetic of a horizontal strip, then the strip itself, bar
 * buttons, a comment bar and a paste helper as live widgets. The first two tests call free
 * functions and need no window; the others place their widgets in the window inherited from the UI
 * fixture. The comment and paste fixtures add their own widgets in SetUp, so the base SetUp has to
 * run first. Layout, paging and pasting finish in the event loop, which is why several checks wait
 * for a state instead of reading it straight after the call.
 */
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>

#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/comment_input_bar.h"
#include "src/ui/widgets/hscroll_strip.h"
#include "src/ui/widgets/media_paste.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

TEST(WheelToOffset, TurnsVerticalWheelIntoHorizontalMoves)
{
    // Offset 100 plus dy 30 gives 130, and results are clamped to 0..max: 100 - 150 becomes 0, 480
    // + 40 becomes 500. No value means the wheel is left alone: at an end already (499.6 of 500
    // counts as the end), with almost nothing to scroll (max 0.4), or when dx is at least as large
    // as dy, ties included.
    const struct {
        double dx, dy, max, offset;
        std::optional<double> expected;
    } cases[] = {
        {0, 30, 500, 100, 130},      {0, -150, 500, 100, 0},        {0, 40, 500, 480, 500},
        {0, 30, 500, 499.6, std::nullopt}, {0, -10, 500, 0, std::nullopt}, {20, 10, 500, 100, std::nullopt},
        {0, 30, 0.4, 0, std::nullopt}, {5, 5, 500, 100, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wheelToOffset(c.dx, c.dy, c.max, c.offset), c.expected)
            << c.dx << "," << c.dy << "," << c.max << "," << c.offset;
}

TEST(PageTarget, StepsEightyPercentOfTheViewportAtLeastEighty)
{
    // A step is 80% of the viewport: 300 gives 240. For 90 that would be 72, so the minimum of 80
    // applies. The result is clamped to the range: 100 - 240 becomes 0 and 900 + 240 becomes 1000.
    EXPECT_EQ(pageTarget(0, 300, 0, 1000, 1), 240);
    EXPECT_EQ(pageTarget(0, 90, 0, 1000, 1), 80);
    EXPECT_EQ(pageTarget(100, 300, 0, 1000, -1), 0);
    EXPECT_EQ(pageTarget(900, 300, 0, 1000, 1), 1000);
}

class BarsTest : public test::UiTest {
protected:
    static QList<QWidget*> chips(int n, int width)
    {
        QList<QWidget*> list;
        for (int i = 0; i < n; ++i) {
            // Created without a parent; the tests pass the list straight to an HScrollStrip.
            auto* w = new QWidget;
            w->setFixedSize(width, 32);
            list << w;
        }
        return list;
    }
};

TEST_F(BarsTest, StripShowsArrowsOnlyWhereMoreContentLies)
{
    // Three chips of 40 fit into 300 pixels, while twenty of 60 need at least 1200, so one strip
    // has nothing to scroll and the other does.
    auto* fits = new HScrollStrip(chips(3, 40), 8, {}, window);
    auto* strip = new HScrollStrip(chips(20, 60), 8, {}, window);
    fits->setGeometry(0, 0, 300, 40);
    strip->setGeometry(0, 50, 300, 40);
    show();
    // The scroll range exists only after layout has run, so wait for it; the checks below would
    // otherwise read an unfinished strip.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->canGoForward(); }, 5000));
    EXPECT_FALSE(strip->canGoBack());
    EXPECT_FALSE(fits->canGoBack());
    EXPECT_FALSE(fits->canGoForward());
    EXPECT_FALSE(fits->forwardButton()->isVisible());
    EXPECT_TRUE(strip->forwardButton()->isVisible());
    EXPECT_FALSE(strip->backButton()->isVisible());

    strip->scrollArea()->horizontalScrollBar()->setValue(100);
    EXPECT_TRUE(strip->canGoBack());
    EXPECT_TRUE(strip->canGoForward());
    strip->scrollArea()->horizontalScrollBar()->setValue(int(strip->maxExtent()));
    EXPECT_TRUE(strip->canGoBack());
    EXPECT_FALSE(strip->canGoForward());
    EXPECT_FALSE(strip->forwardButton()->isVisible());

    strip->scrollArea()->horizontalScrollBar()->setValue(0);
    // page() returns its target at once but the strip may get there later, hence the separate wait
    // on offset() below.
    const auto target = strip->page(1);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(*target, pageTarget(0, strip->scrollArea()->viewport()->width(), 0, strip->maxExtent(), 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->offset() == *target; }, 5000));
}

TEST_F(BarsTest, StripTakesTheVerticalWheel)
{
    auto* strip = new HScrollStrip(chips(20, 60), 8, {}, window);
    strip->setGeometry(0, 0, 300, 40);
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->canGoForward(); }, 5000));
    QWidget* viewport = strip->scrollArea()->viewport();
    // The movement is in the pixel delta and the angle delta is zero. Qt reports scrolling down as
    // negative, so -30 here has to arrive as +30 in the offset.
    QWheelEvent down(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(0, -30), QPoint(0, 0),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &down);
    EXPECT_EQ(strip->offset(), 30);
    EXPECT_TRUE(down.isAccepted());
}

TEST_F(BarsTest, BarButtonWithoutActionIsFadedAndInert)
{
    int taps = 0;
    BarButton live(QStringLiteral("Save"), [&] { ++taps; }, window);
    // An empty callback, unlike a lambda with an empty body, makes the button disabled, so its
    // click leaves taps at 1.
    BarButton dead(QStringLiteral("Save"), {}, window);
    live.click();
    dead.click();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(dead.isEnabled());
    EXPECT_NEAR(dead.labelColor().alphaF(), 0.45, 0.01);
    EXPECT_EQ(live.labelColor(), Tg::light().textPrimary);
}

class CommentBarTest : public BarsTest {
protected:
    void SetUp() override
    {
        BarsTest::SetUp();
        // The window owns the document, not the bar, so it outlives a deleted bar.
        doc = new QTextDocument(window);
        bar = new CommentInputBar(doc, QStringLiteral("Say something"), [this] { ++sends; }, window);
        bar->setGeometry(0, 0, 400, 60);
        show();
        bar->field()->setFocus();
    }
    QTextDocument* doc = nullptr;
    CommentInputBar* bar = nullptr;
    int sends = 0;
};

TEST_F(CommentBarTest, BlankTextIsNotReadyAndEnterNeverInsertsALineBreak)
{
    QTest::keyClicks(bar->field(), QStringLiteral("   "));
    EXPECT_FALSE(bar->isReady());
    EXPECT_FALSE(bar->sendButton()->ready());
    // Plain Return on blank text must neither send nor add a line; only Shift+Return below adds
    // one.
    QTest::keyClick(bar->field(), Qt::Key_Return);
    bar->sendButton()->click();
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("   "));
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("   \n"));

    doc->setPlainText(QStringLiteral("hi"));
    EXPECT_TRUE(bar->sendButton()->ready());
    QTest::keyClick(bar->field(), Qt::Key_Enter); // keypad Enter
    EXPECT_EQ(sends, 1);
    // Sending leaves the text in place; clearing it is up to the send callback.
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("hi"));
}

TEST_F(CommentBarTest, BusyDisablesTheFieldAndBlocksSending)
{
    doc->setPlainText(QStringLiteral("hi"));
    bar->setBusy(true);
    EXPECT_FALSE(bar->field()->isEnabled());
    EXPECT_TRUE(bar->sendButton()->busy());
    EXPECT_FALSE(bar->isReady());
    // The text is sendable, so only the busy state can hold this click back; the same click counts
    // once busy is cleared.
    bar->sendButton()->click();
    EXPECT_EQ(sends, 0);
    bar->setBusy(false);
    bar->sendButton()->click();
    EXPECT_EQ(sends, 1);
}

TEST_F(CommentBarTest, EscapeRunsCancelOnlyWhenGiven)
{
    // The events are built by hand because the test has to read their accepted flag after
    // delivery.
    QKeyEvent ignored(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(bar->field(), &ignored);
    EXPECT_FALSE(ignored.isAccepted()) << "not consumed without a cancel action";
    int cancels = 0;
    bar->setOnCancel([&] { ++cancels; });
    QKeyEvent handled(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(bar->field(), &handled);
    EXPECT_TRUE(handled.isAccepted());
    EXPECT_EQ(cancels, 1);
}

TEST_F(CommentBarTest, MaxLengthIsEnforcedAndTheDocumentStaysTheScreens)
{
    bar->setMaxLength(5);
    QTest::keyClicks(bar->field(), QStringLiteral("abcdefgh"));
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("abcde"));
    // The bar pointer dangles from here on; only the document may still be used.
    delete bar;
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("abcde"));
}

class MediaPasteTest : public BarsTest {
protected:
    void SetUp() override
    {
        BarsTest::SetUp();
        field = new QLineEdit;
        // The lambda reads took when a paste happens, so a test can set it after SetUp. It passes
        // the value to a static coroutine, whose frame keeps its own copy and needs no captured
        // pointer.
        paste = new MediaPaste([this]() -> QCoro::Task<bool> { return answer(took); }, field, window);
        paste->setGeometry(0, 0, 300, 40);
        show();
        field->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("clip"));
    }
    static QCoro::Task<bool> answer(bool took) { co_return took; }

    QLineEdit* field = nullptr;
    MediaPaste* paste = nullptr;
    bool took = false;
};

TEST_F(MediaPasteTest, TextIsPastedOnceWhenNoMediaWasTaken)
{
    ASSERT_EQ(QApplication::clipboard()->text(), QStringLiteral("clip"));
    took = false;
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !field->text().isEmpty(); }, 5000));
    // Gives a second paste time to show up; it would turn the text into "clipclip".
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("clip"));
}

TEST_F(MediaPasteTest, MediaTakenMeansNoTextPaste)
{
    took = true;
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // There is no change to wait for here, so let pending work run before checking that the field
    // stayed empty.
    settle();
    EXPECT_EQ(field->text(), QString());
}
