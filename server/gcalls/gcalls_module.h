#pragma once

#include "server/core/dev_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace devserver {

// The media side of group calls: one connection per participant to the
// forwarding server. Each call answers or throws GcallMediaError.
class GcallMedia {
public:
    virtual ~GcallMedia() = default;
    // The participant's offer with its published tracks ({"mid", "kind"});
    // gives the answer.
    virtual QString push(const QString& callID, const QString& uid, qint64 joinedAt, const QString& offer,
                         const QJsonArray& tracks) = 0;
    // The requested tracks ({"uid", "kind"}): {"tracks": [{"uid", "kind", "mid", "error"}], "sdp": offer}.
    virtual QJsonObject pull(const QString& callID, const QString& uid, const QJsonArray& tracks) = 0;
    virtual void renegotiate(const QString& callID, const QString& uid, const QString& answer) = 0;
    // The participant left or joined anew: its connection and tracks go.
    virtual void drop(const QString& callID, const QString& uid) = 0;
    // Where the operations run, in the order asked: a pool of one thread
    // keeps slow ones off the server's loop; none runs them on the loop.
    virtual QThreadPool* worker() { return nullptr; }
};

struct GcallMediaError {
    QString code;
    QString message;
};

// "/biz/gcalls": group calls of group members. One call per group and one
// call per user (one-to-one calls included); every change reaches the
// members as "kesh.gcall" notices addressed with "for"; the end leaves the
// record {"gcall": {...}} in the group chat in the starter's name.
class GcallsModule : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPeople = 8;
    static constexpr int kMaxVideo = 8;
    static constexpr int kRingSeconds = 45;
    static constexpr int kIceTTL = 3600;
    static constexpr qint64 kSilentMs = 30000;
    static constexpr int kStartsPerMinute = 10;
    static constexpr qsizetype kMaxSdpBytes = 64 * 1024;

    explicit GcallsModule(DevServer& server);
    static GcallsModule* of(DevServer& server);

    void setMedia(std::shared_ptr<GcallMedia> media) { media_ = std::move(media); }
    GcallMedia* media() const { return media_.get(); }
    std::shared_ptr<GcallMedia> mediaRef() const { return media_; }
    QJsonArray iceServers() const;
    int iceTTL() const { return iceTTL_; }
    void setIceTTL(int secs) { iceTTL_ = secs; }

    // Test knobs: the next request of the endpoint ("start", "join", "state",
    // "push", "pull", "ice", "leave", ...) is refused with the status, the
    // code and the extra members (only the user's request, when one is named);
    // a call ends at once.
    void refuseNext(const QString& endpoint, int status, const QString& code, QJsonObject extra = {},
                    const QString& user = {});
    void forceEnd(const QString& callID);

    // Drops the participants silent for kSilentMs and ends empty calls.
    void sweep();

    // Refusals armed by refuseNext, taken by the endpoint.
    std::optional<std::pair<int, QJsonObject>> takeRefusal(const QString& endpoint, const QString& user);

private:
    DevServer& server_;
    std::shared_ptr<GcallMedia> media_;
    int iceTTL_ = kIceTTL;
    struct Refusal {
        int status;
        QJsonObject body;
        QString user;
    };
    QHash<QString, Refusal> refusals_;
};

void installGcallsModule(DevServer& server);

} // namespace devserver
