/*
 * Turns plain facts about a message, a sender or a delete request into lists of choices and
 * yes-or-no answers. The message menu comes from one static table of rules: messageMenuEntries
 * walks it in order, asks each rule if it is offered, takes id and label from the same facts and
 * passes the list through im::burnMenu. The table holds only translation keys, so texts are looked
 * up afresh whenever a menu is built. Reactions and the delete dialog have functions of their own
 * that do not use the table.
 */
#include "src/ui/chat/chat_menu.h"

#include "src/i18n/i18n.h"

namespace kesh::ui::chat {
namespace {

using MenuRuleFacts = MenuFacts;

QString fixedMenuLabel(const char* key)
{
    return QString::fromLatin1(key);
}

// A message without a status reads as 0 here and so does not count as sent.
bool sentMenuMessage(const MenuRuleFacts& f) { return f.status() == 2; }

// Gives the row one label for every message and leaves idFor empty, which makes messageMenuEntries
// fall back to id. Rows with a changing label or id start from this, then replace labelKey or set
// idFor.
MenuRule menuRow(const char* id, const char* labelKey, std::function<bool(const MenuRuleFacts&)> offered, bool danger = false)
{
    MenuRule r;
    r.id = QString::fromLatin1(id);
    const QString key = fixedMenuLabel(labelKey);
    r.labelKey = [key](const MenuRuleFacts&) { return key; };
    r.offered = std::move(offered);
    r.danger = danger;
    return r;
}

} // namespace

const QList<MenuRule>& messageMenuRules()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The rules hold no message data; what they decide on comes in through the facts.
    static const QList<MenuRule> rules = [] {
        QList<MenuRule> r;
        r << menuRow("resend", "app.chat.chatPage.resend", [](const MenuRuleFacts& f) { return f.status() == 3; });
        r << menuRow("reply", "components.messageMenu.reply",
                     [](const MenuRuleFacts& f) { return sentMenuMessage(f) && f.composerEnabled && !f.channel; });
        r << menuRow("mention", "components.messageMenu.mention", [](const MenuRuleFacts& f) { return f.canMention; });
        r << menuRow("edit", "common.edit",
                     [](const MenuRuleFacts& f) { return f.canEdit && f.composerEnabled && (!f.channel || f.admin); });
        // When there is text to copy, a selection shows this row and the next, as copySelected and
        // copyWhole; without a selection only the next one shows, as common.copy.
        r << menuRow("copySel", "app.chat.chatPage.copySelected", [](const MenuRuleFacts& f) { return !f.selection.isEmpty(); });
        {
            MenuRule copy = menuRow("copy", "common.copy", [](const MenuRuleFacts& f) { return !f.copyText.isEmpty(); });
            copy.labelKey = [](const MenuRuleFacts& f) {
                return f.selection.isEmpty() ? QStringLiteral("common.copy") : QStringLiteral("app.chat.chatPage.copyWhole");
            };
            r << copy;
        }
        {
            // Can stand beside the copy row. Content type 102 with a caption has both, so this one
            // then reads chat.caption.copyImage to tell the two apart.
            MenuRule media = menuRow("copyMedia", "common.copy", [](const MenuRuleFacts& f) { return f.copySource; });
            media.labelKey = [](const MenuRuleFacts& f) {
                return !f.copyText.isEmpty() && f.contentType() == 102 ? QStringLiteral("chat.caption.copyImage")
                                                                       : QStringLiteral("common.copy");
            };
            r << media;
        }
        {
            // The optional says both whether the row shows and which of its two forms:
            // "untranslate" becomes the id and gives the label translate.hide.
            MenuRule tr = menuRow("translate", "translate.action", [](const MenuRuleFacts& f) { return f.translateID.has_value(); });
            tr.idFor = [](const MenuRuleFacts& f) { return f.translateID.value_or(QStringLiteral("translate")); };
            tr.labelKey = [](const MenuRuleFacts& f) {
                return f.translateID == QStringLiteral("untranslate") ? QStringLiteral("translate.hide")
                                                                      : QStringLiteral("translate.action");
            };
            r << tr;
        }
        r << menuRow("forward", "components.messageMenu.forward", sentMenuMessage);
        r << menuRow("favorite", "components.messageMenu.favorite", [](const MenuRuleFacts& f) { return f.favorite; });
        r << menuRow("addNote", "noteShare.addToNote", [](const MenuRuleFacts& f) { return f.clip; });
        {
            // The label key is the prefix plus the id, so "unpin" gives chat.pin.unpin. A new id
            // value therefore needs a translation under that name. The keep row works the same
            // way.
            MenuRule pin = menuRow("pin", "chat.pin.pin", [](const MenuRuleFacts& f) { return f.pinID.has_value(); });
            pin.idFor = [](const MenuRuleFacts& f) { return f.pinID.value_or(QStringLiteral("pin")); };
            pin.labelKey = [](const MenuRuleFacts& f) { return QStringLiteral("chat.pin.") + f.pinID.value_or(QStringLiteral("pin")); };
            r << pin;
        }
        {
            MenuRule keep = menuRow("keep", "chat.burn.keep",
                                    [](const MenuRuleFacts& f) { return !f.groupChat && !f.burnDue && f.keepID.has_value(); });
            keep.idFor = [](const MenuRuleFacts& f) { return f.keepID.value_or(QStringLiteral("keep")); };
            keep.labelKey = [](const MenuRuleFacts& f) { return QStringLiteral("chat.burn.") + f.keepID.value_or(QStringLiteral("keep")); };
            r << keep;
        }
        // A missing seq reads as 0 and hides the row: readers can be asked for only by a server
        // seq above 0.
        r << menuRow("readers", "components.messageMenu.readers", [](const MenuRuleFacts& f) {
            return f.mine && sentMenuMessage(f) && f.message.seq.value_or(0) > 0 && f.contentType() < 1000 && !f.channel;
        });
        r << menuRow("revoke", "components.messageMenu.revoke",
                     [](const MenuRuleFacts& f) { return (!f.channel || f.admin) && f.canRevoke; });
        r << menuRow("nudge", "components.messageMenu.nudge", [](const MenuRuleFacts& f) { return f.nudge; });
        r << menuRow("select", "components.messageMenu.select", [](const MenuRuleFacts& f) { return f.status() != 1; });
        // Offered without a condition, so the list handed to im::burnMenu is never empty.
        r << menuRow("delete", "common.delete", [](const MenuRuleFacts&) { return true; }, true);
        r << menuRow("report", "components.messageMenu.report",
                     [](const MenuRuleFacts& f) { return !f.mine && sentMenuMessage(f); }, true);
        return r;
    }();
    return rules;
}

