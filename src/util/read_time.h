#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kesh {

// The read-at line of a read list; empty for none or 0. now defaults to the
// current local time.
QString readTimeLabel(std::optional<qint64> ms, const QDateTime& now = QDateTime::currentDateTime());

} // namespace kesh
