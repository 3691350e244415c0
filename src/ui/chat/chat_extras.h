#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "openim/client/group_records.h"
#include "src/im/burn/burn_screen.h"
#include "src/im/im_timer.h"
#include "src/im/pairs/couple_days.h"
#include "src/api/pairs/pair_records.h"
#include "src/ui/chat/chat_extras_rules.h"

namespace kesh::im {
class Im;
}

namespace kesh::ui::chat {

class ChatPageState;

// What the group, burn, couple and streak extras read and call.
struct ChatExtrasDeps {
    std::function<QCoro::Task<std::optional<openim::GroupInfo>>(QString groupID)> groupInfo;
    std::function<QCoro::Task<std::optional<openim::GroupMembersInfo>>(QString groupID, QString userID)> member;
    // The channel book knows the group as a channel (before its record loads).
    std::function<bool(QString groupID)> knownChannel;
    // A loaded channel record is noted (and its channel information loaded).
    std::function<void(openim::GroupInfo group)> channelLoaded;
    // An administrator's rights are loaded (role level exactly 60).
    std::function<void(QString groupID)> loadAdmins;
    std::function<qint64()> now; // ms since the epoch; none: the wall clock
    im::TimerFactory timers;     // none: Qt timers
    // Remote switches.
    std::function<bool()> callsOn;
    std::function<bool()> burnOn;
    std::function<bool()> clearForBothOn;
    // The peer's bot profile is held.
    std::function<bool()> peerIsBot;
    std::function<qint64(QString conversationID)> burnSeconds;
    std::function<std::optional<QString>(QString peer)> streakBadge;
    std::function<std::optional<api::Pair>(QString peer)> pairOf;
    // Whether a view-once medium is open now.
    std::function<bool()> onceOpen;
    // Sends a custom tip message in the chat.
    std::function<QCoro::Task<>(QString data)> sendTip;
    std::function<std::optional<bool>(QString key)> readFlag;
    std::function<void(QString key, bool value)> writeFlag;

    static ChatExtrasDeps fromIm(im::Im* im);
};

// The group and channel standing of the page, the composer's disabled
// reason, the burn, couple and streak extras and the screenshot notices.
class ChatExtras : public QObject {
    Q_OBJECT
public:
    ChatExtras(ChatPageState& state, ChatExtrasDeps deps, QObject* parent = nullptr);
    ~ChatExtras() override;
    ChatExtrasDeps& deps() { return deps_; }

    // ---- group and channel ----
    QCoro::Task<> loadGroup();
    const GroupStanding& standing() const { return standing_; }
    void setStanding(GroupStanding standing);
    bool isChannel() const;
    int role() const { return standing_.role; }
    bool channelAdmin() const { return isChannel() && standing_.role >= 60; }
    QString groupName() const;
    QString groupFace() const;
    // The mute-end redraw is waiting.
    bool muteTimerActive() const;

    // ---- posting ----
    PostFacts postFacts() const;
    std::optional<QString> disabledReason() const; // the text, none when enabled
    std::optional<QString> disabledReasonKey() const;

    // ---- offers ----
    bool burnOffered() const;
    qint64 burnSecondsNow() const;
    bool liveOffered() const;
    bool callOffered(bool peerIsFriend) const;
    bool groupCallOffered() const;
    std::optional<QString> streakBadge() const;
    std::optional<api::Pair> pair() const;
    bool withPartner() const;

    // ---- couple milestones ----
    void loadMilestoneHide();
    // The chip's text, none when no chip is shown (hidden, no partner or no milestone today).
    std::optional<QString> milestoneText() const;
    std::optional<im::Milestone> milestoneToday() const;
    void closeMilestone();
    // The days-together line, empty without a pair.
    QString togetherLine() const;

    // ---- screenshots ----
    // The front page of screenshot notices: the chat page opened last.
    static const QList<QPointer<ChatExtras>>& shotPages();
    // A screenshot was taken: a notice to the peer when this page is the front
    // one and shows burn or view-once content, at most one per chat in 3 s.
    void onShot();
    // Print Screen (no repeat) runs onShot; never consumes the key.
    bool printScreenKey(int key, bool autoRepeat);
    // Tests: the throttle of the process over another clock.
    static void setShotClockForTesting(std::function<qint64()> clock);

    qint64 nowMs() const;

signals:
    void changed();

private:
    void armMuteTimer();

    ChatPageState& s_;
    ChatExtrasDeps deps_;
    GroupStanding standing_;
    std::unique_ptr<im::Timer> muteTimer_;
    bool milestoneHidden_ = false;
};

} // namespace kesh::ui::chat
