// "/biz/support/start": records which topic a user asked support about and
// has the service account answer in the user's chat, naming the topic.
#include <QJsonDocument>
#include <QSqlQuery>
#include <QUuid>

#include "server/bots/biz_route.h"
#include "server/im/im_module.h"
#include "server/me/username_routes.h"

namespace devserver {

namespace {

using namespace bizroute;

const QString kServiceAccount = QStringLiteral("vorozivuruz");
const QString kNoticeAccount = QStringLiteral("zirezuzavu");
constexpr qsizetype kMaxClient = 64;
constexpr qint64 kMaxRequestsPerUser = 200;

// Checks the topic and the user's total, stores the request, then sends the answer through the
// chat module. Each check relies on fail() not returning, since the code after it assumes that the
// check passed.
QJsonObject startSupport(DevServer& server, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString topic = text(b, "topic", 16);
    // The match is exact, so "Bug" is refused while "bug" passes.
    if (!QStringList{"suggestion", "bug", "account", "other"}.contains(topic))
        fail(Status::BadRequest, QStringLiteral("\"topic\" must be suggestion, bug, account or other"));
    const QString client = text(b, "client", kMaxClient, QString());
    QSqlQuery count(server.db());
    count.prepare("SELECT count(*) FROM me_support WHERE user_id = ?");
    count.addBindValue(me);
    if (!count.exec() || !count.next())
        fail(Status::InternalServerError, QStringLiteral("database"));
    // The count has no time window: with 199 rows stored one more request is accepted, and from
    // 200 on each further one is refused.
    if (count.value(0).toLongLong() >= kMaxRequestsPerUser)
        fail(Status::TooManyRequests, QStringLiteral("too many support requests"));
    QSqlQuery q(server.db());
    q.prepare("INSERT INTO me_support (user_id, topic, client, at) VALUES (?, ?, ?, ?)");
    // The values must keep the order of the columns in the statement, since they are bound by
    // position.
    for (const QVariant& v : {QVariant(me), QVariant(topic), QVariant(client), QVariant(server.nowMs())})
        q.addBindValue(v);
    if (!q.exec())
        fail(Status::InternalServerError, QStringLiteral("database"));
    ImModule* im = ImModule::of(server);
    if (!im)
        fail(Status::ServiceUnavailable, QStringLiteral("the chat is not running"));
    const QString answer = QStringLiteral("Hello! Support here about your request (%1). Tell us more and we will answer in this chat.").arg(topic);
    // The id is fresh for each answer because the message store refuses a clientMsgID it already
    // holds. The text goes in twice, as JSON text in "content" and as an object in "textElem".
    const QJsonObject message{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                              {"contentType", 101},
                              {"sessionType", 1},
                              {"recvID", me},
                              {"content", compact({{"content", answer}})},
                              {"textElem", QJsonObject{{"content", answer}}}};
    im->deliver(message, kServiceAccount);
    return {{"ok", true}};
}

} // namespace

void installMeModule(DevServer& server)
{
    static constexpr const char* kSchema[] = {
        "CREATE TABLE IF NOT EXISTS me_support (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL,"
        " topic TEXT NOT NULL, client TEXT NOT NULL, at INTEGER NOT NULL)",
    };
    // Without the table nothing below is set up, and that includes the username routes.
    if (!server.execAll(kSchema, QStringLiteral("me")))
        return;
    // The service account answers support chats; the notice account sends notices.
    for (const auto& [id, name] : {std::pair{kServiceAccount, QStringLiteral("Kesh Support")},
                                   std::pair{kNoticeAccount, QStringLiteral("Kesh Notices")}})
        if (!server.user(id) && !server.createUser(id, name))
            server.log("me: cannot make the account " + id);
    // The route handler keeps this pointer after the function returns, so the server must outlive
    // its routes.
    DevServer* s = &server;
    server.http().route("/biz/support/start", QHttpServerRequest::Method::Post, [s](const QHttpServerRequest& r) {
        return handle(*s, r, [s, &r](const QString& me) { return startSupport(*s, me, r); });
    });
    installUsernameRoutes(server);
}

} // namespace devserver
