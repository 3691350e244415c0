#pragma once

#include <QLoggingCategory>

namespace kesh {

// Categories of the failures an area handles by going on without the result.
Q_DECLARE_LOGGING_CATEGORY(lcImCaught)     // "kesh.im"
Q_DECLARE_LOGGING_CATEGORY(lcUiCaught)     // "kesh.ui"
Q_DECLARE_LOGGING_CATEGORY(lcMediaCaught)  // "kesh.media"

// Logs the failure being handled, with what was being done; only inside a
// catch block. A failure that is given up on still leaves a line in the log.
void logCaught(const QLoggingCategory& category, const char* doing);

} // namespace kesh
