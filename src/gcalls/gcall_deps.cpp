/*
 * Connects the group-call service to the rest of the client. gcallDepsFor fills one record of
 * callbacks with the lookups and alert functions defined here, so the service reaches contacts,
 * the ringer and the configuration through that record. The group and user lookups turn request
 * failures into fallbacks after logging them. Building the record also sets a static hook on the
 * one-to-one call service, so each kind of call can ask whether the other is active.
 */
#include "src/gcalls/gcall_deps.h"

#include "openim/client/im_manager.h"
#include "src/api/app_config.h"
#include "src/calls/call_peer_name.h"
#include "src/calls/call_service.h"
#include "src/calls/ringer.h"
#include "src/calls/ringtones.h"
#include "src/gcalls/gcall_service.h"
#include "src/im/im.h"
#include "src/platform/preferences.h"
#include "src/util/caught.h"

namespace kesh::gcalls {

namespace {

// An empty URL counts as no picture, so callers have one case to test.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

} // namespace

Preferences& GcallPrefsMine::store() const { return prefs_ ? *prefs_ : Preferences::I(); }

std::optional<QString> GcallPrefsMine::read() const
{
    // Preferences that cannot be read look the same as no stored call; write has no such guard and
    // lets its errors through.
    try {
        return store().getString(kKey);
    } catch (const PreferencesError&) {
        return std::nullopt;
    }
}

void GcallPrefsMine::write(const std::optional<QString>& id) const
{
    if (id)
        store().setString(kKey, *id);
    else
        store().remove(kKey);
}

QCoro::Task<FaceName> gcallGroupOf(QString groupID)
{
    try {
        const QList<openim::GroupInfo> groups = co_await im::Im::I().sdk().groupManager().getGroupsInfo(QStringList(groupID));
        for (const openim::GroupInfo& g : groups) {
            // The reply is matched by identifier, not position; with no match or a failed request,
            // the identifier itself serves as the name.
            if (g.groupID.value_or(QString()) != groupID)
                continue;
            const QString name = g.groupName.value_or(QString());
            co_return FaceName{nonEmpty(g.faceURL), name.isEmpty() ? groupID : name};
        }
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
    co_return FaceName{std::nullopt, groupID};
}

QCoro::Task<FaceName> gcallUserOf(QString uid)
{
    const QString name = co_await calls::callPeerName(uid);
    // The name is already settled here, so a failed profile request costs only the picture.
    std::optional<QString> face;
    try {
        const QList<openim::UserInfo> users = co_await im::Im::I().sdk().userManager().getUsersInfo(QStringList(uid));
        for (const openim::UserInfo& u : users)
            if (u.userID.value_or(QString()) == uid)
                face = nonEmpty(u.faceURL);
    } catch (const std::exception&) {
        logCaught(lcImCaught(), "a group-call step");
    }
    co_return FaceName{face, name};
}

QCoro::Task<> gcallAlert(QString from)
{
    calls::RingtonePrefs* prefs = co_await calls::CallService::I().prefs();
    co_await calls::Ringer::I().play(prefs->toneFor(from));
}

QCoro::Task<> gcallStopAlert() { co_await calls::Ringer::I().stop(); }

int gcallLostSeconds() { return api::AppConfig::I().c().callLostSeconds; }

GcallDeps gcallDepsFor(std::function<api::BizApi&()> biz, std::function<std::optional<QString>()> me,
                       std::function<QString()> device)
{
    // This takes effect as soon as a record is built, whatever becomes of the record. It is the
    // reverse of inOtherCall below.
    calls::CallService::busyElsewhere = [] { return GcallService::I().busy(); };
    // rtc and prefs keep their defaults, which resolve to the shared engine and the shared
    // preferences.
    GcallDeps deps;
    deps.api = bizGcallApi(std::move(biz), std::move(device));
    deps.me = std::move(me);
    deps.userOf = &gcallUserOf;
    deps.groupOf = &gcallGroupOf;
    deps.alert = &gcallAlert;
    deps.stopAlert = &gcallStopAlert;
    deps.inOtherCall = [] { return calls::CallService::I().inCall(); };
    deps.lostSeconds = &gcallLostSeconds;
    return deps;
}

} // namespace kesh::gcalls
