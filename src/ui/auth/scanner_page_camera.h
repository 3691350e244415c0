#pragma once

#include <QObject>
#include <QVideoSink>

#include <memory>

namespace kesh::ui {

// The camera behind the scanner page. Frames arrive in sink(), possibly from
// another thread; tests feed their own frames into it.
class ScanCamera : public QObject {
    Q_OBJECT
public:
    enum class State { idle, starting, active, failed };
    Q_ENUM(State)

    explicit ScanCamera(QObject* parent = nullptr);

    State state() const { return state_; }
    QVideoSink* sink() { return &sink_; }

    // Starts the camera; failed when there is none or it cannot be used. The
    // outcome may come later, after a while in starting.
    virtual void start() = 0;
    // Stops it at once; a failed camera stays failed.
    virtual void stop() = 0;

signals:
    void stateChanged(kesh::ui::ScanCamera::State state);

protected:
    void setState(State state);

private:
    State state_ = State::idle;
    QVideoSink sink_;
};

// The system's camera through Qt Multimedia: the back camera when one is
// marked so, else the default one.
std::unique_ptr<ScanCamera> systemScanCamera();

// Stops and disposes of camera without waiting: one still starting is stopped
// once its start has ended (or a bound has passed).
void releaseScanCamera(std::unique_ptr<ScanCamera> camera);

} // namespace kesh::ui
