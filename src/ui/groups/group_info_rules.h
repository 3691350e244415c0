#pragma once

#include "src/api/groups/group_records.h"

#include <QString>

namespace kesh::ui::groups {

// Role levels of the IM server.
inline constexpr qint64 kOwnerLevel = 100;
inline constexpr qint64 kAdminLevel = 60;
inline constexpr qint64 kMemberLevel = 20;

// What decides the rows of a group's information page.
struct GroupInfoFacts {
    bool member = false;
    qint64 myRole = 0; // 0: not in the group
    api::AdminRights rights;
    bool hasAnnouncement = false;
    bool isPublic = false;
    bool channelsOn = false; // the remote "channels" switch
    bool callsOn = false;    // the remote "calls" switch
};

// Which rows show and which of their actions are enabled.
struct GroupInfoRows {
    bool editName = false;
    bool announcement = false;
    bool announcementEditable = false;
    bool memberRows = false; // notifications, pin, shared media, invite, first members, all members, leave
    bool groupDocs = false;
    bool inviteLink = false;
    bool manage = false; // the management section
    bool muteAllEnabled = false;
    bool joinModeEnabled = false;
    bool publicEnabled = false;
    bool historyEnabled = false;
    bool membersPinEnabled = false;
    bool groupCalls = false;
    bool applications = false;
    bool convert = false;
    bool report = false;
    bool dismiss = false; // the leave row dissolves the group
    bool notInGroup = false;

    bool operator==(const GroupInfoRows&) const = default;
};

// groupDocsBuilt: the group documents page exists in this build.
GroupInfoRows groupInfoRows(const GroupInfoFacts& f, bool groupDocsBuilt);

// A join mode's label; an unknown mode shows the first.
QString joinModeText(qint64 needVerification);
// Join modes in the order the sheet offers them.
inline constexpr qint64 kJoinModes[] = {0, 1, 2};

// The subtitle of the history switch.
QString historyHintText(bool isPublic, bool hidden);

} // namespace kesh::ui::groups
