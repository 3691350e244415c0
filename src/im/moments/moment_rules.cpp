/*
 * Derives display texts, sizes and small decisions from moment records without keeping state. User
 * names come in through the NameOf callback and the current time as a parameter; newTagID alone
 * reads the clock itself. Days are compared as local calendar dates, while ages under 24 hours are
 * measured in elapsed seconds. Unknown modes and ranges fall through to a general text, and
 * unknown note kinds to the note's own text.
 */
#include "src/im/moments/moment_rules.h"

#include "src/i18n/i18n.h"

#include <algorithm>
#include <chrono>

namespace kesh::im {

using namespace kesh::api;

namespace {
QString joined(const QStringList& names)
{
    const QString sep = t(QStringLiteral("im.moments.listSep"));
    if (names.size() <= 4)
        return names.join(sep);
    // n is the total, not the remainder: six names give the first four and n = 6.
    return t(QStringLiteral("app.im.moments.listMore"),
             {{QStringLiteral("names"), names.mid(0, 4).join(sep)}, {QStringLiteral("n"), qint64(names.size())}});
}

qint64 daysBetween(const QDateTime& time, const QDateTime& now)
{
    // Counts calendar dates, not spans of 24 hours: 23:50 to 00:10 is 1, and a date after now's
    // gives a negative number.
    return time.toLocalTime().date().daysTo(now.toLocalTime().date());
}
} // namespace

std::pair<QString, std::optional<QString>> commentHead(const MomentComment& comment, const NameOf& nameOf)
{
    std::optional<QString> to;
    if (!comment.replyTo.isEmpty())
        to = nameOf(comment.replyTo);
    return {nameOf(comment.user), to};
}

QString visibilitySummary(const MomentVisibility& visibility, const QList<MomentTag>& tags, const NameOf& nameOf)
{
    const QString& mode = visibility.mode;
    if (mode == QLatin1String("private"))
        return t(QStringLiteral("im.moments.private"));
    if (mode == QLatin1String("square"))
        return t(QStringLiteral("im.moments.square"));
    // Any other mode, an empty one included, reads as public.
    if (mode != QLatin1String("include") && mode != QLatin1String("exclude"))
        return t(QStringLiteral("im.moments.public"));
    QStringList names;
    for (const QString& id : visibility.tags) {
        const auto it = std::find_if(tags.begin(), tags.end(), [&](const MomentTag& tag) { return tag.id == id; });
        // An id with no tag in the list adds no name; if no names result at all, the heading
        // stands alone.
        if (it != tags.end())
            names << it->name;
    }
    for (const QString& user : visibility.users)
        names << nameOf(user);
    const QString head = t(mode == QLatin1String("include") ? QStringLiteral("im.moments.includeTitle")
                                                             : QStringLiteral("im.moments.excludeTitle"));
    if (names.isEmpty())
        return head;
    return t(QStringLiteral("app.im.moments.headNames"),
             {{QStringLiteral("head"), head}, {QStringLiteral("names"), joined(names)}});
}

QSizeF singleMediaSize(const MomentMedia& media, double side)
{
    if (media.w < 1 || media.h < 1)
        return {0.75 * side, 0.75 * side};
    // The ratio is held between 1:3 and 3:1. With side 300, 1000 x 2000 gives 150 x 300, while
    // 4000 x 1000 is cut from ratio 4 to 3 and gives 300 x 100.
    const double r = std::clamp(double(media.w) / double(media.h), 1.0 / 3.0, 3.0);
    if (r >= 1)
        return {side, side / r};
    return {r * side, side};
}

QString momentTime(const QDateTime& time, const QDateTime& now)
{
    const qint64 seconds = time.secsTo(now);
    // A time ahead of now gives negative seconds and also reads as just now.
    if (seconds < 60)
        return t(QStringLiteral("im.moments.justNow"));
    if (seconds < 3600)
        return t(QStringLiteral("im.moments.minutesAgo"), {{QStringLiteral("n"), seconds / 60}});
    if (seconds < 24 * 3600)
        return t(QStringLiteral("im.moments.hoursAgo"), {{QStringLiteral("n"), seconds / 3600}});
    // Reached from 24 hours on, so a post of 20 hours ago shows hours even if it is from
    // yesterday. At Wednesday 10:00, Tuesday 09:00 reads as yesterday, but Monday 23:00 is two
    // dates back and gets a date.
    if (daysBetween(time, now) == 1)
        return t(QStringLiteral("im.moments.yesterday"));
    const QDate d = time.toLocalTime().date();
    if (d.year() == now.toLocalTime().date().year())
        return t(QStringLiteral("im.moments.dateMD"), {{QStringLiteral("m"), d.month()}, {QStringLiteral("d"), d.day()}});
    return t(QStringLiteral("im.moments.dateYMD"),
             {{QStringLiteral("y"), d.year()}, {QStringLiteral("m"), d.month()}, {QStringLiteral("d"), d.day()}});
}

std::pair<QString, QString> albumDate(const QDateTime& time, const QDateTime& now)
{
    const qint64 e = daysBetween(time, now);
    if (e == 0)
        return {t(QStringLiteral("im.timeline.today")), QString()};
    if (e == 1)
        return {t(QStringLiteral("im.moments.yesterday")), QString()};
    const QDate d = time.toLocalTime().date();
    // Carries no year; albumRows gives other years a header row.
    return {QString::number(d.day()), t(QStringLiteral("app.im.moments.monthShort"), {{QStringLiteral("m"), d.month()}})};
}

bool sameDay(const QDateTime& a, const QDateTime& b) { return a.toLocalTime().date() == b.toLocalTime().date(); }

QString rangeLabel(const QString& range)
{
    if (range == QLatin1String("6m"))
        return t(QStringLiteral("im.moments.range6m"));
    if (range == QLatin1String("1m"))
        return t(QStringLiteral("im.moments.range1m"));
    if (range == QLatin1String("3d"))
        return t(QStringLiteral("im.moments.range3d"));
    return t(QStringLiteral("im.moments.rangeAll"));
}

QList<MomentTag> tagsOf(const QList<MomentTag>& tags, const QString& user)
{
    QList<MomentTag> out;
    for (const MomentTag& tag : tags) {
        if (tag.members.contains(user))
            out.append(tag);
    }
    return out;
}

bool canPublish(int mediaCount, const QString& text, bool uploading)
{
    // size() counts UTF-16 units before trimming, so surrounding spaces use up the limit; exactly
    // 2000 passes.
    if (uploading || text.size() > 2000)
        return false;
    return mediaCount > 0 || !text.trimmed().isEmpty();
}

QString newTagID()
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return QStringLiteral("t") + QString::number(qint64(us), 36);
}

