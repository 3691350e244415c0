#pragma once

#include "server/core/dev_server.h"
#include "server/im/im_push.h"
#include "server/im/im_store.h"

#include <QJsonObject>
#include <QObject>

#include <functional>

namespace devserver {

class SendBatch;

// The IM side: "/im-api" (JSON POSTs with the IM token in the "token" header,
// replies {"errCode","errMsg","data"}), the push socket "/im-ws" and media.
class ImModule : public QObject {
    Q_OBJECT
public:
    // What a handler sees: the caller (from the token) and the request body.
    struct Call {
        ImModule& im;
        QString userId;
        QJsonObject req;
    };
    using Handler = std::function<QJsonValue(Call&)>;

    explicit ImModule(DevServer& server);
    static ImModule* of(DevServer& server);

    DevServer& server() { return server_; }
    ImStore& store() { return store_; }
    ImPush& push() { return *push_; }

    // Registers POST "/im-api/<name>".
    void api(const QString& name, Handler handler);

    // A message stored (or, online-only, not stored) and not yet pushed.
    struct Staged {
        QJsonObject message;
        QStringList members; // who gets the push
    };
    // Stores a message (server fields set here; the sender is senderId) and
    // pushes it to every member of its conversation. Returns the stored copy.
    QJsonObject deliver(QJsonObject message, const QString& senderId);
    // deliver in two steps: storing, then (once the store is committed) pushing.
    Staged stage(QJsonObject message, const QString& senderId);
    void publish(const Staged& staged);
    // Registers POST "/im-api/<name>" for sends: its requests are stored in
    // batches, one commit for the sends that arrive together, and answered
    // after their commit (see SendBatch).
    void batchedApi(const QString& name, std::function<Staged(Call&)> stage);
    // The answer to one send: an error code (0 for success), its text and the stored message.
    using SendReply = std::function<void(int code, const QString& message, const QJsonValue& data)>;
    // Queues a send of the batched route (request: its body); answered once its batch is committed.
    void queueSend(const QString& userId, const QJsonObject& request, SendReply reply);
    // Stores every send waiting for its batch, commits and answers them.
    void flushSends();
    // Members of a conversation id ("si_…" or "sg_…").
    QStringList membersOf(const QString& conversationId) const;
    // A listener event for the user's cores: {"code": code, "data": data}.
    void pushEvent(const QString& userId, int code, const QJsonValue& data);
    // {"userID","status","platformIDs"}: status 1 while any connection is up.
    QJsonObject userStatus(const QString& userId) const;
    // A business notice {"key","data"} for the user's custom business listener.
    void pushBusinessNotice(const QString& userId, const QString& key, const QJsonValue& data);

signals:
    // A message was stored and pushed (online-only ones included).
    void delivered(const QJsonObject& message);
    // A business notice was pushed to the user's connections.
    void businessNotice(const QString& userId, const QString& key, const QJsonValue& data);

private:
    DevServer& server_;
    ImStore store_;
    ImPush* push_;
    SendBatch* sends_ = nullptr;
};

// Installed by the generated module list.
void installImModule(DevServer& server);

// Families of routes.
void installMessageRoutes(ImModule& im);
void installUserRoutes(ImModule& im);
void installFriendRoutes(ImModule& im);
void installGroupRoutes(ImModule& im);
void installMediaRoutes(ImModule& im);

// Bounds of what a request may name: one id, and one list of ids or seqs.
constexpr qsizetype maxIdLength = 128;
constexpr int maxListSize = 1000;

// Readers for request bodies: a missing or wrongly typed member is an ImError(Args).
QString reqText(const QJsonObject& req, const char* key, bool required = true);
qint64 reqInt(const QJsonObject& req, const char* key, qint64 fallback = 0);
// A list of ids, each at most maxIdLength long.
QStringList reqIds(const QJsonObject& req, const char* key, int max = maxListSize);

} // namespace devserver
