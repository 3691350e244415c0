/*
 * Keeps the state behind screenshot handling: the time of the last allowed notice for a
 * conversation, the set of views holding the screen, and one process-wide stream of screenshot
 * events. The set and the stream are function-local statics, created on first use and shared by
 * all callers.
 */
#include "src/im/burn/burn_screen.h"

#include <QDateTime>

#include <algorithm>

namespace kesh::im {

ShotThrottle::ShotThrottle(std::function<qint64()> clock) : clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

bool ShotThrottle::allow(const QString& conversationID)
{
    const qint64 now = clock_();
    const auto it = last_.constFind(conversationID);
    // A refused call leaves the stored time alone, so the gap runs from the last allowed one:
    // allowed at 0, refused at 2000, allowed again at 3000.
    if (it != last_.constEnd() && now - *it < kGapMs)
        return false;
    last_.insert(conversationID, now);
    return true;
}

std::vector<QPointer<const QObject>>& SecureScreen::holders()
{
    static std::vector<QPointer<const QObject>> set;
    return set;
}

void SecureScreen::hold(const QObject* holder, bool on)
{
    auto& set = holders();
    // The holder is taken out before it may be added again, so repeated holds count once and a
    // single release is enough.
    std::erase_if(set, [holder](const QPointer<const QObject>& p) { return !p || p == holder; });
    if (on && holder)
        set.emplace_back(holder);
}

bool SecureScreen::held()
{
    auto& set = holders();
    // A destroyed view turns its QPointer null, so one that never released its hold does not keep
    // the set filled.
    std::erase_if(set, [](const QPointer<const QObject>& p) { return !p; });
    return !set.empty();
}

Broadcast<ScreenshotWatch::Taken>& ScreenshotWatch::taken()
{
    static Broadcast<Taken> stream;
    return stream;
}

} // namespace kesh::im
