#pragma once

#include <QMediaFormat>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "src/util/one_shot.h"

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

namespace kesh::ui::composer {

// A recorded voice message: an ".m4a" file and its length in whole seconds, 1 to 60.
struct VoiceNote {
    QString path;
    int seconds = 0;
    friend bool operator==(const VoiceNote&, const VoiceNote&) = default;
};

inline constexpr int kVoiceMaxSeconds = 60;
inline constexpr int kVoiceTickMs = 250;

// The whole seconds a recording of ms milliseconds sends: none under one
// second, else rounded (halves up) and kept within 1 .. 60.
std::optional<int> voiceSeconds(qint64 ms);

// The voice format: AAC-LC in an MPEG-4 audio file, 64 kbit/s, 44.1 kHz, mono.
QMediaFormat voiceFormat();
inline constexpr int kVoiceBitRate = 64000;
inline constexpr int kVoiceSampleRate = 44100;
// Whether the installed media back end can encode the voice format.
bool voiceEncodingAvailable();

enum class RecordStart { started, noEncoder, failed };

// The platform's audio recorder. Every task finishes, also when the recorder
// is destroyed meanwhile; a start that fails leaves no file behind.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<bool> permission() = 0;
    virtual QCoro::Task<RecordStart> start(QString path) = 0;
    // The recorded file, or none.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
};

// Records the default microphone through Qt Multimedia in the voice format.
// Destroyed while recording, it stops and deletes its file.
class MediaAudioRecorder : public AudioRecorder {
    Q_OBJECT
public:
    explicit MediaAudioRecorder(QObject* parent = nullptr);
    ~MediaAudioRecorder() override;

    QCoro::Task<bool> permission() override;
    QCoro::Task<RecordStart> start(QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;

private:
    void settle(bool ok);

    QMediaCaptureSession* session_;
    QAudioInput* input_;
    QMediaRecorder* recorder_;
    QString path_;
    std::optional<OneShot<bool>> pending_;
    QTimer limit_;
};

// The composer's recording: starting, the tick, the 60-second limit, stop and
// cancel. The clock gives milliseconds; none: a steady clock.
class VoiceRecording : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;

    explicit VoiceRecording(std::unique_ptr<AudioRecorder> recorder, Clock clock = {}, QObject* parent = nullptr);
    ~VoiceRecording() override;

    bool recording() const { return recording_; }
    bool starting() const { return startRequested_ && !recording_; }
    // Whole seconds since the recording row appeared.
    int elapsed() const { return elapsed_; }
    bool ticking() const { return timer_.isActive(); }

    // Starts a recording; ignored while one is starting or running.
    void start();
    // Ends it: a note of at least one second is reported through finished().
    void stop();
    // Ends it without a note.
    void cancel();
    // One tick of the timer: updates the elapsed seconds, stops at 60.
    void tick();

signals:
    void changed();
    void finished(const kesh::ui::composer::VoiceNote& note);
    void tooShort();
    void denied();
    void noEncoder();
    void failed();

private:
    QCoro::Task<> run();
    QCoro::Task<> finish(bool cancelled, qint64 ms);

    std::unique_ptr<AudioRecorder> recorder_;
    Clock clock_;
    bool startRequested_ = false;
    bool recording_ = false;
    bool cancelled_ = false;
    qint64 startMs_ = 0;
    int elapsed_ = 0;
    QString path_;
    QTimer timer_;
};

} // namespace kesh::ui::composer
