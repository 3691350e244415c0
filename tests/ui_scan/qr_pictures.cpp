/*
 * Draws QR codes, lays pictures in a row and copies a picture into a video frame, which the
 * scripted camera pushes into its sink. The camera changes state only through start, stop and
 * finishStart. Feeding never looks at that state, so a test can send frames from a stopped or
 * failed camera and see whether the page ignores them.
 */
#include "tests/ui_scan/qr_pictures.h"

#include <QPainter>
#include <QVideoFrameFormat>

#include <qrencode.h>

#include <algorithm>
#include <cstring>

namespace kesh::test {

QImage qrImage(const QString& text, int module)
{
    const QByteArray utf8 = text.toUtf8();
    QRcode* qr = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!qr)
        return {};
    // Four white modules on each side: a 21-module code at 6 pixels gives (21 + 8) * 6 = 174
    // pixels.
    const int side = (qr->width + 8) * module;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 0; y < qr->width; ++y)
        for (int x = 0; x < qr->width; ++x)
            if (qr->data[y * qr->width + x] & 1)
                p.fillRect((x + 4) * module, (y + 4) * module, module, module, Qt::black);
    QRcode_free(qr);
    return image;
}

QImage sideBySide(const QList<QImage>& pictures)
{
    constexpr int gap = 40;
    int width = 0;
    int height = 0;
    for (const QImage& i : pictures) {
        width += i.width() + gap;
        height = std::max(height, i.height());
    }
    // The last picture adds a gap that is taken off here. An empty list would give -40 by 0, so
    // both sides are held to at least 1.
    QImage out(std::max(1, width - gap), std::max(1, height), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    int x = 0;
    for (const QImage& i : pictures) {
        p.drawImage(x, 0, i);
        x += i.width() + gap;
    }
    return out;
}

QVideoFrame videoFrameOf(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QVideoFrameFormat format(argb.size(), QVideoFrameFormat::pixelFormatFromImageFormat(argb.format()));
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // The two row strides may differ through padding; the smaller one stays inside both buffers.
    const int rowBytes = std::min<int>(int(argb.bytesPerLine()), frame.bytesPerLine(0));
    for (int y = 0; y < argb.height(); ++y)
        std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), argb.constScanLine(y), size_t(rowBytes));
    frame.unmap();
    return frame;
}

FeedCamera::~FeedCamera()
{
    if (alive)
        *alive = false;
}

void FeedCamera::start()
{
    ++starts;
    if (!usable_) {
        setState(State::failed);
        return;
    }
    setState(holdStart_ ? State::starting : State::active);
}

void FeedCamera::stop()
{
    ++stops;
    if (state() != State::failed)
        setState(State::idle);
}

void FeedCamera::finishStart()
{
    holdStart_ = false;
    if (state() == State::starting)
        setState(State::active);
}

void FeedCamera::feed(const QImage& image)
{
    sink()->setVideoFrame(videoFrameOf(image));
}

} // namespace kesh::test