QList<MomentTag> withTagMember(const QList<MomentTag>& tags, const QString& tagID, const QString& user, bool add)
{
    // Works on a copy. Adding a present member changes nothing, removing drops repeated entries
    // too, and an unknown tagID returns an equal list.
    QList<MomentTag> out = tags;
    for (MomentTag& tag : out) {
        if (tag.id != tagID)
            continue;
        if (add && !tag.members.contains(user))
            tag.members.append(user);
        else if (!add)
            tag.members.removeAll(user);
    }
    return out;
}

QString noteSummary(const MomentNote& note)
{
    if (note.kind == QLatin1String("like"))
        return t(QStringLiteral("im.moments.noteLike"));
    if (note.kind == QLatin1String("reply"))
        return t(QStringLiteral("im.moments.noteReply"), {{QStringLiteral("text"), note.text}});
    if (note.kind == QLatin1String("story_comment"))
        return t(QStringLiteral("im.moments.noteStoryComment"), {{QStringLiteral("text"), note.text}});
    if (note.kind == QLatin1String("mention"))
        return t(QStringLiteral("im.moments.noteMention"));
    return note.text;
}

std::optional<QString> previewImage(const MomentPost& post)
{
    // Looks at the first medium only; a later one with a cover is not tried.
    if (post.media.isEmpty() || post.media.first().cover().isEmpty())
        return std::nullopt;
    return post.media.first().cover();
}

} // namespace kesh::im
