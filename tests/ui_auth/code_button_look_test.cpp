#include <QImage>

#include <cstdlib>

#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/auth/auth_elements.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

class CodeButtonLookTest : public test::UiTest {};

QCoro::Task<QString> codeButtonLookSend()
{
    co_return QString();
}

// Pixels close to the colour (text edges blend into the page).
int codeButtonPixelsNear(const QImage& image, const QColor& colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = QColor::fromRgb(rgb.pixel(x, y));
            const int distance = std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                                 std::abs(c.blue() - colour.blue());
            n += distance < 24 ? 1 : 0;
        }
    return n;
}

} // namespace

// While it counts down the code button cannot be pressed, and it does not
// look like it can: its label leaves the accent colour of an action.
TEST_F(CodeButtonLookTest, CountingLabelIsNotInTheActionColour)
{
    show();
    for (Brightness b : {Brightness::Light, Brightness::Dark}) {
        SCOPED_TRACE(b == Brightness::Dark ? "dark" : "light");
        applyTheme(window, buildTheme(b));
        const QColor accent = Tg::of(b).accent;
        auto* idle = new CodeButton(&codeButtonLookSend, false, window);
        auto* counting = new CodeButton(&codeButtonLookSend, true, window);
        idle->show();
        counting->show();
        ASSERT_TRUE(idle->isEnabled());
        ASSERT_FALSE(counting->isEnabled());
        EXPECT_GT(codeButtonPixelsNear(idle->grab().toImage(), accent), 20);
        EXPECT_EQ(codeButtonPixelsNear(counting->grab().toImage(), accent), 0);
        delete idle;
        delete counting;
    }
}
