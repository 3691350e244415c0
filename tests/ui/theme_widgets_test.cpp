#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/theme/theme_roles.h"
#include "src/ui/widgets/focus_ring.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using kesh::ui::FocusRing;

namespace {

class ThemeWidgetsTest : public kesh::test::UiTest {
protected:
    void themed(Brightness b) { applyTheme(window, buildTheme(b)); }
};

// The strongest contrast any pixel of the image has against its background colour.
double themeStrongestContrast(const QImage& image, const QColor& background)
{
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrastRatio(over(image.pixelColor(x, y), background), background));
    return best;
}

} // namespace

// An empty field's hint is drawn in the theme's hint colour, readable at
// 4.5:1, not in the half-transparent text colour style sheets give it.
TEST_F(ThemeWidgetsTest, PlaceholderTextIsReadableInBothThemes)
{
    for (const Brightness b : {Brightness::Light, Brightness::Dark}) {
        themed(b);
        auto* field = new QLineEdit(window);
        field->setPlaceholderText(QStringLiteral("IIII"));
        // Large, so the stems are solid colour rather than smoothed edges.
        field->setStyleSheet(QStringLiteral("QLineEdit { font-size: 48px; border: none; }"));
        field->setGeometry(0, 0, 300, 80);
        show();
        const QImage shot = field->grab().toImage();
        const double ratio = themeStrongestContrast(shot, Tg::of(b).paper);
        EXPECT_GE(ratio, 4.5) << (b == Brightness::Dark ? "dark" : "light");
        EXPECT_EQ(field->palette().color(QPalette::PlaceholderText).rgb(), themeRoles(b).placeholder.rgb());
        delete field;
    }
}

// Tab moves a visible accent ring from control to control of every kind; a
// mouse press hides it, the next key brings it back.
TEST_F(ThemeWidgetsTest, FocusRingFollowsTheKeyboardOnEveryKindOfControl)
{
    FocusRing& ring = FocusRing::install();
    auto* col = new QVBoxLayout(window);
    auto* field = new QLineEdit(window);
    auto* button = new QPushButton(QStringLiteral("Go"), window);
    auto* tool = new QToolButton(window);
    tool->setText(QStringLiteral("T"));
    tool->setFocusPolicy(Qt::TabFocus);
    auto* check = new QCheckBox(QStringLiteral("Check"), window);
    auto* list = new QListWidget(window);
    list->addItem(QStringLiteral("row"));
    auto* quiet = new QPushButton(QStringLiteral("Own mark"), window);
    quiet->setProperty("focusRing", false);
    for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(button), static_cast<QWidget*>(tool),
                       static_cast<QWidget*>(check), static_cast<QWidget*>(list), static_cast<QWidget*>(quiet)})
        col->addWidget(w);
    show();
    QApplication::setActiveWindow(window);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    EXPECT_EQ(ring.target(), nullptr); // no key pressed yet

    for (QWidget* next : {static_cast<QWidget*>(button), static_cast<QWidget*>(tool), static_cast<QWidget*>(check),
                          static_cast<QWidget*>(list)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), next);
        ASSERT_EQ(ring.target(), next) << next->metaObject()->className();
        auto* mark = window->findChild<QWidget*>(QStringLiteral("focusRing"));
        ASSERT_NE(mark, nullptr);
        const QRect box(next->mapTo(window, QPoint(0, 0)), next->size());
        EXPECT_TRUE(mark->geometry().contains(box)) << next->metaObject()->className();
        EXPECT_GT(mark->geometry().width(), box.width());
        // The ring is drawn in the accent on the ring's edge, over the page.
        const QImage shot = window->grab(mark->geometry()).toImage();
        EXPECT_GE(themeStrongestContrast(shot, Tg::light().paper), 3.0);
    }

    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), quiet);
    EXPECT_EQ(ring.target(), nullptr); // opted out

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_EQ(ring.target(), nullptr); // a click shows where the focus went
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_EQ(ring.target(), tool);

    // The ring follows its control when the layout moves it.
    window->resize(window->width(), window->height() + 120);
    QCoreApplication::processEvents();
    auto* mark = window->findChild<QWidget*>(QStringLiteral("focusRing"));
    EXPECT_TRUE(mark->geometry().contains(QRect(tool->mapTo(window, QPoint(0, 0)), tool->size())));
}
