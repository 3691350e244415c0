/*
 * Builds a chat's context menu as a list of values, icons and labels; a chosen entry is identified
 * by its value, not its translated label.
 */
#include "src/ui/home/tile_menu.h"

#include "src/i18n/i18n.h"
#include "src/im/home/chat_list.h"

namespace kesh::ui::home {

QList<TileMenuEntry> tileMenuEntries(const openim::ConversationInfo& c, bool usShown,
                                     const std::optional<QString>& selectedFolder)
{
    const bool pinned = c.isPinned.value_or(false);
    const bool muted = kesh::home::isMuted(c);
    QList<TileMenuEntry> out;
    // The value is the same whether the chat is pinned or not; only the label names the opposite
    // action. Mute below works likewise and also switches its icon.
    out.append({QStringLiteral("pin"), Glyph::pin,
                t(pinned ? QStringLiteral("conversations.unpin") : QStringLiteral("conversations.pin"))});
    out.append({QStringLiteral("mute"), muted ? Glyph::speaker : Glyph::speakerOff,
                t(muted ? QStringLiteral("conversations.unmute") : QStringLiteral("conversations.mute"))});
    if (c.unreadCount.value_or(0) > 0)
        out.append({QStringLiteral("read"), Glyph::markRead, t(QStringLiteral("app.chatsTab.markRead"))});
    if (usShown)
        out.append({QStringLiteral("us"), Glyph::heart, t(QStringLiteral("us.moveIn"))});
    out.append({QStringLiteral("folders"), Glyph::folder, t(QStringLiteral("app.chatsTab.addToFolder"))});
    // Pin, mute, folders and hide are present for every chat, so the list has four to seven
    // entries.
    if (selectedFolder)
        out.append({QStringLiteral("unfolder"), Glyph::folderOff,
                    t(QStringLiteral("app.chatsTab.removeFromFolder"), {{QStringLiteral("name"), *selectedFolder}})});
    out.append({QStringLiteral("hide"), Glyph::bin, t(QStringLiteral("conversations.deleteChat")), true});
    return out;
}

} // namespace kesh::ui::home
