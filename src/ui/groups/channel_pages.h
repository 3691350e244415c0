#pragma once

#include "src/ui/groups/channel_info_page.h"

namespace kesh::admins {
class GroupAdmins;
}

namespace kesh::ui::groups {

// The information page's hooks for the pages of this folder: subscribers and
// administrators through the channel member source, the friend picker, and
// scheduled posts by the page name "channelScheduled".
void addChannelPages(ChannelInfoDeps& deps, admins::GroupAdmins* admins);

// Registers "newChannel", "channelPreview" (id = the public username),
// "channelInfo" (groupID) and "channelScheduled" (groupID, draft), each built
// on the IM service when it opens; a
// forwarded channel post I cannot read opens the preview.
void installChannelPages();

} // namespace kesh::ui::groups
