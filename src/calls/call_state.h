#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <variant>

// The one-to-one call as one immutable record, changed only by reduceCall.
namespace kesh::calls {

// In this order: the overlay's status compares phases.
enum class CallPhase { idle, outgoing, incoming, connecting, active, ended };

// "CallPhase." and the value's name.
QString phaseText(CallPhase phase);

struct CallState {
    CallPhase phase = CallPhase::idle;
    QString callID;
    QString peer;
    QString kind = QStringLiteral("voice");
    QString reason;
    bool mine = true;
    bool reconnecting = false;
    qint64 connectedAt = 0;

    bool video() const { return kind == QLatin1String("video"); }

    struct Changes {
        std::optional<CallPhase> phase;
        std::optional<QString> kind;
        std::optional<QString> reason;
        std::optional<bool> reconnecting;
        std::optional<qint64> connectedAt;
    };
    // The given values changed; the call's identity, peer and direction kept.
    CallState copy(const Changes& changes) const;

    friend bool operator==(const CallState&, const CallState&) = default;
};

using StatePtr = std::shared_ptr<const CallState>;

// The initial state: one shared object.
StatePtr initialCallState();

struct ResetA {};
struct DialA {
    QString callID, peer, kind;
};
struct RingA {
    QString callID, peer, kind;
};
struct AcceptA {
    QString callID;
};
struct AcceptedA {
    QString callID;
};
struct ConnectedA {
    QString callID;
    qint64 at = 0;
};
struct ReconnectingA {
    QString callID;
};
struct ToVoiceA {
    QString callID;
};
struct TakenA {
    QString callID;
};
struct EndedA {
    QString callID;
    QString reason;
};

using CallAction =
    std::variant<ResetA, DialA, RingA, AcceptA, AcceptedA, ConnectedA, ReconnectingA, ToVoiceA, TakenA, EndedA>;

// The next state; the very same object when the action does not apply.
StatePtr reduceCall(const StatePtr& state, const CallAction& action);

} // namespace kesh::calls
