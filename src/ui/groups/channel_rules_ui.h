#pragma once

#include <QString>

#include "src/api/channels/channel_records.h"
#include "src/ui/groups/person_list.h"

namespace kesh::ui::groups {

// Role levels as the channel pages read them.
inline constexpr qint64 kChannelAdminLevel = 60;
inline constexpr qint64 kChannelOwnerLevel = 100;

// Which rows the channel information page shows.
struct ChannelInfoRows {
    bool editName = false;      // the title bar's edit icon, the picture and the introduction editable
    bool intro = false;
    bool linkRows = false;      // share and copy
    bool requests = false;
    bool manage = false;        // schedule, invite, subscribers, signature, interaction
    bool ownerRows = false;     // administrators, bot, public switch, username
    bool commentFold = false;
    bool report = false;
    bool leave = false;
    bool dissolve = false;
};

struct ChannelInfoFacts {
    qint64 role = 0;
    bool hasIntro = false;
    bool hasLink = false;
    bool comments = false;
    bool hasRequests = false;
};

ChannelInfoRows channelInfoRows(const ChannelInfoFacts& f);

// The share link of a public channel with a username; empty otherwise.
QString channelLinkOf(const api::ChannelInfo& info);

// A username the channel pages accept after cleaning; empty when it breaks the rule.
QString validChannelUsername(const QString& input);

// A directory row: the introduction or the subscriber count below the name,
// "subscribed" or the count on the right.
PersonRow channelTileRow(const api::ChannelCard& card);

} // namespace kesh::ui::groups
