#pragma once

#include "src/ui/groups/group_info_page.h"

namespace kesh::ui::groups {

// Fills the information page's hooks for the pages of this folder (members,
// administrators, rights), over the group source of deps' IM service.
void addGroupPages(GroupInfoDeps& deps);

// Registers the pages others open by name: "groups", "newGroup",
// "publicGroups", "groupInvites"; and the new-chat menu's "joinByLink".
// Each is built on the IM service when it opens.
void installGroupPages();

// A group invite link opened anywhere: what the group is, then joining it.
QCoro::Task<> joinGroupByToken(QWidget* context, QString token);

} // namespace kesh::ui::groups
