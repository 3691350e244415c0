// "/biz/streaks": from the one-to-one history, the consecutive days (UTC) on
// which both users wrote, running out at the end of the day after the last one.
#include "server/im/im_module.h"
#include "server/social/social_common.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace devserver::social {

namespace {

constexpr int kMaxConversations = 500;

QDate dayOf(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).date(); }

QJsonArray streaksOf(DevServer& server, const QString& user)
{
    QJsonArray out;
    ImModule* m = im(server);
    if (!m)
        return out;
    const QDate today = dayOf(server.nowMs());
    QSqlQuery convs = run(server,
                          "SELECT conversation_id FROM im_user_conv WHERE user_id = ? AND conversation_id LIKE 'si\\_%' "
                          "ESCAPE '\\' LIMIT ?",
                          {user, kMaxConversations});
    while (convs.next()) {
        const QString conv = convs.value(0).toString();
        QString peer;
        for (const QString& member : m->membersOf(conv)) {
            if (member != user)
                peer = member;
        }
        if (peer.isEmpty())
            continue;
        QSet<QDate> mine;
        QSet<QDate> theirs;
        QSqlQuery q = run(server, "SELECT send_id, send_time, body FROM im_messages WHERE conversation_id = ?", {conv});
        while (q.next()) {
            // Tips the server posts for pair and live-location steps are no writing.
            const QJsonObject body = QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object();
            if (body.value("contentType").toInt() == 110)
                continue;
            const QDate d = dayOf(q.value(1).toLongLong());
            (q.value(0).toString() == user ? mine : theirs).insert(d);
        }
        // The streak ends today or yesterday and runs back while both wrote.
        QDate last = today;
        if (!(mine.contains(last) && theirs.contains(last)))
            last = today.addDays(-1);
        qint64 count = 0;
        for (QDate d = last; mine.contains(d) && theirs.contains(d); d = d.addDays(-1))
            ++count;
        if (count < 1)
            continue;
        const qint64 expires = QDateTime(last.addDays(2), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        out.append(QJsonObject{{"peer", peer}, {"count", count}, {"expires", expires}});
    }
    return out;
}

} // namespace

void installStreaksRoutes(DevServer& server)
{
    server.http().route("/biz/streaks", QHttpServerRequest::Method::Get, [&server](const QHttpServerRequest& r) {
        const auto user = caller(server, r);
        if (!user)
            return unauthorized();
        return DevServer::jsonReply({{"streaks", streaksOf(server, *user)}});
    });
}

} // namespace devserver::social
