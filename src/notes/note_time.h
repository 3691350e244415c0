#pragma once

#include <QDateTime>
#include <QString>

#include "src/util/util_text.h"

namespace kesh::notes {

// The label of a note by the time of its last change, in now's zone: "HH:mm"
// today (or later), yesterday, the weekday within six days, else the month
// and day (with the year when it is another one). Days are calendar days, so
// a daylight-saving change does not move a time to another day.
QString noteTime(qint64 ms, const QDateTime& now, const UtilTextLookup& text);
QString noteTime(qint64 ms);

// The label of an event: "HH:mm" today, "MM-dd HH:mm" this year, else
// "yyyy-MM-dd HH:mm".
QString noteLogTime(qint64 ms, const QDateTime& now);
QString noteLogTime(qint64 ms);

// A note's preview on one line: runs of white space become one space, trimmed.
QString notePreviewLine(const QString& preview);

} // namespace kesh::notes
