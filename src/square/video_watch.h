#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace kesh::square {

class FeedEvents;

// Turns what the videos pane plays into feed events: "imp" the first time a
// video becomes current, "done" the first time it reaches 90 %, "view" with
// the time shown and the furthest point reached when it stops being current,
// "skip" when it was swiped away within 2 seconds, and "nope".
class VideoWatch {
public:
    using Clock = std::function<qint64()>; // ms

    static constexpr qint64 kSkipMs = 2000;
    static constexpr double kDonePct = 90;

    explicit VideoWatch(FeedEvents& events, Clock clock = {});

    void show(const QString& id, int pos);
    void progress(const QString& id, qint64 positionMs, qint64 durationMs);
    void leave(bool swiped = false);
    void nope(const QString& id, int pos);
    void reset();

    const std::optional<QString>& current() const { return current_; }

private:
    FeedEvents& events_;
    Clock clock_;
    std::optional<QString> current_;
    int pos_ = 0;
    std::optional<qint64> startedAt_;
    double maxPct_ = 0;
    QSet<QString> impressed_, completed_;
};

} // namespace kesh::square
