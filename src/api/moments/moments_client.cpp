/*
 * Sends the moments requests through BizApi and shapes the replies. Each method builds its path
 * first, with ids passed through encPath and paging through pageQuery, then awaits the request and
 * reads the reply. Single posts and pages go through replyObject and stay JSON objects, while
 * inbox and tags go through listMember into typed lists. Badge and settings are read straight into
 * records, and the two delete calls and the inbox read mark return the reply untouched.
 */
#include "src/api/moments/moments_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

#include <QJsonArray>

namespace kesh::api {

namespace {
// The id goes through encPath so that it stays one path segment. Like, comment and delete paths
// are built on this result.
QString momentPath(const QString& momentID)
{
    return QStringLiteral("/moments/") + encPath(momentID);
}

// The named list of an object reply: [] for an empty reply or a missing key.
QJsonArray listMember(const QJsonValue& reply, const QString& key)
{
    // Three cases are told apart: a missing or null key gives an empty list, an array is returned,
    // and another type throws. So {"notes": null} reads as no notes, but {"notes": "x"} raises
    // ReplyShapeError naming the key.
    const QJsonValue v = replyObjectOrEmpty(reply).value(key);
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        throw ReplyShapeError(200, QStringLiteral("\"%1\" is not a list").arg(key));
    return v.toArray();
}
} // namespace

MomentsClient BizApi::moments() const
{
    // The client receives a copy of this BizApi, so it does not refer back to the object it was
    // made from.
    return MomentsClient(*this);
}

QCoro::Task<QJsonObject> MomentsClient::momentsFeed(QString before)
{
    const QString path = QStringLiteral("/moments/feed") + pageQuery(20, before);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> MomentsClient::momentsOf(QString userID, QString before, int limit)
{
    const QString path = QStringLiteral("/moments/user/") + encPath(userID) + pageQuery(limit, before);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> MomentsClient::moment(QString momentID)
{
    const QString path = momentPath(momentID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> MomentsClient::postMoment(QJsonObject post)
{
    const QString path = QStringLiteral("/moments");
    // The request takes the body by pointer. The named local lives in the coroutine frame, so it
    // stays valid while the request is suspended.
    const QJsonValue payload = post;
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> MomentsClient::postMomentOrdered(QByteArray encodedBody)
{
    // The bytes are already encoded and go out without passing through QJsonObject, which would
    // sort the members by key.
    const QJsonValue reply = co_await biz_.reqEncoded("POST", QStringLiteral("/moments"), std::move(encodedBody));
    co_return replyObject(reply);
}

QCoro::Task<QJsonValue> MomentsClient::deleteMoment(QString momentID)
{
    const QString path = momentPath(momentID);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QJsonObject> MomentsClient::likeMoment(QString momentID, bool on)
{
    const QString path = momentPath(momentID) + QStringLiteral("/like");
    const QJsonValue payload = QJsonObject{{"on", on}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> MomentsClient::commentMoment(QString momentID, QString text, QString replyTo)
{
    const QString path = momentPath(momentID) + QStringLiteral("/comments");
    QJsonObject body{{"text", text}};
    // The key is left out when nobody is answered, so a plain comment sends only {"text": ...}.
    if (!replyTo.isEmpty())
        body.insert("replyTo", replyTo);
    const QJsonValue payload = body;
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QJsonValue> MomentsClient::deleteMomentComment(QString momentID, QString commentID)
{
    const QString path = momentPath(momentID) + QStringLiteral("/comments/") + encPath(commentID);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QList<MomentNote>> MomentsClient::momentsInbox(QString before, int limit)
{
    const QString path = QStringLiteral("/moments/inbox") + pageQuery(limit, before);
    const QJsonValue reply = co_await biz_.req("GET", path);
    // The list check runs before any entry is read, so a wrong "notes" type fails the call instead
    // of looking like an empty inbox.
    co_return json::listOf<MomentNote>(listMember(reply, QStringLiteral("notes")));
}

QCoro::Task<QJsonValue> MomentsClient::readMomentsInbox()
{
    const QString path = QStringLiteral("/moments/inbox/read");
    co_return co_await biz_.req("POST", path);
}

QCoro::Task<MomentBadge> MomentsClient::momentsBadge()
{
    const QString path = QStringLiteral("/moments/badge");
    const QJsonValue reply = co_await biz_.req("GET", path);
    // toObject() turns a reply that is not an object into an empty one, so such a reply gives a
    // badge without latest author or time instead of an error.
    co_return MomentBadge::fromJson(reply.toObject());
}

QCoro::Task<QList<MomentTag>> MomentsClient::momentTags()
{
    const QString path = QStringLiteral("/moments/tags");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return json::listOf<MomentTag>(listMember(reply, QStringLiteral("tags")));
}

QCoro::Task<QList<MomentTag>> MomentsClient::saveMomentTags(QList<MomentTag> tags)
{
    const QString path = QStringLiteral("/moments/tags");
    QJsonArray list;
    // The request carries the full list given by the caller, in its order. An empty list is sent
    // as {"tags": []}.
    for (const MomentTag& tag : tags)
        list.append(tag.toJson());
    const QJsonValue payload = QJsonObject{{"tags", list}};
    const QJsonValue reply = co_await biz_.req("PUT", path, true, &payload);
    // The result is read from the reply, not from the argument, so callers should go on with the
    // returned tags.
    co_return json::listOf<MomentTag>(listMember(reply, QStringLiteral("tags")));
}

QCoro::Task<MomentSettings> MomentsClient::momentSettings()
{
    const QString path = QStringLiteral("/moments/settings");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return MomentSettings::fromJson(reply.toObject());
}

QCoro::Task<MomentSettings> MomentsClient::saveMomentSettings(MomentSettings settings)
{
    const QString path = QStringLiteral("/moments/settings");
    const QJsonValue payload = settings.toJson();
    const QJsonValue reply = co_await biz_.req("PUT", path, true, &payload);
    // As with the tags, the returned settings come from the reply and may differ from those passed
    // in.
    co_return MomentSettings::fromJson(reply.toObject());
}

} // namespace kesh::api
