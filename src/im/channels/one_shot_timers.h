#pragma once

#include <QObject>
#include <QHash>

#include <functional>

class QTimer;

namespace kesh::channels {

// One-shot timers behind a small interface, so that time rules are tested
// with a fake. start gives an id that cancel takes.
class OneShotTimers {
public:
    virtual ~OneShotTimers() = default;
    virtual int start(int ms, std::function<void()> fire) = 0;
    virtual void cancel(int id) = 0;
};

// QTimer-based timers; pending timers die with the object.
class QtOneShotTimers : public QObject, public OneShotTimers {
public:
    explicit QtOneShotTimers(QObject* parent = nullptr) : QObject(parent) {}
    int start(int ms, std::function<void()> fire) override;
    void cancel(int id) override;

private:
    int next_ = 0;
    QHash<int, QTimer*> timers_;
};

} // namespace kesh::channels
