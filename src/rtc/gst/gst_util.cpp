/*
 * Wraps GStreamer's C calls and carries work from its threads to the application's thread. Relay
 * checks its open flag both when work is posted and when it runs, so closing also cancels what is
 * still queued.
 */
#include "src/rtc/gst/gst_util.h"

#include <QCoreApplication>

#include <cmath>

#include <stdexcept>
#include <thread>

namespace kesh::rtc::gst {

void ensureInit()
{
    static const bool done = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    Q_UNUSED(done);
}

GstElement* make(const char* factory, const char* name)
{
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element)
        throw std::runtime_error(std::string("missing GStreamer element ") + factory);
    return element;
}

Relay::Relay() : context_(new QObject), open_(std::make_shared<std::atomic<bool>>(true))
{
    if (QCoreApplication::instance())
        context_->moveToThread(QCoreApplication::instance()->thread());
}

Relay::~Relay() { close(); }

void Relay::post(std::function<void()> fn)
{
    // Held over the call, so close cannot delete context_ between the check and its use.
    QMutexLocker lock(&mutex_);
    if (!*open_)
        return;
    // The queued function has its own share of the flag, so it can read it after the Relay is
    // gone.
    QMetaObject::invokeMethod(
        context_,
        [open = open_, fn = std::move(fn)] {
            if (*open)
                fn();
        },
        Qt::QueuedConnection);
}

void Relay::close()
{
    QMutexLocker lock(&mutex_);
    if (!*open_)
        return;
    *open_ = false;
    // Left to the event loop, as close may run on another thread or inside a posted function.
    context_->deleteLater();
    context_ = nullptr;
}

// Takes over the caller's reference.
void disposeLater(GstElement* pipeline)
{
    if (!pipeline)
        return;
    std::thread([pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }).detach();
}

QString textOf(const gchar* text) { return text ? QString::fromUtf8(text) : QString(); }

// The RMS of a "level" message, as a linear level from 0 to 1.
double levelOf(const GstStructure* s)
{
    const GValue* rms = gst_structure_get_value(s, "rms");
    if (!rms)
        return 0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GValueArray* values = static_cast<const GValueArray*>(g_value_get_boxed(rms));
    if (!values || values->n_values == 0)
        return 0;
    // Only the first channel counts: 0 dB gives 1, -20 dB gives 0.1, and silence at minus infinity
    // gives 0.
    const double db = g_value_get_double(g_value_array_get_nth(const_cast<GValueArray*>(values), 0));
    G_GNUC_END_IGNORE_DEPRECATIONS
    return std::isfinite(db) ? qBound(0.0, std::pow(10.0, db / 20.0), 1.0) : 0.0;
}

} // namespace kesh::rtc::gst
