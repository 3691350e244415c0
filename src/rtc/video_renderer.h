#pragma once

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "src/rtc/media_stream.h"

namespace kesh::rtc {

// Shows a stream's first video track: its newest frame, and a signal for
// each new one. Follows the track set of the stream when refreshed.
class VideoRenderer : public QObject {
    Q_OBJECT
public:
    explicit VideoRenderer(QObject* parent = nullptr) : QObject(parent) {}

    QCoro::Task<> initialize();
    bool initialized() const { return initialized_; }

    StreamPtr stream() const { return stream_; }
    // Shows the stream (none: nothing); the same stream again refreshes.
    void setStream(StreamPtr stream);
    // Follows a change of the stream's tracks.
    void refresh();
    // The newest frame of the shown track; null when there is none.
    QImage frame() const;
    void dispose();

signals:
    void frameChanged();

private:
    StreamPtr stream_;
    TrackPtr track_;
    QMetaObject::Connection connection_;
    bool initialized_ = false;
};

} // namespace kesh::rtc
