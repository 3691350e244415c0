#pragma once

#include <QTimer>
#include <QWidget>

namespace kesh::ui::home {

// A progress mark turning 30 degrees every 50 ms while shown; subclasses
// paint it at angle().
class SpinMark : public QWidget {
public:
    explicit SpinMark(QWidget* parent) : QWidget(parent)
    {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    int angle() const { return angle_; }
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace kesh::ui::home
