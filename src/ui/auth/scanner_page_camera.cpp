#include "src/ui/auth/scanner_page_camera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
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
        if (state() == State::starting || state() == State::active || state() == State::failed)
            return;
        if (!camera_ && !open())
            return;
        setState(State::starting);
        startBound_.start();
        camera_->start();
        if (camera_ && camera_->isActive() && state() == State::starting)
            setState(State::active);
    }

    void stop() override
    {
        startBound_.stop();
        if (camera_)
            camera_->stop();
        if (state() != State::failed)
            setState(State::idle);
    }

private:
    bool open()
    {
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        if (inputs.isEmpty()) {
            setState(State::failed);
            return false;
        }
        QCameraDevice device = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice& d : inputs) {
            if (d.position() == QCameraDevice::BackFace) {
                device = d;
                break;
            }
        }
        camera_ = new QCamera(device, this);
        connect(camera_, &QCamera::activeChanged, this, [this](bool active) {
            if (state() == State::failed)
                return;
            if (active) {
                startBound_.stop();
                setState(State::active);
            } else if (state() == State::active) {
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
        return true;
    }

    QMediaCaptureSession session_;
    QPointer<QCamera> camera_;
    QTimer startBound_;
};

} // namespace

ScanCamera::ScanCamera(QObject* parent) : QObject(parent) {}

void ScanCamera::setState(State state)
{
    if (state_ == state)
        return;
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
    QTimer::singleShot(kScanCameraStartBoundMs, c, finish);
}

} // namespace kesh::ui
