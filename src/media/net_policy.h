#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kesh::media {

struct NetState {
    bool wifi = true;
    bool metered = false;
    bool saver = false;
    bool lowPower = false;
    bool offline = false;

    bool operator==(const NetState&) const = default;
    QString toString() const;
};

// The network state, read from the platform at most every 5 seconds.
class NetWatch {
public:
    using Reader = std::function<NetState()>;   // may throw
    using Clock = std::function<qint64()>;      // milliseconds

    static NetWatch& I();
    NetWatch();

    // Asks the platform again only when the last reading is missing or at
    // least 5 seconds old; a failing reading keeps the previous state.
    NetState read();
    const NetState& last() const { return last_; }

    void setSystemReader(Reader reader) { system_ = std::move(reader); }
    void setClock(Clock clock) { clock_ = std::move(clock); }

private:
    NetState last_;
    std::optional<qint64> readAt_;
    Reader system_;
    Clock clock_;
};

namespace NetPolicy {
// Videos to preload ahead of the current one.
int browseAhead(const NetState& state, bool slow);
// Bytes of a video's head; the larger head is for the video right after the current one.
qint64 headBytes(const NetState& state, bool first);
// Videos the idle preloader may warm.
int idleVideos(const NetState& state);
} // namespace NetPolicy

struct PreloadPlan {
    QList<int> fetch;
    QList<int> keep;
};

// Which neighbours of item index (of count) to fetch and which players to keep.
PreloadPlan preloadPlan(int index, int count, int ahead);

} // namespace kesh::media
