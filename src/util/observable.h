#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kesh {

// Emits changed() whenever the value of an Observable changes.
class ObservableSignal : public QObject {
    Q_OBJECT
signals:
    void changed();
};

// A value that screens and services watch. set() notifies only on a real change.
//   connect(&obs, &ObservableSignal::changed, context, [&] { use(obs.value()); });
template <typename T>
class Observable : public ObservableSignal {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}

    const T& value() const { return value_; }
    const T& operator()() const { return value_; }

    void set(T v)
    {
        if (v == value_)
            return;
        value_ = std::move(v);
        emit changed();
    }

    // Calls fn with the new value on every change while context lives.
    QMetaObject::Connection listen(const QObject* context, std::function<void(const T&)> fn)
    {
        return connect(this, &ObservableSignal::changed, context, [this, fn = std::move(fn)] { fn(value_); });
    }

private:
    T value_{};
};

// A stream of events with any number of listeners, each tied to a context
// object: a listener is dropped, with what its function holds, as soon as its
// context is destroyed.
template <typename T>
class Broadcast {
public:
    Broadcast() = default;
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;

    void listen(const QObject* context, std::function<void(const T&)> fn)
    {
        listeners_.push_back({QPointer<const QObject>(context),
                              std::make_shared<const std::function<void(const T&)>>(std::move(fn))});
        // The watcher dies with the broadcast, and the connection with it.
        QObject::connect(context, &QObject::destroyed, &watcher_, [this] { dropDead(); });
    }

    void publish(const T& event)
    {
        // Listeners may add or drop listeners, or publish again: walk a copy.
        // Listeners added while emitting hear the next event, not this one.
        const std::vector<Listener> current = listeners_;
        for (const Listener& l : current) {
            if (l.context)
                (*l.fn)(event);
        }
    }

    size_t listenerCount() const { return listeners_.size(); }

private:
    struct Listener {
        QPointer<const QObject> context;
        std::shared_ptr<const std::function<void(const T&)>> fn;
    };
    // A context's pointers are cleared before it announces its destruction.
    void dropDead()
    {
        std::erase_if(listeners_, [](const Listener& l) { return l.context.isNull(); });
    }

    std::vector<Listener> listeners_;
    QObject watcher_;
};

} // namespace kesh
