/*
 * Declares one QObject that holds the whole state of a group call: its phase, the ringing people,
 * the server's view, the local and remote streams and the peer connection. Collaborators come in
 * through GcallEnv at construction and through attach() later. Callers drive the call through the
 * coroutines, while views read the plain getters and read them again on changed(). The private
 * coroutines work on the same fields as the public ones, so a value read before a co_await may be
 * different after it; this is why makePC and rebuild are handed the epoch they belong to.
 */
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "src/gcalls/gcall_deps.h"
#include "src/gcalls/gcall_records.h"
#include "src/im/im_timer.h"
#include "src/util/one_shot.h"

namespace kesh::gcalls {

// The platform around the service; each part left empty takes the process's own.
struct GcallEnv {
    // Timers and nowMs should follow the same clock. A test that steps nowMs by hand but keeps
    // real timers gets intervals that no longer agree with the time stamps.
    im::TimerFactory timers;
    std::function<qint64()> nowMs;
    std::function<void(bool hold, const QString& title, bool video)> holdSending;  // Notifier::holdSending
};

// The one group call of the process: ringing, entering, the server's view,
// the local media and the one connection to the forwarding media server.
// Every change that a view shows ends with changed().
class GcallService : public QObject {
    Q_OBJECT
public:
    static constexpr int kPingEveryMs = 10000;
    static constexpr int kLevelEveryMs = 300;
    static constexpr int kLingerMs = 1500;
    // In seconds, unlike the neighbours ending in Ms; a millisecond timer needs 45 * 1000 = 45000.
    static constexpr int kRingSeconds = 45;
    static constexpr int kGraceMs = 3000;
    static constexpr int kWaitUpMs = 10000;
    static constexpr int kIceRetryMs = 30000;
    static constexpr int kPullRetryMs = 1000;
    static constexpr double kSpeakingLevel = 0.03;
    // Twice kLevelEveryMs (2 * 300 = 600), so keep the ratio in mind when changing either. It is
    // qint64 like nowMs() and the times in lastHeard_, so differences of those compare with it
    // without narrowing.
    static constexpr qint64 kSpeakingWindowMs = 600;

    static GcallService& I();
    static void setInstanceForTesting(GcallService* service);

    explicit GcallService(GcallEnv env = {}, QObject* parent = nullptr);
    ~GcallService() override;

    void attach(GcallDeps deps);
    // Null until attach() has filled deps_. The pointer leads into this object's own storage, so
    // it must not outlive the service, and callers have to test it first.
    const GcallDeps* deps() const { return deps_ ? &*deps_ : nullptr; }

    QCoro::Task<> restore();
    QCoro::Task<> onNotice(GcallEvent event);
    // Each gives a text to show, or none (also when a later entry overtook it).
    QCoro::Task<std::optional<QString>> start(QString groupID, QString media, std::optional<QString> groupFace = {},
                                              QString groupName = {});
    // Arguments of the coroutines here are taken by value on purpose: the coroutine frame then
    // owns them. A reference could dangle after the first suspension, once the caller's temporary
    // is gone.
    QCoro::Task<std::optional<QString>> join(QString callID, QString groupID, QString media,
                                             std::optional<QString> groupFace = {}, QString groupName = {});
    QCoro::Task<std::optional<QString>> accept();
    QCoro::Task<> decline();
    QCoro::Task<> leave(QString error = {});

    // Media controls (gcall_controls.cpp).
    QCoro::Task<> toggleMute();
    QCoro::Task<std::optional<QString>> toggleCamera();
    QCoro::Task<std::optional<QString>> toggleScreen();
    void setMinimized(bool minimized);
    int reconnectForMs() const;

