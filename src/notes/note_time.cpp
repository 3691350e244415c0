/*
 * Turns millisecond times into short labels that grow longer with the distance from now, and
 * flattens a preview to one line. The overloads without now take the current time and pass on to
 * the full ones; a time of zero or less gives an empty label.
 */
#include "src/notes/note_time.h"

#include "src/i18n/i18n.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace kesh::notes {

namespace {
QString hourMinute(const QDateTime& at)
{
    return at.toString(QStringLiteral("HH:mm"));
}
} // namespace

QString noteTime(qint64 ms, const QDateTime& now, const UtilTextLookup& text)
{
    if (ms <= 0)
        return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, now.timeZone());
    const QDate day = at.date();
    const qint64 days = day.daysTo(now.date());
    if (days <= 0)
        return hourMinute(at);
    if (days == 1)
        return text(QStringLiteral("im.timeline.yesterday"), {});
    // Two to six days back. Qt counts weekdays from Monday as 1, so a Wednesday looks up
    // "app.chatsTab.weekday3".
    if (days < 7)
        return text(QStringLiteral("app.chatsTab.weekday") + QString::number(day.dayOfWeek()), {});
    const QString m = QString::number(day.month());
    const QString d = QString::number(day.day());
    // Reached only from seven days on: seen on 2 January, 30 December is three days back and still
    // shows its weekday.
    if (day.year() == now.date().year())
        return text(QStringLiteral("im.timeline.monthDay"), {{QStringLiteral("m"), m}, {QStringLiteral("d"), d}});
    return text(QStringLiteral("im.timeline.fullDate"),
                {{QStringLiteral("y"), QString::number(day.year())}, {QStringLiteral("m"), m}, {QStringLiteral("d"), d}});
}

QString noteTime(qint64 ms)
{
    return noteTime(ms, QDateTime::currentDateTime(), [](const QString& key, const TArgs& args) { return t(key, args); });
}

QString noteLogTime(qint64 ms, const QDateTime& now)
{
    if (ms < 1)
        return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, now.timeZone());
    // Compares dates for equality, so a time on a later day shows its date here, unlike in
    // noteTime.
    if (at.date() == now.date())
        return hourMinute(at);
    if (at.date().year() == now.date().year())
        return at.toString(QStringLiteral("MM-dd HH:mm"));
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString noteLogTime(qint64 ms)
{
    return noteLogTime(ms, QDateTime::currentDateTime());
}

QString notePreviewLine(const QString& preview)
{
    // The Unicode option lets \s match white space beyond ASCII too, such as the no-break space.
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return QString(preview).replace(space, QStringLiteral(" ")).trimmed();
}

} // namespace kesh::notes
