/*
 * Pins down how presence, group invitations and read times are parsed from JSON and turned into
 * labels. Malformed fields fall back to defaults or are dropped instead of failing the whole
 * object. The time labels depend on calendar days relative to a "now" passed in by the test, not
 * on elapsed hours. Expected texts go through t() as well, so the checks hold for whichever
 * language pack is active.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "src/i18n/i18n.h"
#include "src/util/presence.h"
#include "src/util/read_time.h"

using namespace kesh;

namespace {

// Interprets the date and time in the machine's local zone, so the expected clock times hold
// wherever the test runs.
qint64 at(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)).toMSecsSinceEpoch(); }
QJsonObject parsed(const char* text) { return QJsonDocument::fromJson(text).object(); }

} // namespace

TEST(Presence, ParsingIsLenient)
{
    // A hidden presence discards the other fields, even when the server sends them.
    const Presence hidden = Presence::fromJson(parsed(R"({"hidden": true, "online": true, "lastSeen": 5})"));
    EXPECT_TRUE(hidden.hidden);
    EXPECT_FALSE(hidden.online);
    EXPECT_EQ(hidden.lastSeen, 0);
    // Types are not converted: the string "12" gives 0, and online accepts only a JSON boolean. A
    // fractional number is cut, so 12.9 becomes 12.
    EXPECT_EQ(Presence::fromJson(parsed(R"({"lastSeen": "12"})")).lastSeen, 0);
    EXPECT_EQ(Presence::fromJson(parsed(R"({"lastSeen": 12.9, "online": "true"})")).lastSeen, 12);
    EXPECT_FALSE(Presence::fromJson(parsed(R"({"online": 1})")).online);
}

TEST(Presence, Labels)
{
    const qint64 now = at(2024, 3, 1, 9, 30);
    // The initialisers are online, hidden and lastSeen, in that order. A hidden user and one with
    // no known time get the same label, so the label does not reveal which it is.
    EXPECT_EQ(presenceLabel({true, false, 0}, now), t("util.presence.online"));
    EXPECT_EQ(presenceLabel({false, true, 0}, now), t("util.presence.recent"));
    EXPECT_EQ(presenceLabel({false, false, 0}, now), t("util.presence.recent"));
    EXPECT_EQ(presenceLabel({false, false, at(2024, 3, 1, 8, 5)}, now),
              t("app.util.presence.lastSeenToday", {{"hm", "08:05"}}));
    // In the future: seen now.
    EXPECT_EQ(presenceLabel({false, false, at(2024, 3, 2, 1, 0)}, now),
              t("app.util.presence.lastSeenToday", {{"hm", "09:30"}}));
    // The first of a month: the last day of the previous month is yesterday.
    EXPECT_EQ(presenceLabel({false, false, at(2024, 2, 29, 23, 59)}, now),
              t("app.util.presence.lastSeenYesterday", {{"hm", "23:59"}}));
    EXPECT_EQ(presenceLabel({false, false, at(2024, 1, 5, 7, 0)}, now),
              t("app.util.presence.lastSeenMd", {{"m", 1}, {"d", 5}, {"hm", "07:00"}}));
    // Another year is reached after only two months here; this form carries no clock time.
    EXPECT_EQ(presenceLabel({false, false, at(2023, 12, 31, 7, 0)}, now),
              t("app.util.presence.lastSeenYmd", {{"y", 2023}, {"m", 12}, {"d", 31}}));
}

TEST(GroupInvites, ListSkipsEntriesWithoutAnID)
{
    const QJsonObject body = parsed(R"({"invites": [
        {"id": "i1", "groupID": "g1", "inviter": "u1", "createdAt": "2024-03-01T08:00:00Z"},
        {"groupID": "g2"}, {"id": ""}, 7, {"id": 42, "groupName": "G", "inviterName": "Ann", "createdAt": "nope"}]})");
    // Two of the five entries remain: a missing id, an empty id and a bare number are skipped. The
    // numeric id 42 becomes "42", and an unreadable date leaves createdAt unset without losing the
    // entry.
    const QList<GroupInvite> invites = GroupInvite::listFrom(body);
    ASSERT_EQ(invites.size(), 2);
    EXPECT_EQ(invites[0].id, "i1");
    ASSERT_TRUE(invites[0].createdAt);
    EXPECT_EQ(invites[0].createdAt->toMSecsSinceEpoch(), QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(invites[1].id, "42");
    EXPECT_FALSE(invites[1].createdAt);
    EXPECT_TRUE(GroupInvite::listFrom(QJsonValue(QJsonArray())).isEmpty());
    EXPECT_TRUE(GroupInvite::listFrom(parsed(R"({"invites": {}})")).isEmpty());

    // The names are preferred, the ids stand in when they are missing, and with no inviter at all
    // a generic word is used.
    EXPECT_EQ(invites[0].text(), t("util.presence.inviteText", {{"who", "u1"}, {"group", "g1"}}));
    EXPECT_EQ(invites[1].text(), t("util.presence.inviteText", {{"who", "Ann"}, {"group", "G"}}));
    EXPECT_EQ(GroupInvite{}.text(),
              t("util.presence.inviteText", {{"who", t("util.presence.someone")}, {"group", ""}}));
}

TEST(GroupInvites, InviteResultMessage)
{
    const InviteResult r = InviteResult::fromJson(parsed(R"({"joined": ["a", "", 3, "b"], "pending": ["c"]})"));
    EXPECT_EQ(r.joined, QStringList({"a", "b"}));
    // The total n counts joined and pending together: a and b joined, c is pending, so n is 3. The
    // empty string and the number 3 in the input do not count.
    EXPECT_EQ(r.message(), t("util.presence.invitedPending", {{"n", 3}, {"pending", 1}}));
    EXPECT_EQ(InviteResult::fromJson(parsed(R"({"joined": ["a"]})")).message(), t("util.presence.invited", {{"n", 1}}));
    EXPECT_EQ(InviteResult::fromJson(parsed(R"({"joined": "a"})")).message(), t("util.presence.alreadyInGroup"));
}

TEST(ReadTime, LabelsByCalendarDays)
{
    const QDateTime now(QDate(2024, 10, 28), QTime(10, 0));
    EXPECT_EQ(readTimeLabel(std::nullopt, now), "");
    // Zero means no read time, just like nullopt, and not the start of the epoch.
    EXPECT_EQ(readTimeLabel(0, now), "");
    EXPECT_EQ(readTimeLabel(at(2024, 10, 28, 9, 5), now), t("readTime.today", {{"time", "09:05"}}));
    // Across the 25-hour day of the clock change.
    EXPECT_EQ(readTimeLabel(at(2024, 10, 27, 0, 30), now), t("readTime.yesterday", {{"time", "00:30"}}));
    // In a zone that moves its clocks forward on 31 March 2024, only 22 hours 40 minutes lie
    // between the two times; it is still yesterday.
    EXPECT_EQ(readTimeLabel(at(2024, 3, 31, 0, 30), QDateTime(QDate(2024, 4, 1), QTime(0, 10))),
              t("readTime.yesterday", {{"time", "00:30"}}));
    // Less than 48 hours back, yet two calendar days, so the label shows the date.
    EXPECT_EQ(readTimeLabel(at(2024, 10, 26, 23, 0), now),
              t("readTime.sameYear", {{"m", 10}, {"d", 26}, {"time", "23:00"}}));
    // In the future across midnight.
    EXPECT_EQ(readTimeLabel(at(2024, 10, 29, 1, 0), now),
              t("readTime.sameYear", {{"m", 10}, {"d", 29}, {"time", "01:00"}}));
    EXPECT_EQ(readTimeLabel(at(2023, 1, 2, 3, 4), now),
              t("readTime.otherYear", {{"y", 2023}, {"m", 1}, {"d", 2}, {"time", "03:04"}}));
}
