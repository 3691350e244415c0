#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "src/calls/call_api.h"
#include "src/calls/call_event.h"
#include "src/calls/call_state.h"
#include "src/im/im_timer.h"
#include "src/rtc/engine.h"

namespace kesh {
class Preferences;
}

namespace kesh::calls {

class Ringer;
class RingtonePrefs;

// What the service gets at each sign-in.
struct CallDeps {
    std::shared_ptr<CallApi> api;
    std::function<std::optional<QString>()> me;  // the signed-in user; none when nobody is
    std::function<QString()> device;             // this device's identifier
    std::function<QCoro::Task<QString>(QString userID)> nameOf;  // callPeerName
};

// The platform around the service; each part left empty takes the process's own.
struct CallEnv {
    rtc::Engine* rtc = nullptr;               // rtc::Engine::I()
    im::TimerFactory timers;                  // timers on the event loop
    std::function<qint64()> nowMs;            // the system clock
    Preferences* prefs = nullptr;             // Preferences::I()
    Ringer* ringer = nullptr;                 // Ringer::I()
    std::function<int()> lostSeconds;         // the remote configuration's "callLostSeconds"
    std::function<void(bool hold, bool video)> foreground;  // keeps the application in front during a call
};

// The one-to-one call of the signed-in user: one state changed only through
// reduceCall, the server's call endpoints and "kesh.call" notices, the ringer
// and one peer connection. Every change a view shows ends with changed().
class CallService : public QObject {
    Q_OBJECT
public:
    static constexpr int kWatchEveryMs = 10000;
    static constexpr int kPingEveryMs = 10000;
    static constexpr int kCloseDelayMs = 1500;
    static inline const QString kMineKey = QStringLiteral("kesh.call.mine");

    static CallService& I();
    static void setInstanceForTesting(CallService* service);
    // True while a group call is being entered, joined or is active; the group-call side installs it.
    static inline std::function<bool()> busyElsewhere = [] { return false; };

    explicit CallService(CallEnv env = {}, QObject* parent = nullptr);
    ~CallService() override;

    void setDeps(CallDeps deps);
    bool hasDeps() const { return deps_.has_value(); }

    const CallState& state() const { return *state_; }
    StatePtr statePtr() const { return state_; }
    QString peerName() const { return peerName_; }
    QString error() const { return error_; }
    // Takes the error text for showing it once; no notification.
    QString takeError() { return std::exchange(error_, QString()); }
    rtc::StreamPtr localStream() const { return localStream_; }
    rtc::StreamPtr remoteStream() const { return remoteStream_; }
    bool muted() const { return muted_; }
    bool cameraOff() const { return cameraOff_; }
    bool peerMuted() const { return peerMuted_; }
    bool peerCameraOff() const { return peerCameraOff_; }
    bool speakerOn() const { return speakerOn_; }
    bool minimized() const { return minimized_; }
    bool inCall() const;
    rtc::PeerConnectionPtr peerConnection() const { return pc_; }
    // The remote configuration's "callLostSeconds", in milliseconds.
    int lostAfterMs() const;

    // The process's ringtone choice; retired choices are dropped on first use.
    QCoro::Task<RingtonePrefs*> prefs();

    // Places a call; an error text to show, or none.
    QCoro::Task<std::optional<QString>> start(QString peer, QString kind);
    QCoro::Task<std::optional<QString>> accept();
    QCoro::Task<> decline();
    QCoro::Task<> hangup();
    QCoro::Task<> onNotice(CallEvent event);
    // At sign-in: picks up a call the server still holds.
    QCoro::Task<> restore();
    void setMinimized(bool minimized);

    void toggleMute();
    void toggleCamera();
    void toggleSpeaker();
    void flipCamera();
    void toVoice();

signals:
    void changed();

private:
    // Call flow (call_service.cpp).
    void apply(const CallAction& action);
    void remember();
    void ended(const QString& callID, const QString& reason);
    void scheduleClose();
    QCoro::Task<> teardown();
    QCoro::Task<> resetLocal();
    void foreground(bool on);
    void alert(const QString& fromUserID);
    void stopAlerting();
    void watchRinging();
    QCoro::Task<> watchTick(QString callID);
    void startPing();
    QCoro::Task<> pingBeat(QString callID);
    QCoro::Task<> takenElsewhere(QString callID);
    bool wasMine(const QString& callID, const QString& device) const;
    QString errText(const std::exception& e) const;
    std::unique_ptr<im::Timer> makeTimer() const;
    qint64 nowMs() const;

    // Media and peer connection (call_media.cpp).
    QCoro::Task<rtc::StreamPtr> media(bool video);
    QCoro::Task<> makePC();
    QCoro::Task<> offer(bool restart = false);
    QCoro::Task<> onSignal(CallEvent event);
    void send(const QString& type, const QString& data);
    void control(const QString& op, bool on);
    QCoro::Task<> flushIce();
    void dropVideo();
    void giveUp();
    void onConnectionState(rtc::PeerConnectionState state);
    void startGiveUp(int ms);

    CallEnv env_;
    std::optional<CallDeps> deps_;
    StatePtr state_;
    QString peerName_;
    QString error_;
    rtc::StreamPtr localStream_;
    rtc::StreamPtr remoteStream_;
    bool muted_ = false;
    bool cameraOff_ = false;
    bool peerMuted_ = false;
    bool peerCameraOff_ = false;
    bool speakerOn_ = false;
    bool minimized_ = false;
    QJsonObject serverConfig_;
    bool hasServerConfig_ = false;
    rtc::PeerConnectionPtr pc_;
    QList<CallEvent> pendingSignals_;
    QList<rtc::IceCandidate> pendingIce_;
    bool remoteSet_ = false;
    std::unique_ptr<im::Timer> pingTimer_;
    std::unique_ptr<im::Timer> giveUpTimer_;
    std::unique_ptr<im::Timer> closeTimer_;
    std::unique_ptr<im::Timer> ringWatch_;
    // Signal requests leave one after the other, in the order they were made.
    std::shared_ptr<struct SendChain> sendChain_;
    QString rememberedID_;
    bool starting_ = false;
    std::unique_ptr<RingtonePrefs> ringtonePrefs_;
    QPointer<Preferences> ringtoneStore_; // the store ringtonePrefs_ reads
};

} // namespace kesh::calls
