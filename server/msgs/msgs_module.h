#pragma once

#include "server/bots/biz_route.h"
#include "server/core/dev_server.h"
#include "server/im/im_module.h"

#include <QHttpServerRequest>
#include <QJsonObject>
#include <QObject>
#include <QSqlQuery>

#include <functional>
#include <initializer_list>
#include <optional>

namespace devserver {

// A refusal whose body carries more than the error text (such as a limit).
struct DetailedRefusal {
    QHttpServerResponder::StatusCode status;
    QJsonObject body;
};

// Routes about messages under "/biz": shared checks of callers, conversations
// and messages over the IM side's store.
class MsgsModule : public QObject {
    Q_OBJECT
public:
    MsgsModule(DevServer& server, ImModule& im);
    static MsgsModule* of(DevServer& server);

    DevServer& server() { return server_; }
    ImModule& im() { return im_; }
    QSqlQuery run(const QString& sql, std::initializer_list<QVariant> binds) const { return im_.store().run(sql, binds); }

    // Registers path for method; the handler runs for a signed-in caller and
    // its refusals become error envelopes.
    using Handler = std::function<QJsonObject(const QString& me, const QHttpServerRequest& request)>;
    void route(const QString& path, QHttpServerRequest::Method method, Handler handler);
    using ArgHandler = std::function<QJsonObject(const QString& me, const QString& arg, const QHttpServerRequest& request)>;
    void route(const QString& path, QHttpServerRequest::Method method, ArgHandler handler);

    // A well-formed conversation id the caller belongs to: 400 for a malformed
    // one, 403 when the caller is not in it.
    QString memberConversation(const QString& conversationId, const QString& me) const;
    // Members of a conversation (both users of a one-to-one chat, even before
    // its first message).
    QStringList members(const QString& conversationId) const;
    // The caller's role in a group conversation; 0 for one-to-one chats.
    int roleIn(const QString& conversationId, const QString& me) const;
    // A stored message the caller can still see (not deleted for the caller).
    std::optional<QJsonObject> visibleMessage(const QString& conversationId, qint64 seq, const QString& me) const;
    std::optional<QJsonObject> visibleMessage(const QString& conversationId, const QString& clientMsgId,
                                              const QString& me) const;
    // A business notice {"key","data"} to the devices of every member.
    void noticeMembers(const QString& conversationId, const QString& key, const QJsonObject& data);

    // Translation answers "busy" while set (for tests of clients' retries).
    void setTranslateBusy(bool busy) { translateBusy_ = busy; }
    bool translateBusy() const { return translateBusy_; }

    // Whether the database has FTS5 with trigrams (else searches use LIKE).
    void setFullText(bool available) { fullText_ = available; }
    bool fullText() const { return fullText_; }

private:
    DevServer& server_;
    ImModule& im_;
    bool translateBusy_ = false;
    bool fullText_ = false;
};

// The text a reader of a message sees: its text, quote or mention text, or the
// caption of a picture, video or file; empty for other kinds.
QString messageText(const QJsonObject& message);
// The message's extension JSON as an object (empty when missing or malformed).
QJsonObject messageEx(const QJsonObject& message);
// Whether a message was revoked (its body replaced by the revoke notice).
bool isRevoked(const QJsonObject& message);

// Brings the search index up to the stored messages.
void syncSearchIndex(MsgsModule& msgs);
// Searches find an edited message by its new text.
void indexEditedText(MsgsModule& msgs, const QString& conversationId, qint64 seq, const QString& text);

void installMsgsModule(DevServer& server);
void installSearchRoutes(MsgsModule& msgs);
void installEditRoutes(MsgsModule& msgs);
void installPinRoutes(MsgsModule& msgs);
void installScheduledRoutes(MsgsModule& msgs);
void installTranslateRoutes(MsgsModule& msgs);
void installUserRoutes(MsgsModule& msgs);

} // namespace devserver
