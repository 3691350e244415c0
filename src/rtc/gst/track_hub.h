#pragma once

#include <QImage>
#include <QMutex>
#include <QString>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "src/rtc/gst/gst_util.h"

namespace kesh::rtc::gst {

// Where a track's media meets its consumers, across threads: the producer
// (a capture pipeline or a peer connection's decoder) pushes samples from its
// streaming thread, and the hub hands each to every attached sink (an appsrc
// of a sender or of the loudspeaker mix) with fresh timestamps. A disabled
// hub sends silence or black frames of the same format instead. Video frames
// for the screen go to the event loop newest first (older ones are dropped).
class TrackHub : public std::enable_shared_from_this<TrackHub> {
public:
    TrackHub(QString kind, RelayPtr relay);
    ~TrackHub();

    const QString kind;

    // Thread-safe. The hub keeps a reference to each sink.
    void addSink(GstElement* appsrc);
    void removeSink(GstElement* appsrc);
    void clearSinks();

    // From a streaming thread.
    void push(GstSample* sample);
    // A frame in BGRx for the screen.
    void pushFrame(GstSample* sample);
    void setLevel(double level) { level_ = level; }

    double level() const { return level_; }
    std::atomic<bool> enabled{true};
    // Called on the event loop with each newest frame.
    std::function<void(QImage)> onFrame;
    // Frames pushed and frames shown so far.
    std::atomic<qint64> samples{0};

private:
    struct Sink {
        GstElement* appsrc;
        GstCaps* caps;  // last caps set on it; owned
    };
    GstBuffer* blank(GstCaps* caps, GstBuffer* like);

    RelayPtr relay_;
    mutable QMutex mutex_;
    std::vector<Sink> sinks_;
    GstBuffer* blank_ = nullptr;  // silence or black for blankCaps_
    GstCaps* blankCaps_ = nullptr;
    std::atomic<double> level_{0};
    QMutex frameMutex_;
    QImage pendingFrame_;
    bool framePosted_ = false;
};

} // namespace kesh::rtc::gst
