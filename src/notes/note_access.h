#pragma once

#include "src/api/notes/note_records.h"

#include <QString>

// The owner's access rules of a note: the ways a group is admitted, the
// choice made when sending a note into a chat, and the pure operations that
// change a rule set (each gives a new one and leaves its input as it was).
namespace kesh::notes {

enum class GroupAccessOption { view, edit, adminEdit };
enum class ChatShareChoice { view, edit, adminEdit, snapshot };

QString groupOptionName(GroupAccessOption option);
QString groupOptionLabelKey(GroupAccessOption option);
QString chatChoiceName(ChatShareChoice choice);

api::NoteGroupRule groupRuleFor(const QString& groupID, GroupAccessOption option);
// member "edit" gives edit; else admin "edit" gives adminEdit; else view.
GroupAccessOption groupOptionOf(const api::NoteGroupRule& rule);

api::NoteAccess withGroupRule(const api::NoteAccess& access, const QString& groupID, GroupAccessOption option);
api::NoteAccess withUserRule(const api::NoteAccess& access, const QString& userID, const QString& role);
api::NoteAccess withoutGroup(const api::NoteAccess& access, const QString& groupID);
api::NoteAccess withoutUser(const api::NoteAccess& access, const QString& userID);

// The choice preselected when the owner sends the note into a chat: the group
// identifier of a group chat, else the peer of a one-to-one chat.
ChatShareChoice defaultChatChoice(const api::NoteAccess& access, const QString& groupID, const QString& userID);
// The rules after that choice; a snapshot grants nothing.
api::NoteAccess withChatChoice(const api::NoteAccess& access, ChatShareChoice choice, const QString& groupID,
                               const QString& userID);

// 4 to 8 ASCII digits, nothing else.
bool validPublinkPassword(const QString& text);

} // namespace kesh::notes
