/*
 * Turns the state of the call service into what the call screen shows: the status text, whether
 * the peer's video and the preview are visible, and the row of buttons. The functions keep no
 * state and change nothing in the service, so a caller asks again after a change or, for the
 * running time, with a later clock. callStatus relies on callTimer while the call is active.
 */
#include "src/ui/calls/call_view_model.h"

#include "src/calls/call_service.h"
#include "src/i18n/i18n.h"
#include "src/im/msg/call_records.h"

namespace kesh::ui::calls {

using kesh::calls::CallPhase;
using kesh::calls::CallState;

QString callTimer(const CallState& state, qint64 nowMs)
{
    if (state.connectedAt < 1)
        return {};
    // Integer division drops the unfinished second: connected at 1000 and asked at 66500, the
    // 65500 ms between give 65 seconds.
    return im::msg::callDuration((nowMs - state.connectedAt) / 1000);
}

QString callStatus(const CallState& s, qint64 nowMs)
{
    switch (s.phase) {
    case CallPhase::idle: return {};
    case CallPhase::outgoing: return t(QStringLiteral("call.state.calling"));
    case CallPhase::incoming:
        return t(s.video() ? QStringLiteral("call.state.incomingVideo") : QStringLiteral("call.state.incomingVoice"));
    case CallPhase::connecting: return t(QStringLiteral("call.state.connecting"));
    case CallPhase::active: return callTimer(s, nowMs);
    // Declined and missed have a text of their own just when mine is set; without it they fall
    // through to the general ended text, as does an unknown reason.
    case CallPhase::ended:
        if (s.reason == QLatin1String("taken"))
            return t(QStringLiteral("call.state.taken"));
        if (s.reason == QLatin1String("busy"))
            return t(QStringLiteral("call.err.busy"));
        if (s.reason == QLatin1String("declined") && s.mine)
            return t(QStringLiteral("call.record.declinedMe"));
        if (s.reason == QLatin1String("missed") && s.mine)
            return t(QStringLiteral("call.record.missedMe"));
        return t(QStringLiteral("call.state.ended"));
    }
    return {};
}

bool showsPeerVideo(const kesh::calls::CallService& service)
{
    const CallState& s = service.state();
    return s.video() && (s.phase == CallPhase::connecting || s.phase == CallPhase::active) && service.remoteStream() &&
           !service.peerCameraOff();
}

bool showsPreview(const kesh::calls::CallService& service)
{
    // The phase is not tested, so the preview can show during an outgoing call too. The stream is
    // checked for null before its tracks are read, and one without a video track gives no preview.
    return service.state().video() && service.localStream() && !service.cameraOff() &&
           !service.localStream()->getVideoTracks().isEmpty();
}

QList<CallButtonFace> callButtons(const kesh::calls::CallService& service)
{
    const CallState& s = service.state();
    auto key = [](const char* k) { return t(QString::fromLatin1(k)); };
    if (s.phase == CallPhase::incoming)
        return {{CallAction::decline, QStringLiteral("callDecline"), key("call.action.decline"), QStringLiteral("hangup"), ButtonFill::red},
                {CallAction::accept, QStringLiteral("callAccept"), key("call.action.accept"), QStringLiteral("handset"), ButtonFill::green}};
    // Idle and ended calls get an empty list.
    if (s.phase != CallPhase::outgoing && s.phase != CallPhase::connecting && s.phase != CallPhase::active)
        return {};
    QList<CallButtonFace> out;
    auto onOff = [](bool on) { return on ? ButtonFill::on : ButtonFill::off; };
    // Mute and camera are filled as on when the microphone or camera is off; speaker is filled as
    // on when the speaker is on.
    out << CallButtonFace{CallAction::mute, QStringLiteral("callMute"), key("call.action.mute"),
                          service.muted() ? QStringLiteral("micOff") : QStringLiteral("mic"), onOff(service.muted())};
    // Camera and speaker share the second place: a voice call gets mute, speaker, hangup, and a
    // video call mute, camera, hangup, flip, toVoice.
    if (s.video())
        out << CallButtonFace{CallAction::camera, QStringLiteral("callCamera"), key("call.action.camera"),
                              service.cameraOff() ? QStringLiteral("cameraOff") : QStringLiteral("camera"),
                              onOff(service.cameraOff())};
    else
        out << CallButtonFace{CallAction::speaker, QStringLiteral("callSpeaker"), key("call.action.speaker"),
                              QStringLiteral("speaker"), onOff(service.speakerOn())};
    out << CallButtonFace{CallAction::hangup, QStringLiteral("callHangup"),
                          s.phase == CallPhase::outgoing ? key("call.action.cancel") : key("call.action.hangup"),
                          QStringLiteral("hangup"), ButtonFill::red};
    if (s.video()) {
        out << CallButtonFace{CallAction::flip, QStringLiteral("callFlip"), key("call.action.flip"), QStringLiteral("flip"),
                              ButtonFill::plain};
        out << CallButtonFace{CallAction::toVoice, QStringLiteral("callToVoice"), key("call.action.toVoice"),
                              QStringLiteral("phone"), ButtonFill::plain};
    }
    return out;
}

} // namespace kesh::ui::calls
