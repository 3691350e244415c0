// The reducer as one table: every phase against every action.
#include <gtest/gtest.h>

#include <map>

#include "src/calls/call_state.h"

namespace kesh::calls {
namespace {

// The three phase loops below run over this array, so a phase added to the enum but not here would
// go untested without any failure.
constexpr CallPhase kPhases[] = {CallPhase::idle,       CallPhase::outgoing, CallPhase::incoming,
                                 CallPhase::connecting, CallPhase::active,   CallPhase::ended};

// A call "c1" with the peer "p" in the given phase.
StatePtr inPhase(CallPhase phase)
{
    // Idle hands back the object of initialCallState() itself, not an equal copy, which lets the
    // idle cases compare by pointer too.
    if (phase == CallPhase::idle)
        return initialCallState();
    CallState s;
    s.phase = phase;
    s.callID = QStringLiteral("c1");
    s.peer = QStringLiteral("p");
    s.kind = QStringLiteral("video");
    // Only an incoming call was placed by the peer, so the ended state stands for a call this side
    // placed and found busy.
    s.mine = phase != CallPhase::incoming;
    // "busy" differs from the "taken" and "declined" that the actions bring, so a replaced first
    // ending would show in the value.
    s.reason = phase == CallPhase::ended ? QStringLiteral("busy") : QString();
    // 500 differs on purpose from the 900 carried by Connected: a reducer that overwrote the time
    // of an active call would give 900 and fail the comparison.
    s.connectedAt = phase == CallPhase::active ? 500 : 0;
    return std::make_shared<const CallState>(s);
}

// The actions about call "c1" (and the two that begin calls), by name.
std::vector<std::pair<const char*, CallAction>> actions()
{
    // "c1" is the call inPhase() builds, so these actions match it. Dial and Ring bring "c9" and
    // "q" instead, which tells a fresh call from the leftovers of the old one.
    const QString c = QStringLiteral("c1");
    return {
        {"Dial", DialA{QStringLiteral("c9"), QStringLiteral("q"), QStringLiteral("voice")}},
        {"Ring", RingA{QStringLiteral("c9"), QStringLiteral("q"), QStringLiteral("video")}},
        {"Accept", AcceptA{c}},
        {"Accepted", AcceptedA{c}},
        {"Connected", ConnectedA{c, 900}},
        {"Reconnecting", ReconnectingA{c}},
        {"ToVoice", ToVoiceA{c}},
        {"Taken", TakenA{c}},
        {"Ended", EndedA{c, QStringLiteral("declined")}},
    };
}

// Six phases against nine actions make 54 pairs. Dial and Ring account for 12 and are judged by
// rule; of the other 42, the 14 rows of the table change the state and 28 must not.
TEST(ReduceCall, EveryPhaseAgainstEveryAction)
{
    // What applies; every other pair gives the very same state object back.
    const std::map<std::pair<std::string, CallPhase>, CallState::Changes> applies = {
        {{"Accept", CallPhase::incoming}, {.phase = CallPhase::connecting}},
        {{"Accepted", CallPhase::outgoing}, {.phase = CallPhase::connecting}},
        {{"Connected", CallPhase::connecting}, {.phase = CallPhase::active, .reconnecting = false, .connectedAt = 900}},
        {{"Connected", CallPhase::active}, {.reconnecting = false}},
        {{"Reconnecting", CallPhase::active}, {.reconnecting = true}},
        {{"ToVoice", CallPhase::outgoing}, {.kind = QStringLiteral("voice")}},
        {{"ToVoice", CallPhase::incoming}, {.kind = QStringLiteral("voice")}},
        {{"ToVoice", CallPhase::connecting}, {.kind = QStringLiteral("voice")}},
        {{"ToVoice", CallPhase::active}, {.kind = QStringLiteral("voice")}},
        {{"Taken", CallPhase::incoming}, {.phase = CallPhase::ended, .reason = QStringLiteral("taken")}},
        {{"Ended", CallPhase::outgoing}, {.phase = CallPhase::ended, .reason = QStringLiteral("declined")}},
        {{"Ended", CallPhase::incoming}, {.phase = CallPhase::ended, .reason = QStringLiteral("declined")}},
        {{"Ended", CallPhase::connecting}, {.phase = CallPhase::ended, .reason = QStringLiteral("declined")}},
        {{"Ended", CallPhase::active}, {.phase = CallPhase::ended, .reason = QStringLiteral("declined")}},
    };
    for (const CallPhase phase : kPhases) {
        // Held for the whole inner loop, because the checks compare the returned pointer with this
        // one.
        const StatePtr state = inPhase(phase);
        for (const auto& [name, action] : actions()) {
            SCOPED_TRACE(std::string(name) + " in " + phaseText(phase).toStdString());
            const StatePtr next = reduceCall(state, action);
            const std::string n(name);
            if (n == "Dial" || n == "Ring") {
                // An ended call counts as rest: a new one may begin from it without a Reset in
                // between.
                const bool atRest = phase == CallPhase::idle || phase == CallPhase::ended;
                if (!atRest) {
                    EXPECT_EQ(next, state);
                    continue;
                }
                // A fresh call: nothing of the one before survives.
                CallState fresh;
                // Only five fields are set and the others keep their defaults, so the reason
                // "busy" of an ended state would fail the comparison if it were carried over.
                fresh.phase = n == "Dial" ? CallPhase::outgoing : CallPhase::incoming;
                fresh.callID = QStringLiteral("c9");
                fresh.peer = QStringLiteral("q");
                fresh.kind = n == "Dial" ? QStringLiteral("voice") : QStringLiteral("video");
                fresh.mine = n == "Dial";
                EXPECT_EQ(*next, fresh);
                continue;
            }
            const auto hit = applies.find({n, phase});
            if (hit == applies.end()) {
                // This compares pointers, not values: an equal copy would fail. The reducer has to
                // return its argument when an action does not apply.
                EXPECT_EQ(next, state);
                continue;
            }
            // A new object is expected even where no value changes: Connected in the active phase
            // sets reconnecting to false, which it already is here.
            EXPECT_NE(next, state);
            // The expectation is the old state plus the row's changes, so each field the row
            // leaves out must survive. ToVoice in the active phase, for one, has to keep
            // connectedAt at 500.
            EXPECT_EQ(*next, state->copy(hit->second));
        }
    }
}

TEST(ReduceCall, ActionsOfAnotherCallOrWithoutACallChangeNothing)
{
    // Dial, Ring and Reset are absent because the first two bring a call of their own and Reset
    // names none.
    const std::vector<CallAction> other = {
        AcceptA{"c2"}, AcceptedA{"c2"}, ConnectedA{"c2", 5}, ReconnectingA{"c2"},
        ToVoiceA{"c2"}, TakenA{"c2"},   EndedA{"c2", "done"},
    };
    for (const CallPhase phase : kPhases) {
        const StatePtr state = inPhase(phase);
        for (const CallAction& action : other)
            EXPECT_EQ(reduceCall(state, action), state) << phaseText(phase).toStdString();
    }
    // The initial state has no call: an action naming the empty call is ignored too.
    for (const CallAction& action : {CallAction(EndedA{"", "done"}), CallAction(AcceptA{""}), CallAction(ConnectedA{"", 1})})
        EXPECT_EQ(reduceCall(initialCallState(), action), initialCallState());
}

TEST(ReduceCall, ResetGivesTheInitialStateFromAnyPhase)
{
    for (const CallPhase phase : kPhases) {
        const StatePtr reset = reduceCall(inPhase(phase), ResetA{});
        // Reset has to land on the one shared initial object, so this also requires
        // initialCallState() to return the same pointer on each call. Its value is checked after
        // the loop.
        EXPECT_EQ(reset, initialCallState());
    }
    EXPECT_EQ(*initialCallState(), CallState{});
    EXPECT_TRUE(initialCallState()->mine);
    EXPECT_EQ(initialCallState()->kind, QStringLiteral("voice"));
}

TEST(ReduceCall, AReconnectionKeepsTheFirstConnectionTimeAndTheFirstEndingStays)
{
    StatePtr s = reduceCall(initialCallState(), DialA{"c1", "p", "video"});
    s = reduceCall(s, AcceptedA{"c1"});
    s = reduceCall(s, ReconnectingA{"c1"});  // before the first connection: nothing
    EXPECT_FALSE(s->reconnecting);
    s = reduceCall(s, ConnectedA{"c1", 100});
    s = reduceCall(s, ReconnectingA{"c1"});
    EXPECT_TRUE(s->reconnecting);
    // The later time 200 must not replace 100; only the reconnecting flag is cleared.
    s = reduceCall(s, ConnectedA{"c1", 200});
    EXPECT_FALSE(s->reconnecting);
    EXPECT_EQ(s->connectedAt, 100);
    // The call is put back into reconnecting before it ends, since the phase table ends calls only
    // with the flag already false and could not show that ending clears it.
    s = reduceCall(s, ReconnectingA{"c1"});
    s = reduceCall(s, EndedA{"c1", "done"});
    EXPECT_EQ(s->phase, CallPhase::ended);
    EXPECT_FALSE(s->reconnecting);
    // A second ending gives the same object back, so "failed" never replaces "done".
    EXPECT_EQ(reduceCall(s, EndedA{"c1", "failed"}), s);
    EXPECT_EQ(s->reason, QStringLiteral("done"));
    EXPECT_EQ(phaseText(CallPhase::connecting), QStringLiteral("CallPhase.connecting"));
}

} // namespace
} // namespace kesh::calls
