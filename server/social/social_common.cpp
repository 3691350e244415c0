/*
 * Shared helpers for the social routes: refusal replies, SQL that logs its errors, checks on
 * incoming text, and messages sent through the IM module. The two senders do nothing when the
 * server has no IM module.
 */
#include "server/social/social_common.h"

#include "server/im/im_module.h"

#include <QJsonDocument>
#include <QSqlError>

namespace devserver::social {

std::optional<QString> caller(DevServer& server, const QHttpServerRequest& request)
{
    return server.bearerUser(request);
}

// The error text is inserted last, so it replaces an "error" member already in extra.
QHttpServerResponse fail(Status status, const QString& error, QJsonObject extra)
{
    extra.insert("error", error);
    return QHttpServerResponse(extra, status);
}

QSqlQuery run(DevServer& server, const QString& sql, std::initializer_list<QVariant> binds)
{
    QSqlQuery q(server.db());
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    // A failed query is logged and still returned; next() on it gives false, so a caller that only
    // loops sees no rows.
    if (!q.exec())
        server.log("social: " + q.lastError().text());
    return q;
}

bool exec(DevServer& server, const QString& sql)
{
    QSqlQuery q(server.db());
    if (q.exec(sql))
        return true;
    server.log("social schema: " + q.lastError().text());
    return false;
}

bool plainId(const QString& text, int max)
{
    if (text.isEmpty() || text.size() > max)
        return false;
    // Only control characters such as tab or newline are refused; spaces and letters of any script
    // pass.
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<QString> textMember(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

ImModule* im(DevServer& server) { return ImModule::of(server); }

void postCustom(DevServer& server, const QString& from, const QString& to, const QJsonObject& payload)
{
    ImModule* m = im(server);
    if (!m)
        return;
    const QString data = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    // The payload travels as JSON text inside the message. Streak counting skips contentType 110,
    // so these posts add no day.
    QJsonObject message{{"sessionType", 1},
                        {"recvID", to},
                        {"contentType", 110},
                        {"customElem", QJsonObject{{"data", data}, {"extension", ""}, {"description", ""}}}};
    m->deliver(message, from);
}

void notify(DevServer& server, const QString& user, const QString& key, const QJsonObject& data)
{
    if (ImModule* m = im(server))
        m->pushBusinessNotice(user, key, data);
}

} // namespace devserver::social