    // What the views read.
    GcallPhase phase() const { return phase_; }
    // Ringing alone does not count as busy. entering_ covers an entry under way whatever the phase
    // says at that moment.
    bool busy() const { return phase_ == GcallPhase::joining || phase_ == GcallPhase::active || entering_; }
    QString callID() const { return callID_; }
    QString groupID() const { return groupID_; }
    QString media() const { return media_; }
    // Derived from media_ at each call, so there is no second flag to keep in step. Anything but
    // the exact text "video" counts as a call without video.
    bool video() const { return media_ == QLatin1String("video"); }
    QString inviterID() const { return inviterID_; }
    QString inviterName() const { return inviterName_; }
    QString groupName() const { return groupName_; }
    std::optional<QString> groupFace() const { return groupFace_; }
    // A reference to the live field, empty when there is no server view. Copy it before a co_await
    // or before calling anything that may replace the view.
    const std::optional<GcallView>& view() const { return view_; }
    bool rejoin() const { return rejoin_; }
    std::optional<QString> elsewhereCallID() const { return elsewhereCallID_; }
    QStringList ringPeople() const { return ringPeople_; }
    // A positive stored count wins over the list, which may name fewer people: a count of 12 with
    // 3 names gives 12, while a count of 0 with 3 names gives 3.
    int ringCount() const { return ringCount_ > 0 ? ringCount_ : int(ringPeople_.size()); }
    bool muted() const { return muted_; }
    bool cameraOn() const { return cameraOn_; }
    bool sharing() const { return sharing_; }
    bool minimized() const { return minimized_; }
    bool reconnecting() const { return reconnecting_; }
    QString errorText() const { return errorText_; }
    // Takes the error text for showing it once; no notification.
    QString takeError() { return std::exchange(errorText_, QString()); }
    int maxPeople() const { return maxPeople_; }
    int maxVideo() const { return maxVideo_; }
    QSet<QString> speakers() const { return speakers_; }
    rtc::StreamPtr micStream() const { return micStream_; }
    rtc::StreamPtr cameraStream() const { return cameraStream_; }
    rtc::StreamPtr screenStream() const { return screenStream_; }
    // Stream key ("uid/video", "uid/screen") to the stream to render.
    const QHash<QString, rtc::StreamPtr>& remoteStreams() const { return remoteStreams_; }
    rtc::PeerConnectionPtr peerConnection() const { return pc_; }
    std::optional<QString> me() const;
    FaceName whoIs(const QString& uid) const;
    QSet<QString> pulledKeys() const { return pulled_; }

signals:
    void changed();
    // A group whose call facts may have changed (its banner reloads).
    void groupEvent(const QString& groupID);

private:
    // Entry, notices and ending (gcall_service.cpp).
    QCoro::Task<std::optional<QString>> enter(QString groupID, QString media, QString groupName,
                                              std::optional<QString> groupFace,
                                              std::function<QCoro::Task<QJsonObject>(GcallApi&)> request);
    void quiet();
    void ended();
    QCoro::Task<> teardown();
    void resetFields();
    void setView(const GcallView& view);
    QCoro::Task<> lookUpName(QString uid);
    QCoro::Task<> loadRingPeers(QString groupID, QString callID);
    void remember(const std::optional<QString>& id);
    void otherDevice();
    void announce(const QString& groupID) { emit groupEvent(groupID); }
    void quit(const QString& text);
    // Calls the factory without a test, so env_.timers has to be filled before the first timer is
    // made.
    std::unique_ptr<im::Timer> makeTimer() const { return env_.timers(); }
    qint64 nowMs() const;

    // Connection, reconnection, ping and levels (gcall_controls.cpp).
    QCoro::Task<> makePC(QJsonValue iceServers, int forEpoch);
    void onState(rtc::PeerConnectionState state);
    QCoro::Task<> sendLive();
    void scheduleIce(const QJsonValue& ttl);
    QCoro::Task<> refreshIce();
    // Static, with the connection passed by value: the coroutine cannot touch the service's
    // fields, and it keeps its own hold on the connection even if pc_ is replaced meanwhile.
    static QCoro::Task<bool> relayed(rtc::PeerConnectionPtr pc);
    QCoro::Task<> reconnect(bool planned = false);
    // Three outcomes: none, false and true. Test for a value before reading the flag, since the
    // optional itself converts to true even when it holds false.
    QCoro::Task<std::optional<bool>> rebuild(int forEpoch);
    QCoro::Task<bool> waitUp();
    void completeWaiter(bool up);
    void startPing();
    QCoro::Task<> readLevels();
    QCoro::Task<> stopScreen();
    QCoro::Task<bool> sendVideo(rtc::StreamPtr stream, QString kind);
    static void stopStream(const rtc::StreamPtr& stream);
    void limit(const rtc::SenderPtr& sender, const QString& kind);
    void setReconnecting(bool on);

