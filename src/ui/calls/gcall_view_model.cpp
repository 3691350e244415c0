/*
 * Turns the state of a GcallService into the values the group-call overlay draws: the grid's
 * shape, the texts, the stream keys, the people and the buttons. The functions keep no state and
 * only read the service, so a result describes the moment of the call and has to be asked for
 * again once the service changes. The current time comes in as nowMs, so that status and elapsed
 * time depend on nothing but the arguments.
 */
#include "src/ui/calls/gcall_view_model.h"

#include "src/gcalls/gcall_service.h"
#include "src/i18n/i18n.h"
#include "src/im/msg/call_records.h"

namespace kesh::ui::calls {

using kesh::gcalls::GcallPhase;
using kesh::gcalls::GcallService;

GcallLayout gcallLayout(int count, bool screenShared)
{
    count = qMax(1, count);
    // A shared screen wins over the count: the tiles then form one scrolling column with a row for
    // each.
    if (screenShared)
        return {1, count, true, true, true};
    if (count == 1)
        return {1, 1, false, false, false};
    if (count == 2)
        return {2, 1, false, false, false};
    if (count <= 4)
        return {2, 2, false, false, false};
    // Rounds up to rows of four: 5 tiles give 2 rows, 16 give 4, and 17 give 5, the first count
    // that scrolls.
    const int rows = (count + 3) / 4;
    return {4, rows, rows > 4, false, false};
}

QString gcallHeadline(const GcallService& service)
{
    if (service.rejoin())
        return t(QStringLiteral("gcall.rejoin"));
    // An inviter without a name is shown by id, so the headline does not end up with an empty
    // name.
    const QString name = service.inviterName().isEmpty() ? service.inviterID() : service.inviterName();
    return service.video() ? t(QStringLiteral("gcall.incoming.video"), {{QStringLiteral("name"), name}})
                           : t(QStringLiteral("gcall.incoming.voice"), {{QStringLiteral("name"), name}});
}

QString gcallElapsed(const GcallService& service, qint64 nowMs)
{
    const qint64 createdAt = service.view() ? service.view()->createdAt : 0;
    if (createdAt < 1)
        return {};
    // Whole seconds, the rest cut off: 65900 ms after the start passes 65.
    return im::msg::callDuration((nowMs - createdAt) / 1000);
}

QString gcallStatus(const GcallService& service, qint64 nowMs)
{
    if (service.phase() == GcallPhase::ended)
        return t(QStringLiteral("gcall.ended"));
    if (service.phase() == GcallPhase::joining)
        return t(QStringLiteral("gcall.connecting"));
    // Parts that are missing are left out together with their separator; without a view the status
    // is an empty string.
    QStringList parts;
    const QString elapsed = gcallElapsed(service, nowMs);
    if (!elapsed.isEmpty())
        parts << elapsed;
    const int people = service.view() ? service.view()->people() : 0;
    if (people > 0)
        parts << t(QStringLiteral("gcall.people"), {{QStringLiteral("n"), QString::number(people)}});
    return parts.join(QStringLiteral(" · "));
}

QStringList gcallStreamKeys(const GcallService& service)
{
    QStringList keys;
    if (service.cameraOn() && service.cameraStream())
        keys << QStringLiteral("me/video");
    if (service.sharing() && service.screenStream())
        keys << QStringLiteral("me/screen");
    QStringList remote = service.remoteStreams().keys();
    // Sorted so that the order follows from the keys alone and not from the container that holds
    // the streams.
    remote.sort();
    return keys + remote;
}

QStringList gcallPeople(const GcallService& service)
{
    if (!service.view())
        return {};
    const QString me = service.me().value_or(QString());
    QStringList people;
    if (!me.isEmpty() && service.view()->peer(me))
        people << me;
    for (const kesh::gcalls::GcallPeer& p : service.view()->participants)
        if (p.uid != me)
            people << p.uid;
    return people;
}

QList<CallButtonFace> gcallIncomingButtons(const GcallService& service)
{
    // Rejoining changes the two labels only; actions, object names and fills stay, so whoever
    // handles the buttons sees the same decline and accept.
    const bool rejoin = service.rejoin();
    return {{CallAction::decline, QStringLiteral("gcall-decline"),
             t(rejoin ? QStringLiteral("gcall.action.hangup") : QStringLiteral("gcall.action.decline")),
             QStringLiteral("hangup"), ButtonFill::red},
            {CallAction::accept, QStringLiteral("gcall-accept"),
             t(rejoin ? QStringLiteral("gcall.banner.join") : QStringLiteral("gcall.action.accept")),
             service.video() ? QStringLiteral("camera") : QStringLiteral("handset"), ButtonFill::green}};
}

QList<CallButtonFace> gcallControls(const GcallService& service)
{
    if (service.phase() == GcallPhase::ended)
        return {};
    // A lit button means the named state holds: mute is lit while muted, the camera while it is
    // on. The microphone and camera icons show the current state, while the screen button's icon
    // and label show what a tap will do.
    auto lit = [](bool on) { return on ? ButtonFill::on : ButtonFill::off; };
    const bool sharing = service.sharing();
    return {{CallAction::mute, QStringLiteral("gcall-mute"), t(QStringLiteral("gcall.action.mute")),
             service.muted() ? QStringLiteral("micOff") : QStringLiteral("mic"), lit(service.muted())},
            {CallAction::camera, QStringLiteral("gcall-camera"), t(QStringLiteral("gcall.action.camera")),
             service.cameraOn() ? QStringLiteral("camera") : QStringLiteral("cameraOff"), lit(service.cameraOn())},
            {CallAction::screen, QStringLiteral("gcall-share"),
             t(sharing ? QStringLiteral("gcall.action.stopScreen") : QStringLiteral("gcall.action.screen")),
             sharing ? QStringLiteral("screenStop") : QStringLiteral("screen"), lit(sharing)},
            {CallAction::hangup, QStringLiteral("gcall-hangup"), t(QStringLiteral("gcall.action.hangup")),
             QStringLiteral("hangup"), ButtonFill::red}};
}

} // namespace kesh::ui::calls
