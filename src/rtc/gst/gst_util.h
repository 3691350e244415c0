#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QString>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>


// Small helpers over GStreamer's C interface.
namespace kesh::rtc::gst {

// Owns one reference of a GStreamer object.
struct Unref {
    void operator()(gpointer object) const
    {
        if (object)
            gst_object_unref(object);
    }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

// Initialises GStreamer once per process.
void ensureInit();

// Makes an element of a factory; throws std::runtime_error naming a missing one.
GstElement* make(const char* factory, const char* name = nullptr);

// Hands work from GStreamer's threads to the event loop, in order, for as
// long as it is open: once closed (on the loop), nothing more runs.
class Relay {
public:
    Relay();
    ~Relay();
    // From any thread: runs fn on the event loop later, unless closed by then.
    void post(std::function<void()> fn);
    // From any thread; what was posted and has not run yet never runs.
    void close();

private:
    QMutex mutex_;
    QObject* context_;  // lives on the event loop's thread
    std::shared_ptr<std::atomic<bool>> open_;
};

using RelayPtr = std::shared_ptr<Relay>;

// A copy of the signal handler's shared pointer, freed with the handler.
template <typename T>
gpointer holdFor(const std::shared_ptr<T>& p)
{
    return new std::shared_ptr<T>(p);
}
template <typename T>
std::shared_ptr<T>& held(gpointer data)
{
    return *static_cast<std::shared_ptr<T>*>(data);
}

// Sets a pipeline to NULL and drops it on a background thread (a webrtcbin
// takes about half a second to stop).
void disposeLater(GstElement* pipeline);

QString textOf(const gchar* text);

// The RMS of a "level" element's message, as a linear level from 0 to 1.
double levelOf(const GstStructure* level);

} // namespace kesh::rtc::gst
