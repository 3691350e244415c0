/*
 * Keeps what the chat page knows about its group, and derives from it and the injected ports who
 * may post, which calls and timers are offered, and what the pair and streak extras show.
 * loadGroup fetches the group and member records, and setStanding stores them, arms the mute timer
 * and redraws; the query methods compute their answers afresh on each call. Screenshot notices
 * work across pages: the open pages register in one process-wide list, and only the last one
 * answers, behind a shared throttle.
 */
#include "src/ui/chat/chat_extras.h"

#include <QDateTime>

#include "src/api/app_config.h"
#include "src/i18n/i18n.h"
#include "src/im/admins/group_admins.h"
#include "src/im/burn/burn.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/channels/channel_book.h"
#include "src/im/channels/channel_marker.h"
#include "src/im/im.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/streaks/streaks.h"
#include "src/platform/preferences.h"
#include "src/ui/chat/chat_page_state.h"

namespace kesh::ui::chat {

namespace {

// loadGroup compares with this for equality, while channelAdmin in the header accepts 60 and
// above.
constexpr int kExtrasAdminLevel = 60;

// Pages in the order they were opened, shared by the process; the constructor appends and the
// destructor removes.
QList<QPointer<ChatExtras>>& extrasShotPages()
{
    static QList<QPointer<ChatExtras>> pages;
    return pages;
}

std::function<qint64()>& extrasShotClock()
{
    static std::function<qint64()> clock;
    return clock;
}

im::ShotThrottle& extrasShotThrottle()
{
    // The clock is looked up at each call, so one set by a test takes effect even after the
    // throttle exists.
    static im::ShotThrottle throttle([] {
        const auto& clock = extrasShotClock();
        return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
    });
    return throttle;
}

QCoro::Task<std::optional<openim::GroupInfo>> extrasGroupInfo(im::Im* im, QString groupID)
{
    auto asking = im->sdk().groupManager().getGroupsInfo(QStringList{groupID});
    const QList<openim::GroupInfo> found = co_await std::move(asking);
    if (found.isEmpty())
        co_return std::nullopt;
    co_return found.first();
}

QCoro::Task<std::optional<openim::GroupMembersInfo>> extrasMember(im::Im* im, QString groupID, QString userID)
{
    auto asking = im->sdk().groupManager().getGroupMembersInfo(groupID, QStringList{userID});
    const QList<openim::GroupMembersInfo> found = co_await std::move(asking);
    if (found.isEmpty())
        co_return std::nullopt;
    co_return found.first();
}

QCoro::Task<> extrasLoadChannel(QString groupID)
{
    // The caller starts this without waiting for it, so a failure has to be caught and logged
    // here.
    try {
        auto loading = channels::ChannelBook::I().load(groupID);
        co_await std::move(loading);
    } catch (const std::exception& e) {
        qWarning("channel information: %s", e.what());
    }
}

QCoro::Task<> extrasLoadAdmins(QString groupID)
{
    try {
        auto loading = admins::GroupAdmins::I().load(groupID);
        co_await std::move(loading);
    } catch (const std::exception& e) {
        qWarning("group administrators: %s", e.what());
    }
}

} // namespace

ChatExtrasDeps ChatExtrasDeps::fromIm(im::Im* im)
{
    // The closures keep the bare im pointer, so it must outlive them. The timers, clock, bot
    // check, view-once check and tip sender stay unset here; the host fills in the ones it has.
    ChatExtrasDeps d;
    d.groupInfo = [im](QString groupID) { return extrasGroupInfo(im, groupID); };
    d.member = [im](QString groupID, QString userID) { return extrasMember(im, groupID, userID); };
    d.knownChannel = [](QString groupID) { return channels::ChannelBook::I().isChannel(groupID); };
    d.channelLoaded = [](openim::GroupInfo group) {
        // The group is noted at once, while its further information loads in the background.
        channels::ChannelBook::I().note(group);
        extrasLoadChannel(group.groupID.value_or(QString()));
    };
    d.loadAdmins = [](QString groupID) { extrasLoadAdmins(groupID); };
    d.callsOn = [] { return api::AppConfig::I().c().calls; };
    d.burnOn = [] { return api::AppConfig::I().c().burn; };
    d.clearForBothOn = [] { return api::AppConfig::I().c().clearForBoth; };
    // The store is tested at each call; without it the chat counts as having no burn timer.
    d.burnSeconds = [im](QString cid) -> qint64 { return im->stores.burn ? im->burn().secondsFor(cid) : 0; };
    d.streakBadge = [im](QString peer) -> std::optional<QString> {
        return im->storeRefs.streaks ? im->streaks().badgeFor(peer) : std::nullopt;
    };
    d.pairOf = [im](QString peer) -> std::optional<api::Pair> {
        return im->storeRefs.pairs ? im->pairs().of(peer) : std::nullopt;
    };
    d.readFlag = [](QString key) { return Preferences::I().getBool(key); };
    d.writeFlag = [](QString key, bool value) {
        // A failed write is only logged: the chip stays hidden on this page, but the choice is not
        // kept.
        try {
            Preferences::I().setBool(key, value);
        } catch (const std::exception& e) {
            qWarning("milestone: %s", e.what());
        }
    };
    return d;
}

ChatExtras::ChatExtras(ChatPageState& state, ChatExtrasDeps deps, QObject* parent)
    : QObject(parent), s_(state), deps_(std::move(deps))
{
    muteTimer_ = deps_.timers ? deps_.timers() : im::qtTimers()();
    extrasShotPages().append(QPointer<ChatExtras>(this));
}

ChatExtras::~ChatExtras()
{
    muteTimer_->stop();
    // QObject clears its QPointers only in its own destructor, which runs later, so the entry for
    // this page can still be found by value. The second call drops entries that have become null.
    extrasShotPages().removeAll(QPointer<ChatExtras>(this));
    extrasShotPages().removeAll(QPointer<ChatExtras>());
}

qint64 ChatExtras::nowMs() const
{
    return deps_.now ? deps_.now() : QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<> ChatExtras::loadGroup()
{
    // The object may be destroyed during any of the waits below, so this pointer is tested after
    // each of them before a member is touched.
    QPointer<ChatExtras> self(this);
    if (s_.deps().untilReady) {
        auto waiting = s_.deps().untilReady();
        co_await std::move(waiting);
        if (!self)
            co_return;
    }
    const std::optional<QString> groupID = s_.groupID();
    if (!groupID || !deps_.groupInfo || !deps_.member)
        co_return;
    try {
        auto asking = deps_.groupInfo(*groupID);
        const std::optional<openim::GroupInfo> info = co_await std::move(asking);
        if (!self)
            co_return;
        auto askingMember = deps_.member(*groupID, s_.myID());
        const std::optional<openim::GroupMembersInfo> me = co_await std::move(askingMember);
        if (!self || !s_.shown())
            co_return;
        GroupStanding g;
        g.info = info;
        // No member record means out of the group, and so does a group status of 2. Without the
        // record the role and mute end become 0.
        g.outOfGroup = !me || (info && info->status.value_or(0) == 2);
        g.role = me ? int(me->roleLevel.value_or(0)) : 0;
        g.muteEnd = me ? me->muteEndTime.value_or(0) : 0;
        setStanding(std::move(g));
        // Runs after setStanding, since it reads the role just stored.
        if (standing_.role == kExtrasAdminLevel && deps_.loadAdmins)
            deps_.loadAdmins(*groupID);
        if (info && channels::isChannelGroup(*info) && deps_.channelLoaded)
            deps_.channelLoaded(*info);
    } catch (const std::exception& e) {
        // A failed load keeps the previous standing.
        qWarning("group record: %s", e.what());
    }
}

void ChatExtras::setStanding(GroupStanding standing)
{
    standing_ = std::move(standing);
    // Armed before the signal, so listeners find the timer already matching the new standing.
    armMuteTimer();
    emit changed();
    s_.rebuild();
}

void ChatExtras::armMuteTimer()
{
    // A timer from an earlier standing must not fire for a mute end that has since changed.
    muteTimer_->stop();
    const std::optional<qint64> delay = muteEndDelay(standing_.muteEnd, nowMs());
    if (!delay)
        return;
    // The timer takes an int. A mute of 30 days is 2,592,000,000 ms, more than the int limit of
    // 2,147,483,647, so the delay is capped there instead of overflowing.
    muteTimer_->start(int(std::min<qint64>(*delay, std::numeric_limits<int>::max())), [this] {
        emit changed();
        s_.rebuild();
    });
}

bool ChatExtras::muteTimerActive() const { return muteTimer_->isActive(); }

bool ChatExtras::isChannel() const
{
    if (!s_.isGroup())
        return false;
    // The loaded record decides; the channel book is asked only until there is one.
    if (standing_.info)
        return channels::isChannelGroup(*standing_.info);
    return deps_.knownChannel && deps_.knownChannel(s_.groupID().value_or(QString()));
}

QString ChatExtras::groupName() const { return groupNameOf(standing_, s_.conv().showName); }

QString ChatExtras::groupFace() const { return groupFaceOf(standing_, s_.conv().faceURL); }

PostFacts ChatExtras::postFacts() const
{
    PostFacts f;
    f.group = s_.isGroup();
    f.channel = isChannel();
    f.peer = s_.peer().value_or(QString());
    f.standing = standing_;
    return f;
}

// Evaluated against the current time at each call, so the redraw by the mute timer is enough to
// bring the composer back.
std::optional<QString> ChatExtras::disabledReasonKey() const { return chat::disabledReasonKey(postFacts(), nowMs()); }

std::optional<QString> ChatExtras::disabledReason() const
{
    const std::optional<QString> key = disabledReasonKey();
    if (!key)
        return std::nullopt;
    return t(*key);
}

bool ChatExtras::burnOffered() const
{
    const bool bot = deps_.peerIsBot && deps_.peerIsBot();
    // An unset switch port counts as off, and an unset bot port as not a bot.
    return im::burnOffered(deps_.burnOn && deps_.burnOn(), bot, s_.isGroup(), s_.peer().value_or(QString()));
}

qint64 ChatExtras::burnSecondsNow() const
{
    // The offer is tested first: with the remote switch off the answer is 0 even if the store
    // still holds a timer for the chat. Screenshot notices and the protected screen follow this
    // value.
    if (!burnOffered() || !deps_.burnSeconds)
        return 0;
    return deps_.burnSeconds(s_.cid());
}

bool ChatExtras::liveOffered() const
{
    const bool bot = deps_.peerIsBot && deps_.peerIsBot();
    // Passes true in place of the burn switch, which reuses the rules on bots, groups and peers
    // without depending on that switch.
    return !isChannel() && im::burnOffered(true, bot, s_.isGroup(), s_.peer().value_or(QString()));
}

bool ChatExtras::callOffered(bool peerIsFriend) const
{
    return chat::callOffered(deps_.callsOn && deps_.callsOn(), liveOffered(), peerIsFriend);
}

bool ChatExtras::groupCallOffered() const
{
    return chat::groupCallOffered(deps_.callsOn && deps_.callsOn(), s_.isGroup(), isChannel(), standing_.outOfGroup,
                                  s_.groupID().value_or(QString()));
}

std::optional<QString> ChatExtras::streakBadge() const
{
    if (s_.isGroup() || !deps_.streakBadge)
        return std::nullopt;
    return deps_.streakBadge(s_.peer().value_or(QString()));
}

std::optional<api::Pair> ChatExtras::pair() const
{
    if (s_.isGroup() || !deps_.pairOf)
        return std::nullopt;
    return deps_.pairOf(s_.peer().value_or(QString()));
}

bool ChatExtras::withPartner() const
{
    const std::optional<api::Pair> p = pair();
    // Other kinds of pair have a days-together line, but no milestone chip.
    return p && p->kind == QLatin1String("couple");
}

void ChatExtras::loadMilestoneHide()
{
    const QString me = s_.myID();
    const QString peer = s_.peer().value_or(QString());
    if (me.isEmpty() || peer.isEmpty() || !deps_.readFlag)
        return;
    const bool hidden = deps_.readFlag(im::milestoneKey(me, peer, QDateTime::fromMSecsSinceEpoch(nowMs()))).value_or(false);
    // Redraws only when the stored choice differs from what is shown.
    if (s_.shown() && hidden != milestoneHidden_) {
        milestoneHidden_ = hidden;
        emit changed();
        s_.rebuild();
    }
}

std::optional<im::Milestone> ChatExtras::milestoneToday() const
{
    if (milestoneHidden_ || !withPartner())
        return std::nullopt;
    // withPartner has just found a pair, so the optional holds a value here.
    return im::milestone(pair()->since, QDateTime::fromMSecsSinceEpoch(nowMs()));
}

std::optional<QString> ChatExtras::milestoneText() const
{
    const std::optional<im::Milestone> m = milestoneToday();
    if (!m)
        return std::nullopt;
    return im::milestoneText(*m);
}

void ChatExtras::closeMilestone()
{
    // Hides the chip at once and stores the choice afterwards. When an ID or the write port is
    // missing, the choice lives only in this object.
    milestoneHidden_ = true;
    emit changed();
    s_.rebuild();
    const QString me = s_.myID();
    const QString peer = s_.peer().value_or(QString());
    if (!me.isEmpty() && !peer.isEmpty() && deps_.writeFlag)
        deps_.writeFlag(im::milestoneKey(me, peer, QDateTime::fromMSecsSinceEpoch(nowMs())), true);
}

QString ChatExtras::togetherLine() const
{
    const std::optional<api::Pair> p = pair();
    if (!p)
        return QString();
    // With 12 days, a couple gets its own line for 12, while any other kind gets the kind's name,
    // a dot and the general line for 12.
    const int n = im::daysTogether(p->since, QDateTime::fromMSecsSinceEpoch(nowMs()));
    const TArgs count{{QStringLiteral("n"), QString::number(n)}};
    if (p->kind == QLatin1String("couple"))
        return t(QStringLiteral("couple.days"), count);
    return im::pairKindName(p->kind) + QStringLiteral(" · ") + t(QStringLiteral("pairs.days"), count);
}

const QList<QPointer<ChatExtras>>& ChatExtras::shotPages() { return extrasShotPages(); }

void ChatExtras::setShotClockForTesting(std::function<qint64()> clock)
{
    // An empty function brings back the wall clock.
    extrasShotClock() = std::move(clock);
}

void ChatExtras::onShot()
{
    const auto& pages = extrasShotPages();
    // The same screenshot reaches each open page, so all but the one opened last have to step back
    // here.
    if (!s_.shown() || pages.isEmpty() || pages.last() != this)
        return;
    const bool once = deps_.onceOpen && deps_.onceOpen();
    // A chat with neither a running burn timer nor an open view-once medium sends no notice.
    if (!once && burnSecondsNow() <= 0)
        return;
    // Asked after the page and content checks, so a screenshot that needs no notice does not touch
    // the throttle.
    if (!extrasShotThrottle().allow(s_.cid()) || !deps_.sendTip)
        return;
    // The sender is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures would vanish with the temporary lambda at the first wait.
    [](std::function<QCoro::Task<>(QString)> send) -> QCoro::Task<> {
        try {
            auto sending = send(im::burnShotData());
            co_await std::move(sending);
        } catch (const std::exception& e) {
            qWarning("screenshot notice: %s", e.what());
        }
    }(deps_.sendTip);
}

bool ChatExtras::printScreenKey(int key, bool autoRepeat)
{
    // Auto-repeat is skipped so that holding the key counts as one screenshot.
    if (key == Qt::Key_Print && !autoRepeat)
        onShot();
    return false;
}

} // namespace kesh::ui::chat

#include "moc_chat_extras.cpp"
