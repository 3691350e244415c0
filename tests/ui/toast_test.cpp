/*
 * Checks the short message bubble over a window: how long it stays, how a new one replaces it,
 * where it sits and how it goes. Tests raise a bubble with toast() and read it back through
 * currentToast(), which is null when none is up. They inspect or shorten the bubble's timer, so no
 * test waits out the real display time.
 */
#include <QPointer>
#include <QTimer>

#include "src/ui/widgets/overlay.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

class ToastTest : public test::UiTest {};

TEST_F(ToastTest, StaysTwoSecondsPlusFortyMillisecondsPerUnitUpToSeventyFive)
{
    show();
    // Each unit adds 40 ms to a base of 2000, so 10 units give 2400. From 75 units on the time
    // stays at 5000; uncapped, 300 units would give 14000.
    const struct {
        int units;
        int ms;
    } cases[] = {{0, 2000}, {10, 2400}, {75, 5000}, {300, 5000}};
    for (const auto& c : cases) {
        const QString text(c.units, QLatin1Char('x'));
        toast(window, text);
        ToastBubble* bubble = currentToast();
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->text(), text);
        EXPECT_TRUE(bubble->timer()->isActive());
        EXPECT_TRUE(bubble->timer()->isSingleShot());
        EXPECT_EQ(bubble->timer()->interval(), c.ms) << c.units;
    }
    // Surrogate pairs count as two code units.
    EXPECT_EQ(toastDurationMs(QStringLiteral("😀")), 2080);
}

TEST_F(ToastTest, ANewToastReplacesTheShownOneAtOnce)
{
    show();
    toast(window, QStringLiteral("first"));
    // QPointer turns null once the bubble is deleted. No events run between the second toast() and
    // the check, so a deferred delete would fail it.
    QPointer<ToastBubble> first = currentToast();
    ASSERT_TRUE(first);
    toast(window, QStringLiteral("second message"));
    EXPECT_TRUE(first.isNull()) << "the first toast is removed without waiting";
    ToastBubble* second = currentToast();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->timer()->interval(), toastDurationMs(QStringLiteral("second message")));
    EXPECT_TRUE(second->timer()->isActive());
    auto* layer = OverlayLayer::of(window);
    EXPECT_EQ(layer->findChildren<ToastBubble*>().size(), 1);
}

TEST_F(ToastTest, SitsCentredOnTheTopLayerAndLetsClicksThrough)
{
    auto* page = new QWidget(window);
    page->resize(window->size());
    show();
    toast(page, QStringLiteral("hello"));
    ToastBubble* bubble = currentToast();
    ASSERT_NE(bubble, nullptr);
    auto* layer = OverlayLayer::of(window);
    EXPECT_EQ(bubble->parentWidget(), layer);
    EXPECT_TRUE(bubble->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_LE(bubble->width(), 300);
    EXPECT_NEAR(bubble->geometry().center().x(), window->width() / 2, 1);
    EXPECT_NEAR(bubble->geometry().center().y(), window->height() / 2, 1);
    // Pages added later stay below the layer.
    auto* late = new QWidget(window);
    late->setGeometry(window->rect());
    late->show();
    settle();
    // childAt skips widgets transparent for mouse events, so this shows where a click lands; the
    // child order below shows the stacking.
    EXPECT_EQ(window->childAt(window->width() / 2, window->height() / 2), late);
    EXPECT_EQ(window->children().last(), layer);
}

TEST_F(ToastTest, RemovesItselfWhenItsTimeIsUp)
{
    show();
    // Empty text still raises a bubble, so the null at the end means that the timer removed it.
    toast(window, QString());
    QPointer<ToastBubble> bubble = currentToast();
    ASSERT_TRUE(bubble);
    bubble->timer()->setInterval(0); // the time rule is checked above; here only what the timer does
    bubble->timer()->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bubble.isNull(); }, 5000));
    EXPECT_EQ(currentToast(), nullptr);
}

TEST_F(ToastTest, WithoutAContextNothingIsShown)
{
    toast(nullptr, QStringLiteral("lost"));
    EXPECT_EQ(currentToast(), nullptr);
}
