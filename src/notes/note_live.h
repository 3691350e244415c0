#pragma once

#include "src/im/im_timer.h"
#include "src/im/notes/live_event.h"
#include "src/notes/live_transport.h"
#include "src/notes/ot_client.h"
#include "src/util/observable.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One open note kept live: the event stream, the user's changes posted as
// operations through the transform client, presence, the other sessions and
// their carets, reconnects with back-off and resends after a reconnect.
namespace kesh::notes {

enum class LiveStatus { connecting, live, gone };

// 1 s, 2 s, 5 s, then 10 s.
int reconnectDelay(int attempt);

class NoteLive : public QObject {
    Q_OBJECT
public:
    static constexpr int kPresenceThrottleMs = 200;
    static constexpr int kHeartbeatMs = 30000;

    struct Callbacks {
        // Replaces the whole document; first only for the session's first.
        std::function<void(const delta::Delta& doc, bool first)> onDoc;
        // hello, meta, comment, bye and the other sessions' presence.
        std::function<void(const LiveEvent& event)> onEvent;
        // A remote change, already rebased over local pending work.
        std::function<void(const delta::Delta& change, const LiveOp& op)> onRemote;
        // A full reload dropped local changes the server had not taken.
        std::function<void()> onReloaded;
    };

    NoteLive(QString cid, QString noteId, Callbacks callbacks, std::unique_ptr<LiveTransport> transport,
             im::TimerFactory timers = im::qtTimers(), QObject* parent = nullptr);
    ~NoteLive() override;

    const QString& noteId() const { return noteId_; }
    const QString& cid() const { return cid_; }
    const OtClient& ot() const { return ot_; }
    bool connected() const { return status.value() == LiveStatus::live; }

    void start();
    void local(const delta::Delta& change);
    void select(std::optional<api::NoteSel> sel);
    void reload();
    void pause();
    void resume();
    void dispose();

    Observable<LiveStatus> status{LiveStatus::connecting};
    Observable<QMap<QString, LiveUser>> users;

private:
    void connectNow();
    QCoro::Task<> fetchVersionThenOpen(quint64 gen);
    void open(qint64 since);
    void onData(const QString& text);
    void onHello(const LiveHello& hello, const LiveEvent& event);
    void onOp(const LiveOp& op);
    void onPresence(const LivePresence& presence, const LiveEvent& event);
    void post(const delta::Delta& change);
    QCoro::Task<> postNow(delta::Delta change);
    void resendIfDue();
    void sendPresence(bool force);
    void armHeartbeat();
    void shiftUsers(const delta::Delta& change);
    void dropped();
    void onError(std::exception_ptr error);
    void gone();
    void reconnectNow(bool full);

    QString cid_;
    QString noteId_;
    Callbacks cb_;
    std::unique_ptr<LiveTransport> transport_;
    OtClient ot_;
    std::unique_ptr<LiveSubscription> subscription_;
    std::unique_ptr<im::Timer> reconnectTimer_;
    std::unique_ptr<im::Timer> selectTimer_;
    std::unique_ptr<im::Timer> presenceTimer_;
    int attempts_ = 0;
    qint64 resendAtRev_ = 0;
    quint64 generation_ = 0;
    bool started_ = false;
    bool hadHello_ = false;
    bool wantFull_ = false;
    bool resendPending_ = false;
    int postsInFlight_ = 0;
    bool disposed_ = false;
    bool paused_ = false;
    std::optional<api::NoteSel> sel_;
    bool presenceDue_ = false;
};

} // namespace kesh::notes
