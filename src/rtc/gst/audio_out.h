#pragma once

#include <QMutex>

#include <gst/gst.h>

#include "src/rtc/gst/capture.h"

namespace kesh::rtc::gst {

// The loudspeaker: one mix of every received voice, played out through the
// echo canceller's probe (so the microphone's canceller hears what plays);
// with the test backend, a silent sink that keeps time.
class AudioOut {
public:
    static constexpr const char* kProbe = "kesh-echo";

    // Made at first use with the backend of that use.
    static AudioOut& I(Backend backend);

    bool ready() const { return pipeline_ != nullptr; }
    // A new input of the mix: an appsrc taking S16LE audio at 48 kHz. Thread-safe.
    GstElement* addInput();
    void removeInput(GstElement* appsrc);

private:
    explicit AudioOut(Backend backend);

    QMutex mutex_;
    GstElement* pipeline_ = nullptr;
    GstElement* mixer_ = nullptr;
};

} // namespace kesh::rtc::gst
