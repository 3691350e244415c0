#pragma once

#include "src/util/observable.h"

#include <QObject>
#include <QTimer>

namespace kesh::media {

enum class VideoLoad { ok, spinner, slow, failed };

// The loading look of one video player: a spinner after a short wait while
// buffering, a slow notice after a long one, and failure until reset.
class LoadWatch : public QObject {
    Q_OBJECT
public:
    explicit LoadWatch(int spinnerDelayMs = 500, int slowDelayMs = 10000, QObject* parent = nullptr);

    Observable<VideoLoad>& look() { return look_; }

    void waiting(bool buffering);
    void fail();
    void reset();
    void dispose();
    // A spinner or slow notice is scheduled to appear.
    bool lookPending() const { return spinner_.isActive() || slow_.isActive(); }

private:
    void cancelTimers();

    Observable<VideoLoad> look_{VideoLoad::ok};
    bool buffering_ = false;
    bool disposed_ = false;
    QTimer spinner_;
    QTimer slow_;
};

} // namespace kesh::media
