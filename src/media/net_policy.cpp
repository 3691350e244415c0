/*
 * Supplies the network state and the preloading numbers for browsing videos. NetWatch caches what
 * its reader returns, and the NetPolicy functions and preloadPlan() turn position and speed into
 * amounts and item lists.
 */
#include "src/media/net_policy.h"

#include <QDateTime>

namespace kesh::media {

QString NetState::toString() const
{
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("NetState(wifi: %1, metered: %2, saver: %3, lowPower: %4, offline: %5)")
        .arg(flag(wifi), flag(metered), flag(saver), flag(lowPower), flag(offline));
}

NetWatch& NetWatch::I()
{
    static NetWatch watch;
    return watch;
}

NetWatch::NetWatch()
    // The desktop has no metered, saver or low-power modes.
    : system_([] { return NetState{}; }),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

NetState NetWatch::read()
{
    const qint64 now = clock_();
    // A reading aged exactly 5000 ms is taken anew. readAt_ is set after a successful read, so a
    // failing reader is asked again on the next call.
    if (readAt_ && now - *readAt_ < 5000)
        return last_;
    try {
        last_ = system_();
        readAt_ = now;
    } catch (...) {
        // Keep the previous state; the next read asks again.
    }
    return last_;
}

namespace NetPolicy {

int browseAhead(const NetState&, bool slow)
{
    return slow ? 3 : 5;
}

qint64 headBytes(const NetState&, bool first)
{
    return first ? 2097152 : 1048576;
}

int idleVideos(const NetState&)
{
    return 5;
}

} // namespace NetPolicy

PreloadPlan preloadPlan(int index, int count, int ahead)
{
    PreloadPlan plan;
    auto inside = [count](int i) { return i >= 0 && i < count; };
    // The order is the fetch priority: following items first, then the previous one. Index 3 of 6
    // with ahead 3 gives fetch 4, 5, 2 and keep 3, 4, 2.
    for (int i = index + 1; i <= index + ahead; ++i) {
        if (inside(i))
            plan.fetch.append(i);
    }
    if (inside(index - 1))
        plan.fetch.append(index - 1);
    for (int i : {index, index + 1, index - 1}) {
        if (inside(i))
            plan.keep.append(i);
    }
    return plan;
}

} // namespace kesh::media
