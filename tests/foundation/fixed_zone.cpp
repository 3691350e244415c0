#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Time rules are tested in one fixed zone with daylight-saving changes
// (2024-03-31 has 23 hours, 2024-10-27 has 25).
namespace {
[[maybe_unused]] const bool kZoneSet = [] {
    qputenv("TZ", QByteArray("Europe/Berlin"));
    tzset();
    return true;
}();
} // namespace
