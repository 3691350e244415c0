// The access rule operations and the choice made when a note goes into a chat.
#include "src/notes/note_access.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace kesh::notes;
using kesh::api::NoteAccess;

namespace {

// Checks the note access rules and the texts built from them, without a server. The rule tests
// start from one sample that has two group rules, two user rules and a role for friends, and
// compare whole rule lists after an operation, so a changed order or a duplicate shows up too. The
// log and expiry tests pass accessLogText in as the translator, so the expected strings spell out
// the chosen text key and its values. They also fix the current time and its zone.
NoteAccess accessRulesSample()
{
    NoteAccess a;
    a.friends = QStringLiteral("view");
    // The two roles of g1, "view" then "edit", read as the admin edit option. Those of g2 are the
    // other way round and match no option, which the tests below rely on.
    a.groups = {{QStringLiteral("g1"), QStringLiteral("view"), QStringLiteral("edit")},
                {QStringLiteral("g2"), QStringLiteral("edit"), QStringLiteral("view")}};
    a.users = {{QStringLiteral("u1"), QStringLiteral("edit")}, {QStringLiteral("u2"), QStringLiteral("view")}};
    return a;
}

} // namespace

TEST(NoteAccessRules, ChatChoicesLeaveTheRuleOfTheirRow)
{
    const NoteAccess base = accessRulesSample();
    struct Case {
        const char* what;
        ChatShareChoice choice;
        const char* group;
        const char* user;
        QList<kesh::api::NoteGroupRule> groups;
        QList<kesh::api::NoteUserRule> users;
    };
    const QList<kesh::api::NoteGroupRule> g = base.groups;
    const QList<kesh::api::NoteUserRule> u = base.users;
    // A known id keeps its place in the list and a new one goes to the end. For groups, view
    // writes view and view, edit writes edit and edit, and admin edit writes view and edit. A
    // snapshot leaves the rules alone.
    const Case cases[] = {
        {"group view replaces in place", ChatShareChoice::view, "g1", "",
         {{"g1", "view", "view"}, g[1]}, u},
        {"group edit is appended", ChatShareChoice::edit, "g9", "", {g[0], g[1], {"g9", "edit", "edit"}}, u},
        {"group admin edit", ChatShareChoice::adminEdit, "g2", "", {g[0], {"g2", "view", "edit"}}, u},
        {"group snapshot changes nothing", ChatShareChoice::snapshot, "g1", "", g, u},
        {"peer view lowers edit", ChatShareChoice::view, "", "u1", g, {{"u1", "view"}, u[1]}},
        {"peer edit is appended", ChatShareChoice::edit, "", "u9", g, {u[0], u[1], {"u9", "edit"}}},
        {"admin edit has no meaning for a peer", ChatShareChoice::adminEdit, "", "u2", g, u},
        {"no peer, no rule", ChatShareChoice::edit, "", "", g, u},
        {"peer snapshot", ChatShareChoice::snapshot, "", "u2", g, u},
    };
    for (const Case& c : cases) {
        // Comparing both lists in every row also catches a group choice that touches the users, or
        // the reverse.
        const NoteAccess after = withChatChoice(base, c.choice, QLatin1String(c.group), QLatin1String(c.user));
        EXPECT_EQ(after.groups, c.groups) << c.what;
        EXPECT_EQ(after.users, c.users) << c.what;
        EXPECT_EQ(after.friends, base.friends) << c.what;
    }
    EXPECT_EQ(base, accessRulesSample()); // the input stays as it was
}

TEST(NoteAccessRules, PreselectedChoiceReadsTheChatsRule)
{
    NoteAccess a = accessRulesSample();
    // The sample has no group that reads as plain view, so one is added for the g3 row.
    a.groups << kesh::api::NoteGroupRule{QStringLiteral("g3"), QStringLiteral("view"), QStringLiteral("view")};
    struct Case {
        const char* group;
        const char* user;
        ChatShareChoice want;
        bool unchanged; // sending again with the preselected choice saves nothing
    };
    // g2 is preselected as edit, but sending writes edit and edit over its odd pair, so the rules
    // change. g9 and u9 have no rule: view is offered, and sending adds one. With both a group and
    // a user given, the group decides, so u1's edit role is ignored.
    const Case cases[] = {
        {"g1", "", ChatShareChoice::adminEdit, true}, {"g2", "", ChatShareChoice::edit, false},
        {"g3", "", ChatShareChoice::view, true},      {"g9", "u1", ChatShareChoice::view, false},
        {"", "u1", ChatShareChoice::edit, true},      {"", "u2", ChatShareChoice::view, true},
        {"", "u9", ChatShareChoice::view, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaultChatChoice(a, QLatin1String(c.group), QLatin1String(c.user)), c.want) << c.group << c.user;
        // Applies the preselected choice to the same rules. Equality means that the choice and the
        // stored rule describe the same thing.
        EXPECT_EQ(withChatChoice(a, c.want, QLatin1String(c.group), QLatin1String(c.user)) == a, c.unchanged)
            << c.group << c.user;
    }
}

