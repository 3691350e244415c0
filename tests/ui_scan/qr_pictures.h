#pragma once

#include <QImage>
#include <QStringList>
#include <QVideoFrame>

#include "src/ui/auth/scanner_page_camera.h"

namespace kesh::test {

// A QR code of text drawn by libqrencode: black modules of the given size on
// white, with the usual quiet zone of four modules.
QImage qrImage(const QString& text, int module = 6);
// Pictures side by side on white, a gap between them.
QImage sideBySide(const QList<QImage>& pictures);
// A picture as a video frame, the form the camera hands over.
QVideoFrame videoFrameOf(const QImage& image);

// A camera that starts as told and takes its frames from the test.
class FeedCamera : public ui::ScanCamera {
public:
    // usable false: every start fails. holdStart: a start stays starting
    // until finishStart().
    explicit FeedCamera(bool usable = true, bool holdStart = false) : usable_(usable), holdStart_(holdStart) {}
    ~FeedCamera() override;

    void start() override;
    void stop() override;
    void finishStart();
    void feed(const QImage& image);

    int starts = 0;
    int stops = 0;
    // Set while the camera exists; the test's flag reads false after.
    bool* alive = nullptr;

private:
    bool usable_;
    bool holdStart_;
};

} // namespace kesh::test
