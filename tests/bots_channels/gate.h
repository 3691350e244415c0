#pragma once

#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace kesh::test {

// Holds coroutines until release(), which resumes every one waiting then.
class Gate : public QObject {
    Q_OBJECT
public:
    void release() { emit released(); }
signals:
    void released();
};

inline QCoro::Task<> passGate(Gate* gate)
{
    if (gate)
        co_await qCoro(gate, &Gate::released);
}

} // namespace kesh::test