// Missing fields read as 0 and do not block the menu. A failed message (status 3) of type 999
// opens one; type 1000 does not, whatever its status.
bool menuOpensFor(const openim::Message& message)
{
    return message.contentType.value_or(0) < 1000 && message.status.value_or(0) != 1;
}

QList<im::MenuEntry> messageMenuEntries(const MenuFacts& facts)
{
    QList<im::MenuEntry> out;
    for (const MenuRule& rule : messageMenuRules()) {
        if (!rule.offered(facts))
            continue;
        im::MenuEntry e;
        e.id = rule.idFor ? rule.idFor(facts) : rule.id;
        e.label = t(rule.labelKey(facts));
        e.danger = rule.danger;
        out << e;
    }
    // Runs last, on the finished list, because it judges the entries together with the message
    // itself.
    return im::burnMenu(out, facts.message);
}

QStringList messageMenuIds(const MenuFacts& facts)
{
    QStringList ids;
    for (const im::MenuEntry& e : messageMenuEntries(facts))
        ids << e.id;
    return ids;
}

QList<im::MenuEntry> personMenuEntries(bool canMention)
{
    QList<im::MenuEntry> out;
    out << im::MenuEntry{QStringLiteral("profile"), QString(), t(QStringLiteral("components.messageMenu.profile")), false};
    out << im::MenuEntry{QStringLiteral("message"), QString(), t(QStringLiteral("components.messageMenu.message")), false};
    if (canMention)
        out << im::MenuEntry{QStringLiteral("mention"), QString(), t(QStringLiteral("components.messageMenu.mention")),
                             false};
    return out;
}

// A channel post is judged by role level alone once the common checks pass: level 0 is refused,
// level 1 accepted. The channel flag counts only for messages not drawn as posts.
bool canReactTo(const ReactFacts& f)
{
    const openim::Message& m = f.message;
    if (m.status.value_or(0) != 2 || m.seq.value_or(0) <= 0 || m.contentType.value_or(0) >= 1000 || f.disabled ||
        f.selecting)
        return false;
    if (f.asPost)
        return f.roleLevel > 0;
    return !f.channel;
}

// Only a count of exactly 1 takes the singular text; 0 would use the other one with n set to 0.
QString deleteTitle(int count)
{
    if (count == 1)
        return t(QStringLiteral("app.chat.chatPage.deleteOne"));
    return t(QStringLiteral("app.chat.chatPage.deleteN"), {{QStringLiteral("n"), QString::number(count)}});
}

// Where there are two choices, the one that reaches other people is marked dangerous and "me" is
// not. A lone "me" is marked dangerous itself.
QList<DeleteOption> deleteOptions(const DeleteFacts& f)
{
    QList<DeleteOption> out;
    if (!f.groupChat && f.anySent && f.forBoth) {
        const QString name = f.peerName.isEmpty() ? t(QStringLiteral("im.serviceText.other")) : f.peerName;
        out << DeleteOption{QStringLiteral("me"), t(QStringLiteral("chat.deleteForMe")), QString(), false};
        out << DeleteOption{QStringLiteral("both"), t(QStringLiteral("chat.deleteForBoth"), {{QStringLiteral("name"), name}}),
                            QString(), true};
    } else if (f.groupChat && f.mayRevokeAll) {
        // The hints speak of one message or of several.
        const bool one = f.count == 1;
        out << DeleteOption{QStringLiteral("me"), t(QStringLiteral("chat.deleteForMe")),
                            t(one ? QStringLiteral("chat.deleteOnlyMineOne") : QStringLiteral("chat.deleteOnlyMine")), false};
        out << DeleteOption{QStringLiteral("all"), t(QStringLiteral("chat.deleteForAll")),
                            t(one ? QStringLiteral("chat.deleteForAllHintOne") : QStringLiteral("chat.deleteForAllHint")),
                            true};
    } else {
        const QString keepOthers = f.count == 1 ? QStringLiteral("app.chat.chatPage.deleteKeepOthers")
                                                : QStringLiteral("app.chat.chatPage.deleteKeepOthersN");
        // Only a group with a sent message gets the text about others keeping it. A one-to-one
        // chat with forBoth off lands here too and reads common.delete.
        const QString key = f.groupChat && f.anySent ? keepOthers : QStringLiteral("common.delete");
        out << DeleteOption{QStringLiteral("me"), t(key), QString(), true};
    }
    return out;
}

} // namespace kesh::ui::chat
