/*
 * Computes the next immutable snapshot of a call from the current one and an action. reduceCall
 * first handles the actions that need no matching call (reset, dial, ring), then drops those that
 * name another call or reach an ended one, and lets a visitor decide the rest by phase. New
 * snapshots come from fresh for a new call and from CallState::copy for the same call. When an
 * action does not apply, the incoming pointer itself goes back to the caller.
 */
#include "src/calls/call_state.h"

namespace kesh::calls {

namespace {

// Merges the lambdas' call operators into one overload set for std::visit. An exact parameter type
// beats const auto&, so the generic lambda only gets actions without a lambda of their own.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

bool running(CallPhase p)
{
    return p == CallPhase::outgoing || p == CallPhase::incoming || p == CallPhase::connecting || p == CallPhase::active;
}

bool resting(CallPhase p) { return p == CallPhase::idle || p == CallPhase::ended; }

StatePtr fresh(CallPhase phase, const QString& callID, const QString& peer, const QString& kind, bool mine)
{
    CallState s;
    s.phase = phase;
    s.callID = callID;
    s.peer = peer;
    s.kind = kind;
    s.mine = mine;
    return std::make_shared<const CallState>(std::move(s));
}

// ResetA has no callID, hence its own branch. The generic lambda reads a.callID, so a new action
// without that member will not compile here.
QString callOf(const CallAction& action)
{
    return std::visit(Overloaded{[](const ResetA&) { return QString(); }, [](const auto& a) { return a.callID; }},
                      action);
}

} // namespace

QString phaseText(CallPhase phase)
{
    // Indexed by the enum's numeric value, so the names must stay in the order of CallPhase.
    static const char* const names[] = {"idle", "outgoing", "incoming", "connecting", "active", "ended"};
    return QStringLiteral("CallPhase.") + QLatin1String(names[int(phase)]);
}

CallState CallState::copy(const Changes& c) const
{
    CallState s = *this;
    // An unset optional keeps the old value, while a set one overwrites even with false or an
    // empty string.
    if (c.phase)
        s.phase = *c.phase;
    if (c.kind)
        s.kind = *c.kind;
    if (c.reason)
        s.reason = *c.reason;
    if (c.reconnecting)
        s.reconnecting = *c.reconnecting;
    if (c.connectedAt)
        s.connectedAt = *c.connectedAt;
    return s;
}

StatePtr initialCallState()
{
    static const StatePtr initial = std::make_shared<const CallState>();
    return initial;
}

StatePtr reduceCall(const StatePtr& state, const CallAction& action)
{
    if (std::holds_alternative<ResetA>(action))
        return initialCallState();
    if (const auto* dial = std::get_if<DialA>(&action))
        return resting(state->phase) ? fresh(CallPhase::outgoing, dial->callID, dial->peer, dial->kind, true) : state;
    if (const auto* ring = std::get_if<RingA>(&action))
        return resting(state->phase) ? fresh(CallPhase::incoming, ring->callID, ring->peer, ring->kind, false) : state;
    // Late events stop here. Ended is final for these actions, so a second EndedA cannot replace
    // the first reason.
    if (state->callID.isEmpty() || callOf(action) != state->callID || state->phase == CallPhase::ended)
        return state;

    const CallPhase p = state->phase;
    auto next = [&state](const CallState::Changes& c) { return std::make_shared<const CallState>(state->copy(c)); };
    return std::visit(
        Overloaded{
            [&](const EndedA& a) {
                return running(p) ? next({.phase = CallPhase::ended, .reason = a.reason, .reconnecting = false}) : state;
            },
            [&](const TakenA&) {
                return p == CallPhase::incoming ? next({.phase = CallPhase::ended, .reason = QStringLiteral("taken")})
                                                : state;
            },
            [&](const ToVoiceA&) { return running(p) ? next({.kind = QStringLiteral("voice")}) : state; },
            [&](const ReconnectingA&) { return p == CallPhase::active ? next({.reconnecting = true}) : state; },
            [&](const ConnectedA& a) {
                // connectedAt is written only on the step from connecting to active; a later
                // ConnectedA just clears reconnecting, so the start time survives a reconnection.
                if (p == CallPhase::connecting)
                    return next({.phase = CallPhase::active, .reconnecting = false, .connectedAt = a.at});
                if (p == CallPhase::active)
                    return next({.reconnecting = false});
                return state;
            },
            [&](const AcceptedA&) { return p == CallPhase::outgoing ? next({.phase = CallPhase::connecting}) : state; },
            [&](const AcceptA&) { return p == CallPhase::incoming ? next({.phase = CallPhase::connecting}) : state; },
            [&](const auto&) { return state; },
        },
        action);
}

} // namespace kesh::calls
