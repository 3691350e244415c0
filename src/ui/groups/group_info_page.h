#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/conversation_records.h"
#include "openim/client/group_records.h"
#include "src/api/groups/group_records.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kesh::im {
class Im;
}
namespace kesh::admins {
class GroupAdmins;
}

namespace kesh::ui {
class PageHeader;
}

namespace kesh::ui::groups {

struct GroupInfoRows;

// What one load of the page gathered.
struct GroupInfoState {
    std::optional<openim::GroupInfo> group;
    std::optional<openim::ConversationInfo> conversation;
    QList<openim::GroupMembersInfo> firstMembers; // at most 8
    qint64 myRole = 0;
    bool member = true;
    bool isPublic = false;
    bool historyHidden = false;
    bool membersPin = false;
};

// Pages the information page opens, each built by its own area.
struct GroupInfoHooks {
    // Empty: no group documents row.
    std::function<QWidget*(QString groupID)> groupNotes;
    // The switch that keeps group calls to administrators; empty: no row.
    std::function<QWidget*(QString groupID)> gcallSwitch;
    // Empty: no shared media row.
    std::function<QWidget*(QString conversationID, QString groupID)> sharedMedia;
    // The page shown in place of this one for a channel; empty: no convert row.
    std::function<QWidget*(QString groupID)> channelInfo;
    // Empty: no profile entry in a member's sheet.
    std::function<QWidget*(QString userID)> userProfile;
    // Empty: no rights entry in a member's sheet.
    std::function<QWidget*(QString groupID, QString userID, qint64 myRole)> adminRights;
    // Empty: no all-members row.
    std::function<QWidget*(QString groupID, qint64 myRole)> members;
    // Empty: no administrators row.
    std::function<QWidget*(QString groupID, qint64 myRole)> admins;
    // Empty: no join-applications row.
    std::function<QWidget*(QString groupID)> applications;
    // Friends to invite, none of exclude; empty when cancelled. Empty: no invite row.
    std::function<QCoro::Task<QStringList>(QWidget* context, QStringList exclude)> pickFriends;
};

struct GroupInfoDeps {
    im::Im* im = nullptr;
    admins::GroupAdmins* admins = nullptr;
    // Gathers the page's state; by default from the IM service.
    std::function<QCoro::Task<GroupInfoState>(QString groupID)> load;
    GroupInfoHooks hooks;
    bool channelsOn = false; // the remote configuration's switches, read when drawn
    bool callsOn = false;

    // The IM service, the process's administrators and the remote switches.
    static GroupInfoDeps fromIm(im::Im& im);
};

// One group's information, settings and every action its members may take.
class GroupInfoPage : public QWidget {
    Q_OBJECT
public:
    GroupInfoPage(QString groupID, GroupInfoDeps deps, QWidget* parent = nullptr);

    const QString& groupID() const { return groupID_; }
    const GroupInfoState& state() const { return state_; }
    bool loaded() const { return loaded_; }
    // Loads again; the shown values stay until the new ones arrive.
    void reload();

private:
    QCoro::Task<> loadAndShow();
    void rebuild();
    void replaceBody(QWidget* body);
    void addMemberSection(QVBoxLayout* rows, const GroupInfoRows& shown);
    void addManageSection(QVBoxLayout* rows, const GroupInfoRows& shown);
    void addEndRows(QVBoxLayout* rows, const GroupInfoRows& shown);
    api::AdminRights rights() const;
    QString myID() const;
    QString conversationID() const;

    // Actions, each through the page's runner.
    void act(QCoro::Task<> action, QString successText = {});
    // A dialog flow that runs its own actions.
    void begin(QCoro::Task<> flow);
    void setNotify(bool on);
    void setPinned(bool on);
    void setMuteAll(bool on);
    void setPublic(bool on);
    void setHistoryShown(bool on);
    void setMembersPin(bool on);
    QCoro::Task<> editName();
    QCoro::Task<> editAnnouncement();
    QCoro::Task<> chooseJoinMode();
    QCoro::Task<> makeInviteLink();
    QCoro::Task<> inviteFriends();
    QCoro::Task<> convert();
    QCoro::Task<> leave();
    QCoro::Task<> openMember(openim::GroupMembersInfo member);
    QCoro::Task<> openAndReload(QWidget* page);
    void report();

    QString groupID_;
    GroupInfoDeps deps_;
    GroupInfoState state_;
    bool loaded_ = false;
    PageHeader* header_ = nullptr;
    QWidget* body_ = nullptr;
};

// The default load: the group, my membership, the first members, the
// conversation, the administrators and (for staff) the three flags.
QCoro::Task<GroupInfoState> loadGroupInfo(im::Im* im, admins::GroupAdmins* admins, QString groupID);

} // namespace kesh::ui::groups
