/*
 * Records a voice message and turns it into a note or a reason why there is none. VoiceRecording
 * holds the state the composer sees and drives an AudioRecorder through coroutines: run() covers
 * permission, temporary path and start, tick() counts seconds, and stop() passes the end to
 * finish(). MediaAudioRecorder turns the signals of QMediaRecorder into awaitable results through
 * the one-shot in pending_, which settle() completes. Both classes can be destroyed during an
 * await, so the coroutines check a QPointer before they touch members again.
 */
#include "src/ui/composer/voice_recorder.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "src/media/media_url.h"

namespace kesh::ui::composer {

namespace {

constexpr int kRecorderLimitMs = 10000; // a start or stop the back end never answers

void removeQuietly(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::optional<int> voiceSeconds(qint64 ms)
{
    // The limit is tested before rounding: 999 ms gives none although it would round to 1. 1499 ms
    // gives 1, 1500 ms gives 2, and 61200 ms is clamped to 60.
    if (ms < 1000)
        return std::nullopt;
    const auto seconds = std::llround(double(ms) / 1000.0);
    return int(std::clamp<long long>(seconds, 1, kVoiceMaxSeconds));
}

QMediaFormat voiceFormat()
{
    QMediaFormat format(QMediaFormat::Mpeg4Audio);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    return format;
}

bool voiceEncodingAvailable()
{
    return voiceFormat().isSupported(QMediaFormat::Encode);
}

// ---- MediaAudioRecorder ----

MediaAudioRecorder::MediaAudioRecorder(QObject* parent)
    : AudioRecorder(parent), session_(new QMediaCaptureSession(this)), input_(new QAudioInput(this)),
      recorder_(new QMediaRecorder(this))
{
    session_->setAudioInput(input_);
    session_->setRecorder(recorder_);
    limit_.setSingleShot(true);
    limit_.setInterval(kRecorderLimitMs);
    connect(&limit_, &QTimer::timeout, this, [this] { settle(false); });
    // Both states report true, since the same handler serves a waiting start() and a waiting
    // stop(); start() therefore checks the recorder's state itself afterwards.
    connect(recorder_, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
        if (state == QMediaRecorder::RecordingState)
            settle(true);
        else if (state == QMediaRecorder::StoppedState)
            settle(true);
    });
    connect(recorder_, &QMediaRecorder::errorOccurred, this, [this](QMediaRecorder::Error, const QString&) {
        settle(false);
    });
}

MediaAudioRecorder::~MediaAudioRecorder()
{
    // Read before stop(), because afterwards the state no longer tells whether a file was being
    // written.
    const bool active = recorder_->recorderState() != QMediaRecorder::StoppedState;
    if (active)
        recorder_->stop();
    settle(false);
    if (active)
        removeQuietly(path_);
}

// Ends the current wait, if there is one, with the given result. With nothing pending it just
// stops the limit timer, so a late signal or a second error has no effect.
void MediaAudioRecorder::settle(bool ok)
{
    limit_.stop();
    if (pending_) {
        pending_->complete(ok);
        pending_.reset();
    }
}

QCoro::Task<bool> MediaAudioRecorder::permission()
{
    // The desktop grants the microphone to every program; a missing device
    // shows as a failed start.
    co_return true;
}

QCoro::Task<RecordStart> MediaAudioRecorder::start(QString path)
{
    if (!voiceEncodingAvailable())
        co_return RecordStart::noEncoder;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        co_return RecordStart::failed;
    QPointer<MediaAudioRecorder> self(this);
    input_->setDevice(device);
    recorder_->setMediaFormat(voiceFormat());
    recorder_->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    recorder_->setAudioBitRate(kVoiceBitRate);
    recorder_->setAudioSampleRate(kVoiceSampleRate);
    recorder_->setAudioChannelCount(1);
    recorder_->setOutputLocation(QUrl::fromLocalFile(path));
    path_ = path;
    // Releases an earlier waiter with false before pending_ is replaced; otherwise that coroutine
    // would wait for a result nobody can deliver.
    settle(false);
    OneShot<bool> started;
    // Set before record(), so that a state change or error raised inside that call already finds
    // the one-shot.
    pending_ = started;
    limit_.start();
    recorder_->record();
    QCoro::Task<bool> waiting = started.wait();
    const bool ok = co_await std::move(waiting);
    // The recorder is gone, so from here just the local path may be used.
    if (!self) {
        removeQuietly(path);
        co_return RecordStart::failed;
    }
    // A recorder that went straight to stopped also reports true, hence the second test.
    if (!ok || recorder_->recorderState() != QMediaRecorder::RecordingState) {
        recorder_->stop();
        removeQuietly(path);
        co_return RecordStart::failed;
    }
    co_return RecordStart::started;
}

QCoro::Task<std::optional<QString>> MediaAudioRecorder::stop()
{
    if (recorder_->recorderState() == QMediaRecorder::StoppedState)
        co_return std::nullopt;
    QPointer<MediaAudioRecorder> self(this);
    // Copied because path_ cannot be read if the recorder is destroyed during the wait.
    const QString path = path_;
    settle(false);
    OneShot<bool> stopped;
    pending_ = stopped;
    limit_.start();
    recorder_->stop();
    QCoro::Task<bool> waiting = stopped.wait();
    const bool ok = co_await std::move(waiting);
    if (!self || !ok) {
        removeQuietly(path);
        co_return std::nullopt;
    }
    // The back end may have written to another location than the one requested; the requested path
    // is the fallback.
    QString actual = recorder_->actualLocation().toLocalFile();
    if (actual.isEmpty())
        actual = path;
    // QFileInfo gives size 0 for a missing file too, so this covers both a missing and an empty
    // recording.
    if (QFileInfo(actual).size() <= 0) {
        removeQuietly(actual);
        co_return std::nullopt;
    }
    co_return actual;
}

// ---- VoiceRecording ----

VoiceRecording::VoiceRecording(std::unique_ptr<AudioRecorder> recorder, Clock clock, QObject* parent)
    : QObject(parent), recorder_(std::move(recorder)), clock_(clock ? std::move(clock) : Clock(steadyMs))
{
    timer_.setInterval(kVoiceTickMs);
    connect(&timer_, &QTimer::timeout, this, &VoiceRecording::tick);
}

VoiceRecording::~VoiceRecording()
{
    timer_.stop();
    // The recorder deletes a file it was still writing when it goes.
    recorder_.reset();
}

void VoiceRecording::start()
{
    if (startRequested_ || recording_)
        return;
    // A QCoro task starts at once and runs on after its handle is dropped.
    auto running = run();
    Q_UNUSED(running);
}

QCoro::Task<> VoiceRecording::run()
{
    QPointer<VoiceRecording> self(this);
    startRequested_ = true;
    QCoro::Task<bool> asking = recorder_->permission();
    const bool granted = co_await std::move(asking);
    if (!self)
        co_return;
    if (!granted) {
        startRequested_ = false;
        emit denied();
        co_return;
    }
    QString path;
    try {
        // tempPath() can throw; the request flag is cleared so that start() works again.
        path = media::tempPath(QStringLiteral("m4a"));
    } catch (const std::runtime_error&) {
        startRequested_ = false;
        emit failed();
        co_return;
    }
    QCoro::Task<RecordStart> starting = recorder_->start(path);
    const RecordStart result = co_await std::move(starting);
    if (!self)
        co_return;
    if (result != RecordStart::started) {
        startRequested_ = false;
        if (result == RecordStart::noEncoder)
            emit noEncoder();
        else
            emit failed();
        co_return;
    }
    // stop() clears startRequested_ even before recording_ is set. Here that means the user ended
    // it during start-up: the recorder is stopped, the file deleted and no signal sent.
    if (!startRequested_) {
        // Stopped while the recorder was starting.
        QCoro::Task<std::optional<QString>> stopping = recorder_->stop();
        const std::optional<QString> file = co_await std::move(stopping);
        removeQuietly(file.value_or(path));
        co_return;
    }
    recording_ = true;
    // A cancel during an earlier start-up may have left this set; it would discard the new
    // recording.
    cancelled_ = false;
    // Taken after the recorder has confirmed, so start-up time does not count towards the length.
    startMs_ = clock_();
    elapsed_ = 0;
    path_ = path;
    timer_.start();
    emit changed();
}

void VoiceRecording::tick()
{
    if (!recording_)
        return;
    // Whole seconds, rounded down: 3999 ms shows 3. The timer fires every 250 ms, but changed()
    // goes out just when the number changes. A clock that steps back counts as 0.
    const int seconds = int(std::max<qint64>(0, clock_() - startMs_) / 1000);
    if (seconds != elapsed_) {
        elapsed_ = seconds;
        emit changed();
    }
    if (seconds >= kVoiceMaxSeconds)
        stop();
}

void VoiceRecording::stop()
{
    // Cleared ahead of the recording_ test, as this is how run() learns of a stop during start-up.
    startRequested_ = false;
    if (!recording_)
        return;
    timer_.stop();
    const qint64 ms = clock_() - startMs_;
    // Cleared before changed(), so listeners already see the recording as ended and a repeated
    // stop() returns early.
    recording_ = false;
    const bool cancelled = cancelled_;
    emit changed();
    auto finishing = finish(cancelled, ms);
    Q_UNUSED(finishing);
}

void VoiceRecording::cancel()
{
    // Must come before stop(), which copies the flag for finish().
    cancelled_ = true;
    stop();
}

QCoro::Task<> VoiceRecording::finish(bool cancelled, qint64 ms)
{
    QPointer<VoiceRecording> self(this);
    QCoro::Task<std::optional<QString>> stopping = recorder_->stop();
    const std::optional<QString> file = co_await std::move(stopping);
    if (!file)
        co_return;
    if (cancelled) {
        removeQuietly(*file);
        co_return;
    }
    if (const std::optional<int> seconds = voiceSeconds(ms)) {
        // The receiver of finished() takes over the file; with the object gone there is no
        // receiver, so the file is deleted.
        if (self)
            emit finished(VoiceNote{*file, *seconds});
        else
            removeQuietly(*file);
        co_return;
    }
    removeQuietly(*file);
    if (self)
        emit tooShort();
}

} // namespace kesh::ui::composer

#include "moc_voice_recorder.cpp"
