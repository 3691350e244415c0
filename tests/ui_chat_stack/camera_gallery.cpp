/*
 * Draws one still picture with QPainter, then passes it to a preview of the video recording dialog
 * once for each of three states. Each round builds its own backdrop window and dialog, hands both
 * to the caller's callback with a name, and destroys them before the next, so no widget carries
 * over between states.
 */
#include "tests/ui_chat_stack/camera_gallery.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "src/ui/composer/camera_video.h"
#include "src/ui/widgets/modal.h"
#include "tests/ui_chat/gallery_parts.h"

namespace kesh::test {

namespace {

// A still standing in for the camera: a desk by a window.
QImage cameraGalleryFrame()
{
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wall(0, 0, 0, 480);
    wall.setColorAt(0, QColor(0xE9, 0xDF, 0xD0));
    wall.setColorAt(1, QColor(0xC9, 0xB8, 0xA0));
    p.fillRect(image.rect(), wall);
    QLinearGradient sky(0, 40, 0, 260);
    sky.setColorAt(0, QColor(0x7F, 0xB8, 0xE8));
    sky.setColorAt(1, QColor(0xD8, 0xEC, 0xF8));
    p.fillRect(QRect(380, 40, 200, 220), sky);
    p.setPen(QPen(QColor(0xF4, 0xF1, 0xEA), 10));
    p.drawRect(QRect(380, 40, 200, 220));
    // x 480 is the middle of the window: 380 + 200 / 2.
    p.drawLine(480, 40, 480, 260);
    // Without this the 10-pixel frame pen would also outline the shapes below.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8A, 0x5A, 0x3B));
    p.drawRect(QRect(0, 360, 640, 120));
    p.setBrush(QColor(0xF2, 0xF2, 0xF2));
    p.drawRoundedRect(QRectF(90, 300, 130, 70), 6, 6);
    // The gradient's radius equals the ellipse's, 90, so the glow reaches alpha 0 at the rim and
    // shows no edge.
    QRadialGradient lamp(190, 170, 90);
    lamp.setColorAt(0, QColor(0xFF, 0xE8, 0xA8, 230));
    lamp.setColorAt(1, QColor(0xFF, 0xE8, 0xA8, 0));
    p.setBrush(lamp);
    p.drawEllipse(QPointF(190, 170), 90, 90);
    p.setBrush(QColor(0x2E, 0x7E, 0xC2));
    p.drawEllipse(QPointF(300, 330), 34, 34);
    return image;
}

} // namespace

void cameraRecorderGallery(Brightness b, const std::function<void(QWidget*, QWidget*, const QString&)>& saveOver)
{
    using ui::composer::CameraVideoState;
    struct Shot {
        CameraVideoState state;
        qint64 ms;
        const char* name;
    };
    const QImage frame = cameraGalleryFrame();
    // 7400 ms stays under a minute, while 83200 ms is 1 min 23.2 s.
    for (const Shot& s : {Shot{CameraVideoState::starting, 0, "camera-recorder-starting"},
                          Shot{CameraVideoState::recording, 7400, "camera-recorder-recording"},
                          Shot{CameraVideoState::stopping, 83200, "camera-recorder-stopping"}}) {
        QWidget* win = chatBackdrop(b, QStringLiteral("Bob"), QSize(900, 700));
        win->show();
        ui::ModalDialog* dialog = ui::composer::cameraVideoPreview(win, s.state, frame, s.ms);
        dialog->adjustSize();
        saveOver(win, dialog, QString::fromLatin1(s.name));
        // The dialog goes before the window: if it is a child of win, deleting win first would
        // leave this pointer dangling.
        delete dialog;
        delete win;
    }
}

} // namespace kesh::test
