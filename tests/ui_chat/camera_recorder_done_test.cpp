/*
 * Builds the camera recorder dialog in four combinations of state and recorded time, under the
 * light and the dark theme, and checks its Done button twice: by its enabled flag and by the
 * pixels it paints. The button is grabbed as an image and its accent-coloured pixels are counted.
 * The last enabled and disabled images of a theme are kept and compared once its cases are
 * through.
 */
#include <QPushButton>

#include <string>

#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/composer/camera_video.h"
#include "src/ui/widgets/modal.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using kesh::ui::composer::CameraVideoState;

namespace {

class CameraRecorderDoneTest : public test::UiTest {};

int pixelsOfColour(const QImage& image, const QColor& colour)
{
    // RGB32 pixels read back fully opaque, as colour.rgb() is, so the two compare exactly whatever
    // format the grab had.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = colour.rgb();
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            n += rgb.pixel(x, y) == wanted ? 1 : 0;
    return n;
}

// Done is offered only while recording once something is recorded, and when
// it is not offered it looks it: no accent fill, unlike the enabled button.
TEST_F(CameraRecorderDoneTest, DoneIsDisabledUntilSomethingIsRecordedAndLooksDisabled)
{
    show();
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    const struct {
        const char* name;
        CameraVideoState state;
        qint64 ms;
        bool offered;
    } cases[] = {
        {"starting", CameraVideoState::starting, 0, false},
        {"recording, nothing yet", CameraVideoState::recording, 0, false},
        {"recording", CameraVideoState::recording, 1200, true},
        {"stopping", CameraVideoState::stopping, 5000, false},
    };
    for (Brightness b : {Brightness::Light, Brightness::Dark}) {
        applyTheme(window, buildTheme(b));
        const QColor accent = Tg::of(b).accent;
        // Only the 1200 ms recording case fills enabledLook; disabledLook ends up with the last
        // case, stopping.
        QImage enabledLook;
        QImage disabledLook;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (b == Brightness::Dark ? " dark" : " light"));
            ui::ModalDialog* dialog = ui::composer::cameraVideoPreview(window, c.state, frame, c.ms);
            dialog->show();
            auto* done = dialog->findChild<QPushButton*>(QStringLiteral("camera-recorder-done"));
            ASSERT_NE(done, nullptr);
            EXPECT_EQ(done->isEnabled(), c.offered);
            const QImage look = done->grab().toImage();
            if (c.offered) {
                // The label and edges take some pixels, so over a quarter is enough: a 100 by 40
                // button needs more than 1000.
                EXPECT_GT(pixelsOfColour(look, accent), look.width() * look.height() / 4);
                enabledLook = look;
            } else {
                EXPECT_EQ(pixelsOfColour(look, accent), 0);
                disabledLook = look;
            }
            delete dialog;
        }
        // A null image would also differ from disabledLook, and the next check would then prove
        // nothing.
        ASSERT_FALSE(enabledLook.isNull());
        EXPECT_NE(enabledLook, disabledLook);
    }
}

} // namespace
