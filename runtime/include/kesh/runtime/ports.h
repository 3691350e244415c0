#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

#include "kesh/runtime/value.h"

namespace kesh::rt {

// A port that native code posts messages to (through the native API) from any
// thread. Messages are delivered on the port's thread, in the order their posts
// reached the runtime; those posted before listen() wait for it.
class KESH_RUNTIME_API ReceivePort : public QObject {
    Q_OBJECT
public:
    explicit ReceivePort(QString name, QObject* parent = nullptr);
    ~ReceivePort() override;

    const QString& name() const { return name_; }
    // The id native code posts to; never 0.
    qint64 nativePort() const { return id_; }

    void listen(std::function<void(const Value&)> handler);
    // After close, posts to the port fail.
    void close();

private:
    friend struct PortRegistry;
    void deliver(Value message);
    void run(const Value& message);

    QString name_;
    qint64 id_;
    bool closed_ = false;
    std::function<void(const Value&)> handler_;
    std::deque<Value> waiting_;
};

// The data pointer native libraries initialise their API access with.
KESH_RUNTIME_API void* nativeApiData();

} // namespace kesh::rt
