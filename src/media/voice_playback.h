#pragma once

#include "src/util/observable.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kesh::media {

// The one audio player of voice messages.
class VoicePlayer {
public:
    virtual ~VoicePlayer() = default;
    virtual void stop() = 0;
    // Plays the file and completes when playback ends, stops or fails.
    virtual QCoro::Task<void> playToEnd(QString path) = 0;
};

// The process-wide voice-message playback: at most one message sounds.
class VoicePlayback {
public:
    // The identifier of the voice message that is playing, or none.
    static Observable<std::optional<QString>>& playing();
    static VoicePlayer& player();
    static void setPlayer(std::unique_ptr<VoicePlayer> player);

    // Plays or stops the voice message id; source is a local path or an address.
    static QCoro::Task<void> toggle(QString id, QString source);
};

// A VoicePlayer on Qt Multimedia.
std::unique_ptr<VoicePlayer> makeMediaVoicePlayer();

} // namespace kesh::media
