/*
 * Turns channel records and the user's role into what the pages display, without touching a widget
 * or the network.
 */
#include "src/ui/groups/channel_rules_ui.h"

#include "src/i18n/i18n.h"
#include "src/im/channels/channel_rules.h"
#include "src/util/share_link.h"

namespace kesh::ui::groups {

// Levels are compared as minimums, so an owner also gets the administrator rows. Role 60 gets
// manage, report and leave but not dissolve; role 100 gets manage, leave and dissolve but not
// report; role 0 cannot leave.
ChannelInfoRows channelInfoRows(const ChannelInfoFacts& f)
{
    const bool admin = f.role >= kChannelAdminLevel;
    const bool owner = f.role >= kChannelOwnerLevel;
    ChannelInfoRows r;
    r.editName = admin;
    r.intro = f.hasIntro || admin;
    r.linkRows = f.hasLink;
    r.requests = owner && f.hasRequests;
    r.manage = admin;
    r.ownerRows = owner;
    r.commentFold = admin && f.comments;
    r.report = !owner;
    r.leave = f.role > 0;
    r.dissolve = owner;
    return r;
}

QString channelLinkOf(const api::ChannelInfo& info)
{
    return info.isPublic && !info.username.isEmpty() ? channelLink(info.username) : QString();
}

QString validChannelUsername(const QString& input)
{
    // The rule is tested on the cleaned text, and that text is returned, so callers should use the
    // result and not the input.
    const QString clean = channels::cleanUsername(input);
    return channels::channelUsernameRe().match(clean).hasMatch() ? clean : QString();
}

PersonRow channelTileRow(const api::ChannelCard& card)
{
    const QString count = t(QStringLiteral("channels.subscribers"), {{QStringLiteral("n"), QString::number(card.members)}});
    PersonRow r;
    r.id = card.id;
    r.name = card.name;
    r.face = card.faceURL;
    r.subtitle = card.intro.isEmpty() ? count : card.intro;
    r.value = card.subscribed ? t(QStringLiteral("channels.subscribed")) : count;
    return r;
}

} // namespace kesh::ui::groups
