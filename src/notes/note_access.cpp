/*
 * Translates between the sharing choices a user sees and the access rules stored on a note, and
 * words the access log and the expiry of a public link. The functions that change access build a
 * new NoteAccess from edited copies of the rule lists and leave the one passed in alone. A choice
 * made in a chat goes through withChatChoice to a group or user rule, and defaultChatChoice reads
 * such a rule back. The text functions take the time and the text lookup as arguments, with short
 * overloads that supply the current time and the app's language.
 */
#include "src/notes/note_access.h"

#include "src/i18n/i18n.h"
#include "src/notes/note_time.h"

#include <QTimeZone>

namespace kesh::notes {

using api::NoteAccess;
using api::NoteGroupRule;
using api::NoteUserRule;

namespace {

// Replaces the first rule with the same identifier in place, or appends.
template <typename Rule>
QList<Rule> upsertRule(QList<Rule> rules, Rule rule)
{
    // The list is a copy, so the caller's rules stay as they were. Replacing in place keeps the
    // rule's position, so changing a role does not move its entry to the end.
    for (Rule& r : rules)
        if (r.id == rule.id) {
            r = std::move(rule);
            return rules;
        }
    rules.append(std::move(rule));
    return rules;
}

template <typename Rule>
QList<Rule> withoutRule(QList<Rule> rules, const QString& id)
{
    // Every rule with the id goes, whereas upsertRule replaces only the first. An unknown id
    // leaves the list as it was.
    rules.removeIf([&](const Rule& r) { return r.id == id; });
    return rules;
}

} // namespace

QString groupOptionName(GroupAccessOption option)
{
    switch (option) {
    case GroupAccessOption::edit: return QStringLiteral("edit");
    case GroupAccessOption::adminEdit: return QStringLiteral("adminEdit");
    case GroupAccessOption::view: break;
    }
    // The view case breaks out to this return, which also catches a value outside the enum. The
    // switch has no default, so compilers can warn when a new option is not handled.
    return QStringLiteral("view");
}

QString groupOptionLabelKey(GroupAccessOption option)
{
    switch (option) {
    case GroupAccessOption::edit: return QStringLiteral("noteShare.groupEdit");
    case GroupAccessOption::adminEdit: return QStringLiteral("noteShare.groupAdminEdit");
    case GroupAccessOption::view: break;
    }
    return QStringLiteral("noteShare.groupView");
}

QString chatChoiceName(ChatShareChoice choice)
{
    switch (choice) {
    case ChatShareChoice::edit: return QStringLiteral("edit");
    case ChatShareChoice::adminEdit: return QStringLiteral("adminEdit");
    case ChatShareChoice::snapshot: return QStringLiteral("snapshot");
    case ChatShareChoice::view: break;
    }
    return QStringLiteral("view");
}

// A group option is stored as two roles, one for members and one for admins. Only adminEdit makes
// them differ; groupOptionOf does the reverse.
NoteGroupRule groupRuleFor(const QString& groupID, GroupAccessOption option)
{
    switch (option) {
    case GroupAccessOption::edit: return {groupID, QStringLiteral("edit"), QStringLiteral("edit")};
    case GroupAccessOption::adminEdit: return {groupID, QStringLiteral("view"), QStringLiteral("edit")};
    case GroupAccessOption::view: break;
    }
    return {groupID, QStringLiteral("view"), QStringLiteral("view")};
}

GroupAccessOption groupOptionOf(const NoteGroupRule& rule)
{
    // The member role is tested first, because members who may edit outweigh whatever the admin
    // role says. Any role text other than "edit" counts as view.
    if (rule.member == QLatin1String("edit"))
        return GroupAccessOption::edit;
    if (rule.admin == QLatin1String("edit"))
        return GroupAccessOption::adminEdit;
    return GroupAccessOption::view;
}

NoteAccess withGroupRule(const NoteAccess& access, const QString& groupID, GroupAccessOption option)
{
    // copyWith takes the groups as its third argument and the users as its fourth, as in
    // withUserRule.
    return access.copyWith(std::nullopt, std::nullopt, upsertRule(access.groups, groupRuleFor(groupID, option)));
}

NoteAccess withUserRule(const NoteAccess& access, const QString& userID, const QString& role)
{
    return access.copyWith(std::nullopt, std::nullopt, std::nullopt, upsertRule(access.users, NoteUserRule{userID, role}));
}

NoteAccess withoutGroup(const NoteAccess& access, const QString& groupID)
{
    return access.copyWith(std::nullopt, std::nullopt, withoutRule(access.groups, groupID));
}

NoteAccess withoutUser(const NoteAccess& access, const QString& userID)
{
    return access.copyWith(std::nullopt, std::nullopt, std::nullopt, withoutRule(access.users, userID));
}

ChatShareChoice defaultChatChoice(const NoteAccess& access, const QString& groupID, const QString& userID)
{
    // A group id takes precedence: when both ids are given, the user's rule is not consulted.
    // withChatChoice decides in the same order.
    if (!groupID.isEmpty()) {
        for (const NoteGroupRule& r : access.groups)
            if (r.id == groupID) {
                switch (groupOptionOf(r)) {
                case GroupAccessOption::adminEdit: return ChatShareChoice::adminEdit;
                case GroupAccessOption::edit: return ChatShareChoice::edit;
                case GroupAccessOption::view: return ChatShareChoice::view;
                }
            }
        // A group without a rule starts at view. Snapshot is never the default, as it is not
        // stored in the access rules.
        return ChatShareChoice::view;
    }
    for (const NoteUserRule& r : access.users)
        if (r.id == userID)
            return r.role == QLatin1String("edit") ? ChatShareChoice::edit : ChatShareChoice::view;
    return ChatShareChoice::view;
}

NoteAccess withChatChoice(const NoteAccess& access, ChatShareChoice choice, const QString& groupID,
                          const QString& userID)
{
    // A snapshot grants no access to the note itself, so no rule is written.
    if (choice == ChatShareChoice::snapshot)
        return access;
    if (!groupID.isEmpty()) {
        const GroupAccessOption option = choice == ChatShareChoice::edit        ? GroupAccessOption::edit
                                         : choice == ChatShareChoice::adminEdit ? GroupAccessOption::adminEdit
                                                                                : GroupAccessOption::view;
        return withGroupRule(access, groupID, option);
    }
    // adminEdit has no counterpart in a chat with one person, so it changes nothing there, and
    // neither does a call without any id.
    if (userID.isEmpty() || choice == ChatShareChoice::adminEdit)
        return access;
    return withUserRule(access, userID, choice == ChatShareChoice::edit ? QStringLiteral("edit") : QStringLiteral("view"));
}

bool validPublinkPassword(const QString& text)
{
    if (text.size() < 4 || text.size() > 8)
        return false;
    // The comparison admits ASCII digits only; QChar::isDigit would also take digits of other
    // scripts. "0123" passes, while "123" is too short and "12a4" has a letter.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString noteLogLine(const api::NoteLogEntry& entry, const QString& name, const QDateTime& now, const UtilTextLookup& text)
{
    const QString n = QString::number(entry.n);
    QString line;
    // A count of 0 or 1 uses the wording without a number. A public entry names nobody, and any
    // kind other than "public" and "edit" is worded as a view, without its count.
    if (entry.kind == QLatin1String("public"))
        line = entry.n <= 1 ? text(QStringLiteral("notePublink.logPublic"), {})
                            : text(QStringLiteral("notePublink.logPublicN"), {{QStringLiteral("n"), n}});
    else if (entry.kind == QLatin1String("edit"))
        line = entry.n <= 1 ? text(QStringLiteral("noteShare.logEdit"), {{QStringLiteral("name"), name}})
                            : text(QStringLiteral("noteShare.logEditN"), {{QStringLiteral("name"), name}, {QStringLiteral("n"), n}});
    else
        line = text(QStringLiteral("noteShare.logView"), {{QStringLiteral("name"), name}});
    const QString at = noteLogTime(entry.at, now);
    // Without a time text the separator is dropped too, so the line does not end in a loose dot.
    return at.isEmpty() ? line : line + QStringLiteral(" · ") + at;
}

QString noteLogLine(const api::NoteLogEntry& entry, const QString& name)
{
    return noteLogLine(entry, name, QDateTime::currentDateTime(), [](const QString& key, const TArgs& args) { return t(key, args); });
}

QString publinkExpiryText(const std::optional<QDateTime>& expiresAt, const QDateTime& now, const UtilTextLookup& text)
{
    if (!expiresAt)
        return text(QStringLiteral("notePublink.never"), {});
    // A link whose expiry equals now already counts as expired.
    if (*expiresAt <= now)
        return text(QStringLiteral("notePublink.expired"), {});
    // The expiry is moved to the time zone of now before the years are compared. An expiry late on
    // the last UTC day of a year already lies in the next year at UTC+8, so a reader there sees it
    // with the year.
    const QDateTime local = expiresAt->toTimeZone(now.timeZone());
    const QString format = local.date().year() == now.date().year() ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm");
    return text(QStringLiteral("notePublink.until"), {{QStringLiteral("time"), local.toString(format)}});
}

QString publinkExpiryText(const std::optional<QDateTime>& expiresAt)
{
    return publinkExpiryText(expiresAt, QDateTime::currentDateTime(), [](const QString& key, const TArgs& args) { return t(key, args); });
}

} // namespace kesh::notes
