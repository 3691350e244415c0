/*
 * Turns a few facts about the chat into the more menu's list of entries, as plain data without any
 * widget; search stands first, clear last.
 */
#include "src/ui/chat/chat_more_menu.h"

namespace kesh::ui::chat {

QList<MoreMenuEntry> moreMenuEntries(const MoreMenuFacts& f)
{
    QList<MoreMenuEntry> out;
    out << MoreMenuEntry{QStringLiteral("search"), QStringLiteral("chatSearch.action"), QStringLiteral("search")};
    // A channel gets no translation entry even when translation is available. The text names the
    // change a choice makes: autoOff while the chat translates automatically, else autoOn.
    if (f.translationAvailable && !f.channel)
        out << MoreMenuEntry{QStringLiteral("autoTranslate"),
                             f.autoTranslating ? QStringLiteral("translate.autoOff") : QStringLiteral("translate.autoOn"),
                             QStringLiteral("globe")};
    if (f.burnOffered)
        out << MoreMenuEntry{QStringLiteral("burn"), QStringLiteral("chat.burn.menu"), QStringLiteral("fire")};
    if (f.channelAdmin)
        out << MoreMenuEntry{QStringLiteral("scheduled"), QStringLiteral("channels.schedule"), QStringLiteral("clock")};
    out << MoreMenuEntry{QStringLiteral("clear"), QStringLiteral("chat.clear"), QStringLiteral("sweep")};
    return out;
}

} // namespace kesh::ui::chat
