/*
 * Records a camera video in a modal dialog and gives the file's path to an awaiting coroutine. The
 * coroutine picks a format, with sound if possible, and runs a dialog that joins camera, recorder
 * and picture sink in one capture session. The camera becoming active starts the recorder; Done
 * stops it, and the file is delivered only once the recorder reports that it has stopped. Cancel
 * and errors both end in a rejected dialog, so a shared flag tells the coroutine which of the two
 * it was. The look lives in a base class that the preview uses without a camera.
 */
#include "src/ui/composer/camera_video.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

#include "src/i18n/i18n.h"
#include "src/media/media_url.h"
#include "src/theme/build_theme.h"
#include "src/ui/widgets/modal.h"
#include "src/util/app_error.h"

namespace kesh::ui::composer {

namespace {

constexpr int kCameraViewWidth = 400;
constexpr int kCameraViewHeight = 300;

// Rounds down to whole seconds and has no hours: 65900 ms gives 1:05 and 3600000 ms gives 60:00.
QString recordedClock(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The dialog's look: the title, the camera's picture, the time recorded,
// Cancel and Done (enabled only while there is something to keep).
class CameraVideoFace : public kesh::ui::ModalDialog {
public:
    explicit CameraVideoFace(QWidget* parent) : ModalDialog(parent)
    {
        setObjectName(QStringLiteral("cameraVideoRecorder"));
        auto* title = new QLabel(t(QStringLiteral("composer.desk.camera")), card());
        title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 16px;"));
        body()->addWidget(title);
        view_ = new QLabel(card());
        view_->setObjectName(QStringLiteral("camera-recorder-view"));
        view_->setFixedSize(kCameraViewWidth, kCameraViewHeight);
        view_->setAlignment(Qt::AlignCenter);
        view_->setStyleSheet(QStringLiteral("background: black; border-radius: 8px;"));
        body()->addWidget(view_);
        time_ = new QLabel(recordedClock(0), card());
        time_->setObjectName(QStringLiteral("camera-recorder-time"));
        time_->setAlignment(Qt::AlignCenter);
        body()->addWidget(time_);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 8, 0, 0);
        row->setSpacing(4);
        row->addStretch(1);
        cancel_ = new QPushButton(t(QStringLiteral("common.cancel")), card());
        cancel_->setObjectName(QStringLiteral("camera-recorder-cancel"));
        cancel_->setProperty("kind", kTextButton);
        cancel_->setCursor(Qt::PointingHandCursor);
        // Enter in a QDialog can press an auto-default button, and here that could be Cancel,
        // which discards the recording.
        cancel_->setAutoDefault(false);
        // The filled kind fades the button while it is disabled.
        done_ = new QPushButton(t(QStringLiteral("common.done")), card());
        done_->setObjectName(QStringLiteral("camera-recorder-done"));
        done_->setProperty("kind", kFilledButton);
        done_->setCursor(Qt::PointingHandCursor);
        done_->setAutoDefault(false);
        done_->setEnabled(false);
        row->addWidget(cancel_);
        row->addWidget(done_);
        body()->addLayout(row);
    }

    // A null image leaves the last picture in place. Others are fitted into the fixed view without
    // distortion: 1280 by 720 becomes 400 by 225, centred on the black background.
    void showFrame(const QImage& image)
    {
        if (!image.isNull())
            view_->setPixmap(
                QPixmap::fromImage(image.scaled(view_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }

    // Done is offered while recording once something is recorded.
    void showTime(qint64 ms, bool recording)
    {
        time_->setText(recordedClock(ms));
        done_->setEnabled(recording && ms > 0);
    }

protected:
    // Protected because the recording dialog connects the buttons and disables Done itself.
    QLabel* view_ = nullptr;
    QLabel* time_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* done_ = nullptr;
};

// The recording dialog. Recording starts once the camera runs; Done stops it
// and closes with the file, Cancel and failures close with nothing and remove
// the file; failed is set on failures.
class CameraVideoDialog : public CameraVideoFace {
public:
    // The coroutine reads failed after the dialog has closed, so the flag is shared rather than
    // kept in the dialog. The path is chosen up front so that the clean-up knows which file to
    // remove. The camera starts last, when the handlers for its signals are connected.
    CameraVideoDialog(QWidget* parent, const QMediaFormat& format, bool sound, std::shared_ptr<bool> failed)
        : CameraVideoFace(parent), failed_(std::move(failed)), path_(media::tempPath(QStringLiteral("mp4")))
    {
        camera_ = new QCamera(QMediaDevices::defaultVideoInput(), this);
        session_ = new QMediaCaptureSession(this);
        session_->setCamera(camera_);
        if (sound) {
            auto* microphone = new QAudioInput(QMediaDevices::defaultAudioInput(), this);
            session_->setAudioInput(microphone);
        }
        recorder_ = new QMediaRecorder(this);
        recorder_->setMediaFormat(format);
        recorder_->setQuality(QMediaRecorder::NormalQuality);
        recorder_->setOutputLocation(QUrl::fromLocalFile(path_));
        session_->setRecorder(recorder_);
        auto* sink = new QVideoSink(this);
        session_->setVideoSink(sink);

        connect(sink, &QVideoSink::videoFrameChanged, this,
                [this](const QVideoFrame& frame) { showFrame(frame.toImage()); });
        // The ending_ check keeps a camera that comes up late from starting a recording after the
        // dialog was closed; the state check prevents a second record() while one is running.
        connect(camera_, &QCamera::activeChanged, this, [this](bool active) {
            if (active && !ending_ && recorder_->recorderState() == QMediaRecorder::StoppedState)
                recorder_->record();
        });
        connect(camera_, &QCamera::errorOccurred, this, [this](QCamera::Error error) {
            if (error != QCamera::NoError)
                fail();
        });
        connect(recorder_, &QMediaRecorder::errorOccurred, this, [this](QMediaRecorder::Error error) {
            if (error != QMediaRecorder::NoError)
                fail();
        });
        // Once the end has begun, late updates still move the clock but cannot enable Done again.
        connect(recorder_, &QMediaRecorder::durationChanged, this,
                [this](qint64 ms) { showTime(ms, !ending_); });
        // stopping_ marks a stop asked for with Done. end() clears it before its own stop, so a
        // cancelled recording never reaches finish().
        connect(recorder_, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
            if (state == QMediaRecorder::StoppedState && stopping_)
                finish();
        });
        connect(done_, &QPushButton::clicked, this, [this] { stop(); });
        connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
        // Cancel and fail() both call reject(), so the clean-up hangs on this one signal.
        connect(this, &QDialog::rejected, this, [this] { end(); });
        camera_->start();
    }

    // Covers a dialog destroyed before it was closed, for example together with its parent window.
    ~CameraVideoDialog() override
    {
        if (!delivered_)
            QFile::remove(path_);
    }

private:
    void stop()
    {
        if (ending_ || recorder_->recorderState() != QMediaRecorder::RecordingState)
            return;
        // Set before the recorder is told to stop, because its state change may arrive during that
        // call and is ignored unless stopping_ is already true.
        ending_ = stopping_ = true;
        done_->setEnabled(false);
        recorder_->stop();
    }

    // Clearing stopping_ first keeps another stopped signal from delivering the file twice.
    void finish()
    {
        stopping_ = false;
        camera_->stop();
        // The recorder may have named the file itself.
        const QString actual = recorder_->actualLocation().toLocalFile();
        // From here on path_ names the file really written, so the result and any later removal
        // use the right one.
        if (!actual.isEmpty() && actual != path_) {
            QFile::remove(path_);
            path_ = actual;
        }
        const QFileInfo file(path_);
        // A stop that left no file or an empty one counts as a failure, not as a cancel.
        if (!file.exists() || file.size() == 0) {
            fail();
            return;
        }
        // Set before closing, so that the destructor does not remove the file just handed over.
        delivered_ = true;
        closeWith(QVariant(path_));
    }

    // Camera and recorder may both report the same trouble; after the first report closed_ is set
    // through reject() and end(), and the rest are ignored. An error that arrives after Cancel is
    // likewise not turned into a failure. The flag is set before reject() so that the coroutine
    // finds it when it resumes.
    void fail()
    {
        if (delivered_ || closed_)
            return;
        *failed_ = true;
        reject();
    }

    // Closed without a file: the recording and the camera stop, the file goes.
    void end()
    {
        // The flags change before anything is stopped, since stopping can emit signals whose
        // handlers read them.
        closed_ = ending_ = true;
        stopping_ = false;
        if (recorder_->recorderState() != QMediaRecorder::StoppedState)
            recorder_->stop();
        camera_->stop();
        if (!delivered_)
            QFile::remove(path_);
    }

    std::shared_ptr<bool> failed_;
    QString path_;
    QCamera* camera_ = nullptr;
    QMediaCaptureSession* session_ = nullptr;
    QMediaRecorder* recorder_ = nullptr;
    // Set by Done and by closing, and never cleared: no recording may start after it.
    bool ending_ = false;
    bool stopping_ = false;
    // True once the file belongs to the caller and must no longer be removed here.
    bool delivered_ = false;
    bool closed_ = false;
};

} // namespace

// Starting ignores both frame and recordedMs and shows 0:00. Stopping keeps the picture and the
// time but has Done disabled.
ModalDialog* cameraVideoPreview(QWidget* parent, CameraVideoState state, const QImage& frame, qint64 recordedMs)
{
    auto* face = new CameraVideoFace(parent);
    if (state != CameraVideoState::starting)
        face->showFrame(frame);
    face->showTime(state == CameraVideoState::starting ? 0 : recordedMs, state == CameraVideoState::recording);
    return face;
}

std::optional<QMediaFormat> cameraVideoFormat(bool withSound)
{
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    if (withSound)
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    // Container and codecs are checked together, so a system with H.264 but no AAC encoder gives
    // nothing with sound and can still succeed without.
    if (!format.isSupported(QMediaFormat::Encode))
        return std::nullopt;
    return format;
}

QCoro::Task<std::optional<QString>> recordCameraVideo(QWidget* context)
{
    if (!context)
        co_return std::nullopt;
    if (QMediaDevices::videoInputs().isEmpty())
        throw AppError(0, QStringLiteral("unavailable"));
    // With sound when a microphone and an encoder for it exist, else without.
    std::optional<QMediaFormat> format =
        QMediaDevices::audioInputs().isEmpty() ? std::nullopt : cameraVideoFormat(true);
    // The microphone is attached only when the chosen format has an audio codec.
    const bool sound = format.has_value();
    if (!sound)
        format = cameraVideoFormat(false);
    if (!format)
        throw AppError(0, QStringLiteral("unavailable"));
    auto failed = std::make_shared<bool>(false);
    auto* dialog = new CameraVideoDialog(context->window(), *format, sound, failed);
    auto running = dialog->run();
    const std::optional<QVariant> value = co_await std::move(running);
    // Checked before the value, because a failure also closes without one and would otherwise pass
    // for a cancel.
    if (*failed)
        throw AppError(0, QStringLiteral("camera"));
    if (!value || value->toString().isEmpty())
        co_return std::nullopt;
    co_return value->toString();
}

} // namespace kesh::ui::composer