    // Publishing and pulling (gcall_media.cpp).
    struct PushItem {
        rtc::TrackPtr track;
        QString kind;
        rtc::StreamPtr stream;
    };
    struct PullResult {
        QSet<QString> failed;
        QSet<QString> notReady;
    };
    // Takes a function that makes the task rather than a task, because a QCoro::Task starts
    // running as soon as it is created. The function lets the work begin at a moment chosen later.
    QCoro::Task<> serial(std::function<QCoro::Task<>()> work);
    // A wait that also ends when the call's epoch changes or the service goes,
    // so no retry loop stays suspended after the call.
    QCoro::Task<> pause(int ms);
    void endPauses();
    QCoro::Task<> push(QList<PushItem> items);
    void syncPulls();
    QCoro::Task<> pullSoon(QStringList keys, int depth);
    QCoro::Task<PullResult> pull(QStringList keys);
    void onTrack(const rtc::TrackEvent& event);
    void gotTrack(const QString& key, const rtc::TrackPtr& track);

    GcallEnv env_;
    std::optional<GcallDeps> deps_;
    GcallPhase phase_ = GcallPhase::idle;
    QString callID_;
    QString groupID_;
    QString media_ = QStringLiteral("voice");
    QString inviterID_;
    QString inviterName_;
    QString groupName_;
    std::optional<QString> groupFace_;
    std::optional<GcallView> view_;
    bool rejoin_ = false;
    std::optional<QString> elsewhereCallID_;
    QStringList ringPeople_;
    int ringCount_ = 0;
    bool muted_ = false;
    bool cameraOn_ = false;
    bool sharing_ = false;
    bool minimized_ = false;
    bool reconnecting_ = false;
    QString errorText_;
    int maxPeople_ = 0;
    int maxVideo_ = 0;
    QSet<QString> speakers_;
    rtc::StreamPtr micStream_;
    rtc::StreamPtr cameraStream_;
    rtc::StreamPtr screenStream_;
    QHash<QString, rtc::StreamPtr> remoteStreams_;
    QHash<QString, FaceName> names_;
    rtc::PeerConnectionPtr pc_;
    rtc::SenderPtr cameraSender_;
    rtc::SenderPtr screenSender_;
    QHash<QString, QString> midMap_;                 // mid to stream key
    QHash<QString, QString> trackMap_;               // remote track id to stream key
    QSet<QString> pulled_;
    QHash<QString, qint64> lastHeard_;
    OneShot<bool> chain_;
    QList<OneShot<bool>> pauses_;
    // Starts at 0, whereas reconnectEpoch_ and liveGen_ start at -1, so those two match neither
    // epoch_ nor pcGen_ until they have been assigned.
    int epoch_ = 0;
    int pcGen_ = 0;
    bool entering_ = false;
    bool connected_ = false;
    bool resyncPulls_ = false;
    std::optional<OneShot<bool>> waiter_;
    int reconnectEpoch_ = -1;
    int liveGen_ = -1;
    // The timers belong to the service and are null until one is assigned, so test the pointer
    // before using it.
    std::unique_ptr<im::Timer> pingTimer_;
    std::unique_ptr<im::Timer> levelTimer_;
    std::unique_ptr<im::Timer> ringTimer_;
    std::unique_ptr<im::Timer> lingerTimer_;
    std::unique_ptr<im::Timer> graceTimer_;
    std::unique_ptr<im::Timer> iceTimer_;
    std::unique_ptr<im::Timer> giveUpTimer_;
    std::unique_ptr<im::Timer> waitTimer_;
    // A closure stored here that needs to call itself again should hold this pointer weakly. A
    // strong copy inside the function would form a cycle and keep both alive after the service
    // drops its own.
    std::shared_ptr<std::function<void()>> pingBeat_;
};

} // namespace kesh::gcalls
