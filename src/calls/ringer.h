#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace kesh::calls {

// How the platform's audio session is set for a sound (category, its options
// and the mode, as the sound frameworks name them). Desktop players ignore it.
struct AudioSessionSettings {
    QString category;
    QStringList options;
    QString mode;
    friend bool operator==(const AudioSessionSettings&, const AudioSessionSettings&) = default;
};

// Ringing: solo ambient, no options, default mode.
AudioSessionSettings ringingSession();
// Ringback: play and record with the wireless outputs, the loudspeaker for video, voice chat.
AudioSessionSettings ringbackSession(bool video);

// The platform's audio player: one sound at a time. Failures throw.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    virtual QCoro::Task<> configure(AudioSessionSettings settings) = 0;
    // asset: a path under the application's assets ("assets/ringtones/…").
    virtual QCoro::Task<> load(QString asset, bool loop) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> stop() = 0;
};

// Qt Multimedia's sound effect over the assets in assetRoot (the bundle's
// "Resources" folder when empty).
std::unique_ptr<AudioPlayer> qtAudioPlayer(QString assetRoot = {});

// The one player of ringtones, ringback and previews. The last request wins:
// each request takes a new generation and gives up once a later one came in.
class Ringer : public QObject {
    Q_OBJECT
public:
    static Ringer& I();
    static void setInstanceForTesting(Ringer* ringer);

    explicit Ringer(std::unique_ptr<AudioPlayer> player, QObject* parent = nullptr);

    // A tone (the default one for an unknown id), looping unless loop is false.
    QCoro::Task<> play(QString id, bool loop = true);
    QCoro::Task<> ringback(bool video);
    QCoro::Task<> stop();

    int generation() const { return generation_; }

private:
    QCoro::Task<> sound(QString asset, bool loop, AudioSessionSettings session);

    std::unique_ptr<AudioPlayer> player_;
    int generation_ = 0;
};

} // namespace kesh::calls
