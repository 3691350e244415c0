#pragma once

#include "src/api/notes/note_records.h"

#include <QDateTime>
#include <QString>

#include "src/util/util_text.h"

#include <optional>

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

// One line of a note's access log: who did what (how often), then " · " and
// the time label when there is one. name is empty for views through the
// public link.
QString noteLogLine(const api::NoteLogEntry& entry, const QString& name, const QDateTime& now, const UtilTextLookup& text);
QString noteLogLine(const api::NoteLogEntry& entry, const QString& name);

// When a public link stops working: never, expired (not after now), or until
// a local time ("MM-dd HH:mm" this year, else with the year).
QString publinkExpiryText(const std::optional<QDateTime>& expiresAt, const QDateTime& now, const UtilTextLookup& text);
QString publinkExpiryText(const std::optional<QDateTime>& expiresAt);

} // namespace kesh::notes
