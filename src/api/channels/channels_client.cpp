/*
 * Maps channel operations to HTTP requests and their replies to records. A method builds its path,
 * mostly through channelPath, adds a JSON body where needed, awaits biz_.req and hands the reply
 * to a fromJson or listFrom reader, or returns it raw when there is nothing to read. Payloads are
 * passed by pointer to a local, which the coroutine frame keeps alive until the request is done.
 * Exceptions pass through to the caller, except for the 404 that channelByName turns into an empty
 * result. No method stores anything between calls, so paging offsets and the last seen comment
 * belong to the caller.
 */
#include "src/api/channels/channels_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/api/messages/message_records.h"
#include "src/util/json_strict.h"

#include <QJsonArray>

namespace kesh::api {

namespace {
// Accepts both forms of an invite result: the array ["a", "b"] and the number 2 each give 2. A
// missing field or another type gives 0.
qint64 countOf(const QJsonValue& v)
{
    if (v.isArray())
        return v.toArray().size();
    if (v.isDouble())
        return shapeChecked([&v] { return json::strictWhole(v); });
    return 0;
}
} // namespace

ChannelsClient BizApi::channels() const
{
    return ChannelsClient(*this);
}

// Encodes the ID here, so callers append only their suffix and must not encode the ID a second
// time. They join it with + outside the arg template, which keeps percent escapes in the ID from
// being read as placeholders.
QString ChannelsClient::channelPath(const QString& channelID)
{
    return QStringLiteral("/channels/") + encPath(channelID);
}

QCoro::Task<ChannelInfo> ChannelsClient::channelInfo(QString channelID)
{
    const QString path = channelPath(channelID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return ChannelInfo::fromJson(replyObject(reply));
}

// Sends only the settings that have a value: comments = false goes out as {"comments": false},
// while nullopt leaves the key out. An empty username still counts as a value and is sent. The
// first four settings share one type, so a swapped pair compiles without complaint; mind the
// order.
QCoro::Task<QJsonValue> ChannelsClient::updateChannel(QString channelID, std::optional<bool> commentFold, std::optional<bool> comments,
                                              std::optional<bool> isPublic, std::optional<bool> sign,
                                              std::optional<QString> username)
{
    const QString path = channelPath(channelID);
    QJsonObject body;
    if (isPublic)
        body.insert("public", *isPublic);
    if (sign)
        body.insert("sign", *sign);
    if (comments)
        body.insert("comments", *comments);
    if (commentFold)
        body.insert("commentFold", *commentFold);
    if (username)
        body.insert("username", *username);
    const QJsonValue payload = body;
    co_return co_await biz_.req("PUT", path, true, &payload);
}

// Four of the five arguments are strings, with the picture first and the name third, so a wrong
// order is not caught by the compiler. The result is the ID of the new channel in text form.
QCoro::Task<QString> ChannelsClient::createChannel(QString faceURL, QString intro, QString name, bool isPublic, QString username)
{
    const QString path = QStringLiteral("/channels");
    const QJsonValue payload = QJsonObject{{"name", name}, {"faceURL", faceURL}, {"intro", intro}, {"username", username}, {"public", isPublic}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return json::textForm(replyObject(reply).value("id"));
}

QCoro::Task<QJsonValue> ChannelsClient::dissolveChannel(QString channelID)
{
    const QString path = channelPath(channelID) + QStringLiteral("/dissolve");
    const QJsonValue payload = QJsonObject{};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QList<ChannelCard>> ChannelsClient::publicChannels(QString q, qint64 offset)
{
    // One arg call with both values fills the template in a single pass. Chained calls could take
    // an escape such as %20 in the encoded search text for a placeholder.
    const QString path = QStringLiteral("/channels/public?q=%1&offset=%2").arg(encQuery(q), QString::number(offset));
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return ChannelCard::listFrom(reply);
}

// Gives nullopt when the server answers 404 for the name, so an unknown name is an ordinary result
// and not an error.
QCoro::Task<std::optional<ChannelCard>> ChannelsClient::channelByName(QString name)
{
    const QString path = QStringLiteral("/channel-names/") + encPath(name);
    try {
        const QJsonValue reply = co_await biz_.req("GET", path);
        co_return ChannelCard::fromJson(replyObject(reply));
    } catch (const BizException& e) {
        // A ReplyShapeError is also a BizException, so it is singled out and rethrown whatever its
        // status; a malformed reply must not pass for an unknown name.
        if (e.status() != 404 || dynamic_cast<const ReplyShapeError*>(&e))
            throw;
    }
    co_return std::nullopt;
}

// Reads the reply as a message page but returns only its messages; the rest of the page is
// dropped.
QCoro::Task<QList<QJsonObject>> ChannelsClient::channelPreview(QString name)
{
    const QString path = QStringLiteral("/channel-names/%1/preview").arg(encPath(name));
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return MsgPage::fromJson(reply).messages;
}

QCoro::Task<QJsonValue> ChannelsClient::subscribeChannel(QString channelID)
{
    const QString path = channelPath(channelID) + QStringLiteral("/subscribe");
    co_return co_await biz_.req("POST", path);
}

// Fetches at most 100 members per request, so the next page after offset 0 starts at 100. Entries
// without a userID are dropped while reading, and the list can therefore be shorter than the page
// that was sent.
QCoro::Task<QList<ChannelMember>> ChannelsClient::channelMembers(QString channelID, qint64 offset, QString q)
{
    const QString path = channelPath(channelID) + QStringLiteral("/members?q=%1&offset=%2&limit=100").arg(encQuery(q), QString::number(offset));
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return ChannelMember::listFrom(reply, channelID);
}

QCoro::Task<QMap<qint64, ChannelStat>> ChannelsClient::channelStats(QString channelID, QList<qint64> seqs)
{
    // The numbers 5, 7 and 9 become "5,7,9", which needs no encoding. An empty list still makes a
    // request, with nothing after "seqs=". Posts that the reply leaves out are absent from the
    // map, so look them up with that in mind.
    QStringList numbers;
    for (qint64 seq : seqs)
        numbers.append(QString::number(seq));
    const QString path = channelPath(channelID) + QStringLiteral("/stats?seqs=") + numbers.join(QLatin1Char(','));
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return ChannelStat::mapFrom(reply);
}

QCoro::Task<QJsonValue> ChannelsClient::reportChannelView(QString channelID, qint64 seq)
{
    const QString path = channelPath(channelID) + QStringLiteral("/views");
    const QJsonValue payload = QJsonObject{{"seq", seq}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

// Expects the value from Reactions::requestFor, where an empty emoji takes the user's reaction
// back. The returned reactions are the server's and can replace the state guessed by tapped().
QCoro::Task<Reactions> ChannelsClient::reactChannelPost(QString channelID, qint64 seq, QString emoji)
{
    const QString path = channelPath(channelID) + QStringLiteral("/posts/%1/reaction").arg(seq);
    const QJsonValue payload = QJsonObject{{"emoji", emoji}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return Reactions::fromJson(replyObject(reply));
}

QCoro::Task<CommentPage> ChannelsClient::channelComments(QString channelID, qint64 seq, qint64 before)
{
    QString path = channelPath(channelID) + QStringLiteral("/posts/%1/comments").arg(seq);
    // A value below 1 means no limit and leaves the parameter out; 42 adds "?before=42".
    if (before >= 1)
        path += QStringLiteral("?before=%1").arg(before);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return CommentPage::fromJson(replyObject(reply));
}

QCoro::Task<ChannelComment> ChannelsClient::addChannelComment(QString channelID, qint64 seq, QString text, QString replyTo)
{
    const QString path = channelPath(channelID) + QStringLiteral("/posts/%1/comments").arg(seq);
    QJsonObject body{{"text", text}};
    // The key is left out for a comment that answers no other, instead of being sent empty.
    if (!replyTo.isEmpty())
        body.insert("replyTo", replyTo);
    const QJsonValue payload = body;
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return ChannelComment::fromJson(replyObject(reply));
}

// Addresses the comment by its ID alone, without the post number. The emoji follows the same rule
// as in reactChannelPost.
QCoro::Task<Reactions> ChannelsClient::reactChannelComment(QString channelID, QString commentID, QString emoji)
{
    const QString path = channelPath(channelID) + QStringLiteral("/comments/%1/reaction").arg(encPath(commentID));
    const QJsonValue payload = QJsonObject{{"emoji", emoji}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return Reactions::fromJson(replyObject(reply));
}

QCoro::Task<QJsonValue> ChannelsClient::deleteChannelComment(QString channelID, QString commentID)
{
    const QString path = channelPath(channelID) + QStringLiteral("/comments/") + encPath(commentID);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QJsonValue> ChannelsClient::setChannelCommentBan(QString channelID, QString userID)
{
    const QString path = channelPath(channelID) + QStringLiteral("/comment-bans/") + encPath(userID);
    co_return co_await biz_.req("POST", path);
}

QCoro::Task<ChannelInviteCounts> ChannelsClient::channelInvite(QString channelID, QStringList userIDs)
{
    const QString path = channelPath(channelID) + QStringLiteral("/invite");
    const QJsonValue payload = QJsonObject{{"userIDs", QJsonArray::fromStringList(userIDs)}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    const QJsonObject o = replyObject(reply);
    // Each of the three fields is counted on its own, so the reply may mix arrays and numbers or
    // leave one out.
    co_return ChannelInviteCounts{countOf(o.value("joined")), countOf(o.value("pending")), countOf(o.value("waiting"))};
}

QCoro::Task<QList<ChannelInviteRequest>> ChannelsClient::channelInviteRequests(QString channelID)
{
    const QString path = channelPath(channelID) + QStringLiteral("/invite-requests");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return ChannelInviteRequest::listFrom(reply);
}

// The decision is the last part of the path and there is no body. The request ID stands alone,
// without a channel ID.
QCoro::Task<QJsonValue> ChannelsClient::resolveChannelInvite(QString requestID, bool approve)
{
    const QString path = QStringLiteral("/channel-invite-requests/%1/%2")
                             .arg(encPath(requestID), approve ? QStringLiteral("approve") : QStringLiteral("decline"));
    co_return co_await biz_.req("POST", path);
}

QCoro::Task<QJsonValue> ChannelsClient::addChannelBot(QString channelID, QString botUsername)
{
    const QString path = channelPath(channelID) + QStringLiteral("/bots");
    const QJsonValue payload = QJsonObject{{"username", botUsername}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QList<ScheduledPost>> ChannelsClient::channelScheduled(QString channelID)
{
    const QString path = channelPath(channelID) + QStringLiteral("/scheduled");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return ScheduledPost::listFrom(reply);
}

// Uses the same keys for time, type and content that ScheduledPost::fromJson reads back. pushText
// is only sent; the record has no field for it.
QCoro::Task<QJsonValue> ChannelsClient::addChannelScheduled(QString channelID, QDateTime at, QJsonObject content, qint64 contentType,
                                                    QString pushText)
{
    const QString path = channelPath(channelID) + QStringLiteral("/scheduled");
    const QJsonValue payload = QJsonObject{{"at", utcIso(at)}, {"contentType", contentType}, {"content", content}, {"pushText", pushText}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

// Takes the ID of the scheduled entry, as found in ScheduledPost::id, and not a post number.
QCoro::Task<QJsonValue> ChannelsClient::deleteChannelScheduled(QString channelID, QString scheduledID)
{
    const QString path = channelPath(channelID) + QStringLiteral("/scheduled/") + encPath(scheduledID);
    co_return co_await biz_.req("DELETE", path);
}

} // namespace kesh::api
