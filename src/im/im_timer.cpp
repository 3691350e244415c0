#include "src/im/im_timer.h"

namespace kesh::im {

namespace {

class QtTimer : public Timer {
public:
    QtTimer() : timer_(new QTimer) { timer_->setSingleShot(true); }
    // A shot may drop its own timer: the QTimer goes later, not inside its signal.
    ~QtTimer() override
    {
        stop();
        timer_->deleteLater();
    }
    void start(int ms, std::function<void()> fn) override
    {
        stop();
        connection_ = QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fn));
        timer_->start(ms);
    }
    void stop() override
    {
        timer_->stop();
        QObject::disconnect(connection_);
    }
    bool isActive() const override { return timer_->isActive(); }

private:
    QTimer* timer_;
    QMetaObject::Connection connection_;
};

} // namespace

TimerFactory qtTimers()
{
    return [] { return std::unique_ptr<Timer>(new QtTimer()); };
}

} // namespace kesh::im

#include "moc_im_timer.cpp"
