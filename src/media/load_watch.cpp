/*
 * Turns the buffering reports of a player into an observable look by means of two single-shot
 * timers, which start together and show first the spinner, then the slow notice.
 */
#include "src/media/load_watch.h"

namespace kesh::media {

LoadWatch::LoadWatch(int spinnerDelayMs, int slowDelayMs, QObject* parent) : QObject(parent)
{
    spinner_.setSingleShot(true);
    spinner_.setInterval(spinnerDelayMs);
    slow_.setSingleShot(true);
    slow_.setInterval(slowDelayMs);
    connect(&spinner_, &QTimer::timeout, this, [this] { look_.set(VideoLoad::spinner); });
    connect(&slow_, &QTimer::timeout, this, [this] { look_.set(VideoLoad::slow); });
}

void LoadWatch::waiting(bool buffering)
{
    // A repeated report must not restart the timers, or the notices would keep being put off. A
    // failure stays until reset().
    if (disposed_ || look_.value() == VideoLoad::failed || buffering == buffering_)
        return;
    buffering_ = buffering;
    cancelTimers();
    if (buffering) {
        spinner_.start();
        slow_.start();
    } else {
        look_.set(VideoLoad::ok);
    }
}

void LoadWatch::fail()
{
    // Stopped first, so that a pending spinner cannot replace the failure.
    cancelTimers();
    look_.set(VideoLoad::failed);
}

void LoadWatch::reset()
{
    cancelTimers();
    buffering_ = false;
    look_.set(VideoLoad::ok);
}

void LoadWatch::dispose()
{
    cancelTimers();
    disposed_ = true;
    look_.disconnect();
}

void LoadWatch::cancelTimers()
{
    spinner_.stop();
    slow_.stop();
}

} // namespace kesh::media

#include "moc_load_watch.cpp"
