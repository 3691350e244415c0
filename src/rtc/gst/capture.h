#pragma once

#include <QString>
#include <QStringList>

#include <gst/gst.h>

#include <memory>
#include <optional>

#include "src/rtc/gst/screen_portal.h"
#include "src/rtc/gst/track_hub.h"
#include "src/rtc/rtc_types.h"

namespace kesh::rtc::gst {

// Where user media comes from: the devices, or generated test sources.
enum class Backend { devices, test };

// One capture pipeline feeding a hub: the microphone through echo
// cancellation, noise suppression and gain into a level meter, or the camera
// with a branch of screen frames opened on demand; or a test tone or pattern.
class Capture {
public:
    Capture(Backend backend, std::shared_ptr<TrackHub> hub);
    ~Capture();

    // Builds and starts the pipeline; false (with the reason) when the device
    // does not start. May block up to a few seconds: run off the event loop.
    bool start(const AudioConstraints& audio, QString* why);
    bool start(const VideoConstraints& video, const QString& device, QString* why);
    // A screen at 15 frames/s, at most 1280x720: the first one on X11; on
    // Wayland the one the user picks in the desktop portal.
    bool startScreen(QString* why);
    void stop();
    // Frames for the screen from now on.
    void wantFrames();
    QString device() const { return device_; }
    const VideoConstraints& videoConstraints() const { return video_; }

    // The cameras present, in order (device paths); empty for the test backend.
    static QStringList cameras();

private:
    bool launch(const QString& description, QString* why);
    // The encoder's output and the preview's, after a video source.
    static QString videoOutputs();

    Backend backend_;
    std::shared_ptr<TrackHub> hub_;
    GstElement* pipeline_ = nullptr;
    QString device_;
    VideoConstraints video_;
    std::optional<PortalScreen> portal_;  // the portal's screen being read
};

} // namespace kesh::rtc::gst
