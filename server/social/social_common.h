#pragma once

#include "server/core/dev_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <optional>

namespace devserver {
class ImModule;
}

namespace devserver::social {

using Status = QHttpServerResponder::StatusCode;

// The user of the request's "Authorization: Bearer <IM token>", or none.
std::optional<QString> caller(DevServer& server, const QHttpServerRequest& request);
QHttpServerResponse fail(Status status, const QString& error, QJsonObject extra = {});
inline QHttpServerResponse unauthorized() { return fail(Status::Unauthorized, "sign in first"); }
inline QHttpServerResponse badRequest(const QString& why) { return fail(Status::BadRequest, why); }

// A prepared statement with bound values, executed; check q.isActive().
QSqlQuery run(DevServer& server, const QString& sql, std::initializer_list<QVariant> binds);
bool exec(DevServer& server, const QString& sql);
// For NOT NULL columns: a null text as the empty one.
inline QString nn(const QString& s) { return s.isNull() ? QString("") : s; }

// A short identifier text: not empty, at most max characters, no control characters.
bool plainId(const QString& text, int max = 64);
// A text member or none when missing or of another type.
std::optional<QString> textMember(const QJsonObject& o, const char* key);

// Posts a custom message with the payload into the one-to-one chat of the two
// users, sent by `from`.
void postCustom(DevServer& server, const QString& from, const QString& to, const QJsonObject& payload);
void notify(DevServer& server, const QString& user, const QString& key, const QJsonObject& data = {});
ImModule* im(DevServer& server);

// Installers of the route families.
void installCircleRoutes(DevServer& server);
void installPairsRoutes(DevServer& server);
void installStreaksRoutes(DevServer& server);
void installLiveRoutes(DevServer& server);
void installMomentsRoutes(DevServer& server);

// Fields another module adds to moments (the square's notes): checked and
// kept when a moment is posted, added to every moment object sent.
struct MomentExtras {
    std::function<std::optional<QString>(const QJsonObject& body)> check; // the refusal, if any
    std::function<void(DevServer& server, const QString& id, const QJsonObject& body)> save;
    std::function<void(DevServer& server, const QString& viewer, QJsonObject& post)> decorate;
};
MomentExtras& momentExtras();
// The moment as viewer sees it; none when it is unknown or hidden from viewer.
std::optional<QJsonObject> momentFor(DevServer& server, const QString& viewer, const QString& id);

} // namespace devserver::social
