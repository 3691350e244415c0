#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace kesh::home {

using TextLookup = std::function<QString(const QString& key)>;

// The short time label of the chat list, in now's time zone: the time today,
// a weekday within a week, else month/day, else year/month/day.
QString listTime(qint64 ms, const QDateTime& now, const TextLookup& text);

} // namespace kesh::home
