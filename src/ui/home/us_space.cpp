/*
 * Answers whether the couple space is active, shown, hidden or locked, and which chats belong to
 * it, by combining the tab layout, the lock, the circle groups and the pairs. fromIm() fills these
 * pointers from the running stores, and the queries treat an absent one as empty or off. listen()
 * lets a view recompute when one of these sources changes. Requests to open the tab and the look
 * of its badge are handled at the end.
 */
#include "src/ui/home/us_space.h"

#include <QPointer>

#include "src/im/home/chat_list.h"
#include "src/im/home/tab_layout.h"
#include "src/im/im.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/us/circle_store.h"
#include "src/im/wiring/im_stores.h"
#include "src/util/caught.h"

namespace kesh::ui::home {

kesh::im::UsMembers UsSpace::members() const
{
    // A store that is not set contributes an empty list, so the other one still counts.
    return kesh::im::UsMembers(groups ? groups->value() : QList<kesh::api::CircleGroup>{},
                               pairs ? pairs->peers() : QStringList{});
}

bool UsSpace::lockOn() const { return lock && lock->state.value().on; }

// The hidden flag counts only while the lock is on.
bool UsSpace::hiddenMode() const { return lockOn() && lock->state.value().hidden; }

bool UsSpace::locked() const { return lock && lock->locked(); }

bool UsSpace::active() const
{
    return kesh::home::usActiveFor(prefs ? prefs->layout() : kesh::home::TabLayout(), lockOn());
}

bool UsSpace::shown() const
{
    // Without its lock the space is not wired in: nothing can move into it.
    if (!lock)
        return false;
    const kesh::home::TabLayout layout = prefs ? prefs->layout() : kesh::home::TabLayout();
    return !layout.isHidden(kesh::home::kUs) && !hiddenMode();
}

PrivateChatTest UsSpace::privateChatTest() const
{
    // The returned test may be kept longer than the lock and pairs live, so both are held weakly.
    // Once the lock is gone, every chat counts as not private.
    QPointer<kesh::im::UsLock> guardLock(lock);
    QPointer<kesh::im::Pairs> guardPairs(pairs);
    auto* circleGroups = groups;
    return [guardLock, guardPairs, circleGroups](const QString& conversationID, const std::optional<QString>& peer) {
        if (!guardLock)
            return false;
        // Built anew on each call, so the test follows later changes of groups and pairs.
        const kesh::im::UsMembers members(circleGroups ? circleGroups->value() : QList<kesh::api::CircleGroup>{},
                                          guardPairs ? guardPairs->peers() : QStringList{});
        return kesh::im::usPrivateChatID(*guardLock, members, conversationID, peer);
    };
}

void UsSpace::listen(QObject* context, std::function<void()> fn) const
{
    // One function object is shared by up to five subscriptions, so any state it carries is common
    // to them.
    auto shared = std::make_shared<std::function<void()>>(std::move(fn));
    if (groups)
        groups->listen(context, [shared](const auto&) { (*shared)(); });
    if (lock) {
        lock->state.listen(context, [shared](const auto&) { (*shared)(); });
        lock->unlocked.listen(context, [shared](bool) { (*shared)(); });
    }
    if (prefs)
        prefs->layout.listen(context, [shared](const auto&) { (*shared)(); });
    if (pairs)
        QObject::connect(pairs, &kesh::im::Pairs::changed, context, [shared] { (*shared)(); });
}

namespace {

QCoro::Task<> loadCircleOfIm()
{
    const std::optional<QString> user = kesh::im::Im::I().userID.value();
    if (!user)
        co_return;
    const QString id = *user;
    // Both loads run side by side; each keeps its cached copy on failure.
    auto circle = kesh::im::circle().load(id);
    auto lock = kesh::im::usLock().load(id);
    try {
        co_await std::move(circle);
    } catch (...) {
        logCaught(lcUiCaught(), "loading the circle");
    }
    // A separate try block, so a failed circle load does not skip waiting for the lock.
    try {
        co_await std::move(lock);
    } catch (...) {
        logCaught(lcUiCaught(), "loading the space lock");
    }
}

} // namespace

UsSpace UsSpace::fromIm()
{
    UsSpace s;
    s.prefs = &kesh::home::TabPrefs::I();
    // If a store throws, the result keeps its tab preferences but has no lock, and shown() then
    // answers false.
    try {
        s.groups = &kesh::im::circle().groups;
        s.lock = &kesh::im::usLock();
    } catch (...) {
        // The stores are not installed (tests, a build without them).
        return s;
    }
    s.pairs = kesh::im::Im::I().storeRefs.pairs;
    s.loadCircle = &loadCircleOfIm;
    return s;
}

MoveToUsFlow& moveToUsFlow()
{
    static MoveToUsFlow flow;
    return flow;
}

Observable<int>& usOpenRequests()
{
    static auto* requests = new Observable<int>(0);
    return *requests;
}

// Counting up gives each request a new value, so two requests in a row still differ.
void openUsTab() { usOpenRequests().set(usOpenRequests().value() + 1); }

// For a count of 5, hidden mode shows nothing, a locked space a dot without the number, and an
// open one the count text.
UsBadgeLook usBadgeLook(qint64 count, bool hiddenMode, bool locked)
{
    if (hiddenMode || count < 1)
        return {};
    if (locked)
        return {UsBadgeLook::Kind::dot, {}};
    return {UsBadgeLook::Kind::count, kesh::home::tabBadgeText(count)};
}

} // namespace kesh::ui::home
