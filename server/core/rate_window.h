#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace devserver {

// Counts what keys (an address, a link) do within a window of time: a key
// that reached its limit waits until its window ends.
class RateWindow {
public:
    RateWindow(int limit, qint64 windowMs) : limit_(limit), windowMs_(windowMs) {}

    // The ms the key still waits; none while it is under its limit.
    std::optional<qint64> wait(const QString& key, qint64 nowMs) const;
    // One more for the key; its window starts with the first.
    void count(const QString& key, qint64 nowMs);
    // One less (an attempt that turned out right does not count).
    void uncount(const QString& key);

private:
    struct Entry {
        qint64 startMs = 0;
        int n = 0;
    };
    void prune(qint64 nowMs);

    int limit_;
    qint64 windowMs_;
    QHash<QString, Entry> entries_;
};

} // namespace devserver
