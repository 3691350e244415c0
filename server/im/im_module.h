#pragma once

#include "server/core/dev_server.h"
#include "server/im/im_push.h"
#include "server/im/im_store.h"

#include <QJsonObject>
#include <QObject>

#include <functional>

namespace devserver {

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

    // Stores a message (server fields set here; the sender is senderId) and
    // pushes it to every member of its conversation. Returns the stored copy.
    QJsonObject deliver(QJsonObject message, const QString& senderId);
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
