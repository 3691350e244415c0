#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

#include "src/util/observable.h"

namespace kesh::im {

// At most one screenshot notice per conversation every three seconds.
class ShotThrottle {
public:
    static constexpr qint64 kGapMs = 3000;
    explicit ShotThrottle(std::function<qint64()> clock = {});
    bool allow(const QString& conversationID);

private:
    std::function<qint64()> clock_;
    QHash<QString, qint64> last_;
};

// The views showing burn or view-once content while visible. Nothing on this
// platform keeps the screen from capture; a platform layer may watch the set.
class SecureScreen {
public:
    static void hold(const QObject* holder, bool on);
    static bool held();

private:
    static std::vector<QPointer<const QObject>>& holders();
};

// Screenshots reported to the chat page (the print-screen key).
class ScreenshotWatch {
public:
    struct Taken {
        friend bool operator==(const Taken&, const Taken&) = default;
    };
    static Broadcast<Taken>& taken();
};

} // namespace kesh::im
