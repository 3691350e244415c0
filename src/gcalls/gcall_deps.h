#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "src/gcalls/gcall_api.h"
#include "src/rtc/engine.h"

namespace kesh {
class Preferences;
}
namespace kesh::api {
class BizApi;
}

namespace kesh::gcalls {

// The identifier of the group call this device is in: "gcall.mine" in the
// preferences (one key for the device, not per account).
class GcallPrefsMine {
public:
    static inline const QString kKey = QStringLiteral("gcall.mine");
    explicit GcallPrefsMine(Preferences* prefs = nullptr) : prefs_(prefs) {}
    std::optional<QString> read() const;
    // Stores the id, or removes the key for none.
    void write(const std::optional<QString>& id) const;

private:
    Preferences& store() const;
    Preferences* prefs_;
};

// The media capture and connections of a group call.
struct GcallRtc {
    rtc::Engine* engine = nullptr;  // none: rtc::Engine::I()
    // A stream of the first screen without audio; none: the engine's.
    std::function<QCoro::Task<rtc::StreamPtr>()> screen;

    rtc::Engine& rtc() const { return engine ? *engine : rtc::Engine::I(); }
};

using FaceName = std::pair<std::optional<QString>, QString>;

// What the group-call service needs of the rest of the system.
struct GcallDeps {
    std::shared_ptr<GcallApi> api;
    std::function<std::optional<QString>()> me;
    std::function<QCoro::Task<FaceName>(QString uid)> userOf;
    std::function<QCoro::Task<FaceName>(QString groupID)> groupOf;
    std::function<QCoro::Task<>(QString from)> alert;
    std::function<QCoro::Task<>()> stopAlert;
    std::function<bool()> inOtherCall;
    GcallRtc rtc;
    GcallPrefsMine prefs;
    std::function<int()> lostSeconds;
};

// The lookups behind the record; none of them fails.
QCoro::Task<FaceName> gcallGroupOf(QString groupID);
QCoro::Task<FaceName> gcallUserOf(QString uid);
QCoro::Task<> gcallAlert(QString from);
QCoro::Task<> gcallStopAlert();
int gcallLostSeconds();

// The record for the signed-in user; also makes one-to-one calls see the
// user as busy while the group-call service is in a call or entering one.
GcallDeps gcallDepsFor(std::function<api::BizApi&()> biz, std::function<std::optional<QString>()> me,
                       std::function<QString()> device);

} // namespace kesh::gcalls
