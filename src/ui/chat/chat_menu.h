#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/im/menu/arrange_menu.h"

// What the chat page's message menu offers for one message, and the choices
// of the delete dialog: rules over plain facts, free of any widget.
namespace kesh::ui::chat {

// Everything the menu's conditions read, computed once per opening.
struct MenuFacts {
    openim::Message message;
    bool mine = false;
    bool groupChat = false;
    bool channel = false;
    bool admin = false;          // role level 60 or more
    bool composerEnabled = true; // no disabled reason
    QString selection;           // the text selected in the bubbles
    QString copyText;            // caption of a captioned kind, else the text
    bool copySource = false;     // a picture, video or file that can be copied
    bool canMention = false;
    bool canEdit = false;        // the edit rule with the switch and the window
    bool canRevoke = false;      // the revoke rule with the level and the window
    // Entries of features joined through seams: none hides the entry.
    std::optional<QString> translateID; // "translate" or "untranslate"
    bool favorite = false;
    bool clip = false;
    std::optional<QString> pinID;  // "pin" or "unpin"
    std::optional<QString> keepID; // "keep" or "unkeep", one-to-one chats only
    bool burnDue = false;
    bool nudge = false;

    qint64 status() const { return message.status.value_or(0); }
    qint64 contentType() const { return message.contentType.value_or(0); }
};

// One row of the entry table: the id, how its label is chosen, when it is
// offered, and whether it is drawn as dangerous.
struct MenuRule {
    QString id;
    std::function<QString(const MenuFacts&)> labelKey;
    std::function<bool(const MenuFacts&)> offered;
    bool danger = false;
    // Some rows offer one of two ids ("pin"/"unpin"); the default is id.
    std::function<QString(const MenuFacts&)> idFor;
};

// The message menu's entries in the order they are built.
const QList<MenuRule>& messageMenuRules();

// Whether a message opens a menu at all: below the notifications and not
// being sent.
bool menuOpensFor(const openim::Message& message);

// The offered entries, labels looked up, with burn-after-reading and
// view-once messages losing what would copy or spread them.
QList<im::MenuEntry> messageMenuEntries(const MenuFacts& facts);
// The ids only (tests and logs).
QStringList messageMenuIds(const MenuFacts& facts);

// The person menu of a sender: profile, message and, when allowed, mention.
QList<im::MenuEntry> personMenuEntries(bool canMention);

// Whether a message takes reactions on the page.
struct ReactFacts {
    openim::Message message;
    bool disabled = false;  // the chat has a disabled reason
    bool selecting = false;
    bool channel = false;
    bool asPost = false;    // drawn as a channel post
    qint64 roleLevel = 0;
};
bool canReactTo(const ReactFacts& facts);

// The delete dialog: its title and options, from the messages to delete.
struct DeleteFacts {
    int count = 0;
    bool anySent = false;     // a message of the list has status 2
    bool groupChat = false;
    bool forBoth = true;      // the "forBoth" "delete" switch
    bool mayRevokeAll = false;
    QString peerName;         // the conversation's show name
};
struct DeleteOption {
    QString choice;   // "me", "both" or "all"
    QString label;    // display text
    QString hint;     // display text below it, empty for none
    bool danger = false;
    bool operator==(const DeleteOption&) const = default;
};
QString deleteTitle(int count);
// The options in order; cancel is not listed (it is always last).
QList<DeleteOption> deleteOptions(const DeleteFacts& facts);

} // namespace kesh::ui::chat
