/*
 * Drives the Qt Multimedia camera through idle, starting, active and failed, and signals every
 * change of state. The first start() looks for a device on a pool thread, returns to the
 * application's thread with a queued call, then opens and starts the camera; later starts reuse
 * the open one. A timer limits how long starting may last. Releasing a camera takes over its
 * ownership and puts off the stop until starting has ended.
 */
#include "src/ui/auth/scanner_page_camera.h"

#include <QCamera>
#include <QCoreApplication>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace kesh::ui {

namespace {

// A start that has not ended by then counts as failed.
constexpr int kScanCameraStartBoundMs = 10000;

class SystemScanCamera : public ScanCamera {
public:
    SystemScanCamera()
    {
        startBound_.setSingleShot(true);
        startBound_.setInterval(kScanCameraStartBoundMs);
        // A start can end in start() or deviceFound() without stopping this timer, so a timeout
        // outside starting is ignored.
        connect(&startBound_, &QTimer::timeout, this, [this] {
            if (state() != State::starting)
                return;
            if (camera_)
                camera_->stop();
            setState(State::failed);
        });
    }

    void start() override
    {
        // Failed is final: neither this method nor stop() leaves it, so another attempt needs a
        // new object.
        if (state() == State::starting || state() == State::active || state() == State::failed)
            return;
        // Reached when an earlier look-up found nothing after stop() had already set idle; it is
        // not repeated.
        if (noDevice_) {
            setState(State::failed);
            return;
        }
        setState(State::starting);
        startBound_.start();
        if (!camera_) {
            // If a look-up is still running from an earlier start, its result serves this one too.
            lookUpDevice();
            return;
        }
        camera_->start();
        // A camera that is already active may send no activeChanged, so it is asked directly. The
        // state is tested again because an error may have been reported during the call above.
        if (camera_ && camera_->isActive() && state() == State::starting)
            setState(State::active);
    }

    void stop() override
    {
        startBound_.stop();
        if (camera_)
            camera_->stop();
        // The activeChanged handler may have set idle already; setState() drops the repeat.
        if (state() != State::failed)
            setState(State::idle);
    }

private:
    // The first look-up loads the media back end, which can take seconds: it
    // runs on a pool thread while the page shows the camera starting.
    void lookUpDevice()
    {
        if (lookingUp_)
            return;
        lookingUp_ = true;
        // The object may be deleted during the look-up, so the pointer is tested in the queued
        // call before use.
        QPointer<SystemScanCamera> self(this);
        QThreadPool::globalInstance()->start([self] {
            const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
            QCameraDevice device;
            if (!inputs.isEmpty()) {
                device = QMediaDevices::defaultVideoInput();
                for (const QCameraDevice& d : inputs) {
                    if (d.position() == QCameraDevice::BackFace) {
                        device = d;
                        break;
                    }
                }
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, device] {
                    if (self)
                        self->deviceFound(device);
                },
                Qt::QueuedConnection);
        });
    }

    void deviceFound(const QCameraDevice& device)
    {
        lookingUp_ = false;
        if (device.isNull()) {
            noDevice_ = true;
            if (state() == State::starting) {
                startBound_.stop();
                setState(State::failed);
            }
            return;
        }
        if (!camera_)
            open(device);
        // After a stop() during the look-up the camera stays open but is not started; the next
        // start() uses it.
        if (state() != State::starting)
            return;
        camera_->start();
        if (camera_ && camera_->isActive() && state() == State::starting)
            setState(State::active);
    }

    void open(const QCameraDevice& device)
    {
        camera_ = new QCamera(device, this);
        connect(camera_, &QCamera::activeChanged, this, [this](bool active) {
            if (state() == State::failed)
                return;
            if (active) {
                startBound_.stop();
                setState(State::active);
            } else if (state() == State::active) {
                // Inactive while still starting is no outcome; the start goes on until it
                // succeeds, fails or times out.
                setState(State::idle);
            }
        });
        connect(camera_, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString&) {
            if (error == QCamera::NoError)
                return;
            startBound_.stop();
            setState(State::failed);
        });
        session_.setCamera(camera_);
        session_.setVideoSink(sink());
    }

    QMediaCaptureSession session_;
    // Null until a look-up has found a device; owned as a child of this object.
    QPointer<QCamera> camera_;
    QTimer startBound_;
    bool lookingUp_ = false;
    bool noDevice_ = false;
};

} // namespace

ScanCamera::ScanCamera(QObject* parent) : QObject(parent) {}

void ScanCamera::setState(State state)
{
    if (state_ == state)
        return;
    // Stored before the signal, so a handler that calls state() sees the new value.
    state_ = state;
    emit stateChanged(state);
}

std::unique_ptr<ScanCamera> systemScanCamera()
{
    return std::make_unique<SystemScanCamera>();
}

void releaseScanCamera(std::unique_ptr<ScanCamera> camera)
{
    if (!camera)
        return;
    ScanCamera* c = camera.release();
    c->setParent(nullptr);
    auto finish = [c] {
        // Comes before stop(), whose own change to idle would otherwise call finish again.
        QObject::disconnect(c, &ScanCamera::stateChanged, c, nullptr);
        c->stop();
        c->deleteLater();
    };
    if (c->state() != ScanCamera::State::starting) {
        finish();
        return;
    }
    QObject::connect(c, &ScanCamera::stateChanged, c, [finish](ScanCamera::State state) {
        if (state != ScanCamera::State::starting)
            finish();
    });
    // With c as context the timer lapses once c is deleted.
    QTimer::singleShot(kScanCameraStartBoundMs, c, finish);
}

} // namespace kesh::ui

#include "moc_scanner_page_camera.cpp"