TEST(NoteAccessRules, RulesAreAddedReplacedAndRemovedByIdentifier)
{
    const NoteAccess a = accessRulesSample();
    EXPECT_EQ(groupOptionOf(a.groups[0]), GroupAccessOption::adminEdit);
    EXPECT_EQ(groupOptionOf(a.groups[1]), GroupAccessOption::edit); // matches no row: shown as edit
    // Going from an option to a rule and back must give the same option, or the dialog row would
    // change after saving.
    for (GroupAccessOption o : {GroupAccessOption::view, GroupAccessOption::edit, GroupAccessOption::adminEdit})
        EXPECT_EQ(groupOptionOf(groupRuleFor(QStringLiteral("g"), o)), o);

    // u1 is removed, and u2 already exists, so its role is replaced. A second rule for u2 would
    // make the list longer than the single entry expected.
    const NoteAccess users = withUserRule(withoutUser(a, QStringLiteral("u1")), QStringLiteral("u2"), QStringLiteral("edit"));
    EXPECT_EQ(users.users, (QList<kesh::api::NoteUserRule>{{QStringLiteral("u2"), QStringLiteral("edit")}}));
    // g0 is appended after g2 and then g1 is removed, which leaves g2 and g0 in that order.
    const NoteAccess groups = withoutGroup(withGroupRule(a, QStringLiteral("g0"), GroupAccessOption::view), QStringLiteral("g1"));
    ASSERT_EQ(groups.groups.size(), 2);
    EXPECT_EQ(groups.groups[0].id, QStringLiteral("g2"));
    EXPECT_EQ(groups.groups[1], groupRuleFor(QStringLiteral("g0"), GroupAccessOption::view));
    EXPECT_TRUE(withoutUser(withoutUser(withoutGroup(withoutGroup(a.copyWith(QString(), QString()), "g1"), "g2"), "u1"), "u2")
                    .isPrivate());
}

TEST(NoteAccessRules, PublinkPasswordsAreFourToEightDigits)
{
    // 4 and 8 digits are the inclusive limits, with 3 and 9 just outside. The leading space is
    // refused rather than trimmed.
    const std::pair<const char*, bool> cases[] = {
        {"1234", true}, {"12345678", true}, {"123", false}, {"123456789", false},
        {"12a4", false}, {" 1234", false}, {"", false}, {"١٢٣٤", false}, // Arabic-Indic digits are not ASCII
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(validPublinkPassword(QString::fromUtf8(text)), ok) << text;
}

namespace {

// Writes a text as "key" or "key|a=1|b=2", so a line shows which text and
// which values were chosen.
QString accessLogText(const QString& key, const kesh::TArgs& args)
{
    QString out = key;
    // Values are written in the order in which args yields them, so the expected strings also fix
    // that order: name before n.
    for (const auto& [name, value] : args)
        out += QLatin1Char('|') + name + QLatin1Char('=') + value.toString();
    return out;
}

} // namespace

TEST(NoteAccessLog, LinesNameWhoDidWhatAndHowOften)
{
    const QTimeZone zone("Europe/Berlin");
    const QDateTime now(QDate(2026, 6, 10), QTime(15, 0), zone);
    // Milliseconds since the epoch carry no zone, so the clock times expected below come from the
    // zone of now.
    const qint64 today = QDateTime(QDate(2026, 6, 10), QTime(9, 5), zone).toMSecsSinceEpoch();
    // An entry from another day shows month and day as well. Berlin is one hour ahead of UTC on
    // this date but two in June, so the offset has to be that of the entry's own date: using
    // June's would give 19:30.
    const qint64 march = QDateTime(QDate(2026, 3, 2), QTime(18, 30), zone).toMSecsSinceEpoch();
    struct Case {
        const char* kind;
        qint64 n;
        qint64 at;
        const char* name;
        const char* want;
    };
    // A count of 1 selects the plain text and a higher one the text with n. Public entries carry
    // no name.
    const Case cases[] = {
        {"public", 1, today, "", "notePublink.logPublic · 09:05"},
        {"public", 2, today, "", "notePublink.logPublicN|n=2 · 09:05"},
        {"edit", 1, march, "Bob", "noteShare.logEdit|name=Bob · 03-02 18:30"},
        {"edit", 3, march, "Bob", "noteShare.logEditN|name=Bob|n=3 · 03-02 18:30"},
        // A view never shows its count; any kind but edit and public is a view.
        {"view", 5, today, "Ann", "noteShare.logView|name=Ann · 09:05"},
        {"open", 1, today, "Ann", "noteShare.logView|name=Ann · 09:05"},
        // No time, no separator.
        {"edit", 1, 0, "Bob", "noteShare.logEdit|name=Bob"},
    };
    for (const Case& c : cases) {
        // The entry takes the time before the count, the reverse of the order in Case.
        const kesh::api::NoteLogEntry e{QStringLiteral("u1"), QLatin1String(c.kind), c.at, c.n};
        EXPECT_EQ(noteLogLine(e, QString::fromUtf8(c.name), now, accessLogText), QString::fromUtf8(c.want)) << c.kind << c.n;
    }
}

TEST(NoteAccessLog, LinkExpiryReadsNeverExpiredOrUntilALocalTime)
{
    const QTimeZone zone("Asia/Tokyo");
    const QDateTime now(QDate(2026, 12, 30), QTime(12, 0), zone);
    struct Case {
        const char* what;
        std::optional<QDateTime> at;
        const char* want;
    };
    // A link that expires exactly now has already expired. In the last row 20:00 UTC on 31
    // December is 05:00 on 1 January in Tokyo, so the year is shown because the local year
    // differs, although the UTC year is still 2026.
    const Case cases[] = {
        {"none", std::nullopt, "notePublink.never"},
        {"past", now.addSecs(-60), "notePublink.expired"},
        {"exactly now", now, "notePublink.expired"},
        // Given in UTC, shown in the local zone (Tokyo is nine hours ahead).
        {"later this year", QDateTime(QDate(2026, 12, 31), QTime(0, 30), QTimeZone::utc()), "notePublink.until|time=12-31 09:30"},
        {"next year", QDateTime(QDate(2026, 12, 31), QTime(20, 0), QTimeZone::utc()), "notePublink.until|time=2027-01-01 05:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(publinkExpiryText(c.at, now, accessLogText), QString::fromUtf8(c.want)) << c.what;
}
