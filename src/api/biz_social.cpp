// Moments, pairs and streaks, the couple space (close circle and lock) and
// live location endpoints.
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

#include <QJsonArray>

namespace kesh::api {

using namespace kesh::social;

namespace {
// Encodes the id so that a slash in it cannot add a path segment; pairPath does the same.
QString momentPath(const QString& momentID)
{
    return QStringLiteral("/moments/") + encPath(momentID);
}

QString pairPath(const QString& pairID)
{
    return QStringLiteral("/pairs/") + encPath(pairID);
}

// The named list of an object reply: [] for an empty reply or a missing key.
QJsonArray listMember(const QJsonValue& reply, const QString& key)
{
    // For the key "tags", {"tags":[1]} gives [1], {} and {"tags":null} give [], and {"tags":5}
    // throws, so a wrong kind shows up as a failure and not as an empty list.
    const QJsonValue v = replyObjectOrEmpty(reply).value(key);
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        throw ReplyShapeError(200, QStringLiteral("\"%1\" is not a list").arg(key));
    return v.toArray();
}
} // namespace

// ---- moments ----

QCoro::Task<QJsonObject> BizApi::momentsFeed(QString before)
{
    // The page size is fixed at 20 here, while momentsOf takes it from its caller. The result of
    // pageQuery is joined straight on, so it has to bring its own "?".
    const QString path = QStringLiteral("/moments/feed") + pageQuery(20, before);
    const QJsonValue reply = co_await req("GET", path);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> BizApi::momentsOf(QString userID, QString before, int limit)
{
    const QString path = QStringLiteral("/moments/user/") + encPath(userID) + pageQuery(limit, before);
    const QJsonValue reply = co_await req("GET", path);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> BizApi::moment(QString momentID)
{
    const QString path = momentPath(momentID);
    const QJsonValue reply = co_await req("GET", path);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> BizApi::postMoment(QJsonObject post)
{
    const QString path = QStringLiteral("/moments");
    const QJsonValue payload = post;
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QJsonValue> BizApi::deleteMoment(QString momentID)
{
    const QString path = momentPath(momentID);
    co_return co_await req("DELETE", path);
}

// One POST both sets and clears the like, according to "on"; there is no separate DELETE.
QCoro::Task<QJsonObject> BizApi::likeMoment(QString momentID, bool on)
{
    const QString path = momentPath(momentID) + QStringLiteral("/like");
    const QJsonValue payload = QJsonObject{{"on", on}};
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QJsonObject> BizApi::commentMoment(QString momentID, QString text, QString replyTo)
{
    const QString path = momentPath(momentID) + QStringLiteral("/comments");
    QJsonObject body{{"text", text}};
    // An empty replyTo is left out, which makes this a comment without a reply target.
    if (!replyTo.isEmpty())
        body.insert("replyTo", replyTo);
    const QJsonValue payload = body;
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QJsonValue> BizApi::deleteMomentComment(QString momentID, QString commentID)
{
    const QString path = momentPath(momentID) + QStringLiteral("/comments/") + encPath(commentID);
    co_return co_await req("DELETE", path);
}

// Gives the entries as raw JSON: the check covers only that "notes" is a list, not the kind of its
// elements.
QCoro::Task<QJsonArray> BizApi::momentsInbox(QString before, int limit)
{
    const QString path = QStringLiteral("/moments/inbox") + pageQuery(limit, before);
    const QJsonValue reply = co_await req("GET", path);
    co_return listMember(reply, QStringLiteral("notes"));
}

// The request names no entry and has no body, so it cannot be limited to a part of the inbox.
QCoro::Task<QJsonValue> BizApi::readMomentsInbox()
{
    const QString path = QStringLiteral("/moments/inbox/read");
    co_return co_await req("POST", path);
}

QCoro::Task<QJsonValue> BizApi::momentsBadge()
{
    const QString path = QStringLiteral("/moments/badge");
    co_return co_await req("GET", path);
}

QCoro::Task<QJsonArray> BizApi::momentTags()
{
    const QString path = QStringLiteral("/moments/tags");
    const QJsonValue reply = co_await req("GET", path);
    co_return listMember(reply, QStringLiteral("tags"));
}

// The body holds the full list as given, with no mark of what changed. The result is read from the
// reply and not from the tags passed in, so an empty reply gives [] even when tags were sent.
QCoro::Task<QJsonArray> BizApi::saveMomentTags(QList<MomentTag> tags)
{
    const QString path = QStringLiteral("/moments/tags");
    QJsonArray list;
    for (const MomentTag& tag : tags)
        list.append(tag.toJson());
    const QJsonValue payload = QJsonObject{{"tags", list}};
    const QJsonValue reply = co_await req("PUT", path, true, &payload);
    co_return listMember(reply, QStringLiteral("tags"));
}

// Settings are typed on the way out only: this returns the decoded reply and leaves reading it to
// the caller, while saveMomentSettings takes a MomentSettings.
QCoro::Task<QJsonValue> BizApi::momentSettings()
{
    const QString path = QStringLiteral("/moments/settings");
    co_return co_await req("GET", path);
}

QCoro::Task<QJsonValue> BizApi::saveMomentSettings(MomentSettings settings)
{
    const QString path = QStringLiteral("/moments/settings");
    const QJsonValue payload = settings.toJson();
    co_return co_await req("PUT", path, true, &payload);
}

// ---- pairs and streaks ----

QCoro::Task<PairsStatus> BizApi::pairs()
{
    const QString path = QStringLiteral("/pairs");
    const QJsonValue reply = co_await req("GET", path);
    // An empty reply is treated as an empty object, so the record is then read from {}.
    // pairHistory and pairTimeline do the same.
    const PairsStatus status = PairsStatus::fromJson(replyObjectOrEmpty(reply));
    co_return status;
}

// An invitation is addressed by user, not by pair id: this method and cancelPair name the other
// side as "to", acceptPair and declinePair as "from". From agreePair to endPair the methods take
// the pair id instead.
QCoro::Task<QJsonValue> BizApi::invitePair(QString to, QString kind, bool isPublic, QString since)
{
    const QString path = QStringLiteral("/pairs/invite");
    QJsonObject body{{"to", to}, {"kind", kind}};
    // An empty since is left out, while "public" is sent for true and false alike.
    if (!since.isEmpty())
        body.insert("since", since);
    body.insert("public", isPublic);
    const QJsonValue payload = body;
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::cancelPair(QString to)
{
    const QString path = QStringLiteral("/pairs/cancel");
    const QJsonValue payload = QJsonObject{{"to", to}};
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::acceptPair(QString from, bool isPublic)
{
    const QString path = QStringLiteral("/pairs/accept");
    const QJsonValue payload = QJsonObject{{"from", from}, {"public", isPublic}};
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::declinePair(QString from)
{
    const QString path = QStringLiteral("/pairs/decline");
    const QJsonValue payload = QJsonObject{{"from", from}};
    co_return co_await req("POST", path, true, &payload);
}

// The payload is an explicit empty object, so the body is "{}"; with a null pointer req would send
// no body at all.
QCoro::Task<QJsonValue> BizApi::agreePair(QString pairID)
{
    const QString path = pairPath(pairID) + QStringLiteral("/agree");
    const QJsonValue payload = QJsonObject{};
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::rejectPair(QString pairID)
{
    const QString path = pairPath(pairID) + QStringLiteral("/reject");
    const QJsonValue payload = QJsonObject{};
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::proposePair(QString pairID, QString kind, QString since)
{
    const QString path = pairPath(pairID) + QStringLiteral("/propose");
    // Only the parts that are given go into the proposal: kind "a" with an empty since sends
    // {"kind":"a"}. With both empty the body is {} and the request is still sent.
    QJsonObject body;
    if (!kind.isEmpty())
        body.insert("kind", kind);
    if (!since.isEmpty())
        body.insert("since", since);
    const QJsonValue payload = body;
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::setPairPublic(QString pairID, bool isPublic)
{
    const QString path = pairPath(pairID) + QStringLiteral("/public");
    const QJsonValue payload = QJsonObject{{"public", isPublic}};
    co_return co_await req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::endPair(QString pairID)
{
    const QString path = pairPath(pairID);
    co_return co_await req("DELETE", path);
}

// The number goes into the query in decimal with its sign, so -300 becomes "?tz=-300". It is not
// range-checked here.
QCoro::Task<PairHistory> BizApi::pairHistory(int tz)
{
    const QString path = QStringLiteral("/pairs/history?tz=") + QString::number(tz);
    const QJsonValue reply = co_await req("GET", path);
    const PairHistory history = PairHistory::fromJson(replyObjectOrEmpty(reply));
    co_return history;
}

QCoro::Task<PairRecord> BizApi::pairTimeline(QString pairID, int tz)
{
    // Concatenated: a second arg() would read the "%2F" of an encoded id as a marker.
    const QString path = QStringLiteral("/pairs/timeline/") + encPath(pairID) + QStringLiteral("?tz=") + QString::number(tz);
    const QJsonValue reply = co_await req("GET", path);
    const PairRecord record = PairRecord::fromJson(replyObjectOrEmpty(reply));
    co_return record;
}

// The record id travels in the body, so it is not path-encoded. The same call with hidden set to
// false asks for the record to be shown again.
QCoro::Task<QJsonValue> BizApi::hidePairHistory(QString recordID, bool hidden)
{
    const QString path = QStringLiteral("/pairs/history/hide");
    const QJsonValue payload = QJsonObject{{"id", recordID}, {"hidden", hidden}};
    co_return co_await req("POST", path, true, &payload);
}

// A POST with the id in the body, not a DELETE on a path as in endPair; it takes the id of a
// history record, not of a pair.
QCoro::Task<QJsonValue> BizApi::deletePairHistory(QString recordID)
{
    const QString path = QStringLiteral("/pairs/history/delete");
    const QJsonValue payload = QJsonObject{{"id", recordID}};
    co_return co_await req("POST", path, true, &payload);
}

QCoro::Task<QList<PublicPair>> BizApi::publicPairs(QString userID)
{
    const QString path = QStringLiteral("/pairs/public/") + encPath(userID);
    const QJsonValue reply = co_await req("GET", path);
    const QList<PublicPair> list = parsePublicPairs(reply);
    co_return list;
}

QCoro::Task<QHash<QString, Streak>> BizApi::streaks()
{
    const QString path = QStringLiteral("/streaks");
    const QJsonValue reply = co_await req("GET", path);
    // The wrapper turns a JsonTypeError from the reader into ReplyShapeError, so callers can
    // handle it as a BizException. Capturing reply by reference works because the lambda runs
    // before this statement ends.
    const QHash<QString, Streak> map = shapeChecked([&reply] { return parseStreaks(reply); });
    co_return map;
}

// ---- couple space: close circle and lock ----

QCoro::Task<QJsonValue> BizApi::circle()
{
    const QString path = QStringLiteral("/circle");
    co_return co_await req("GET", path);
}

// The body is built from the groups passed in and carries no difference to an earlier state, so a
// caller that changes one group passes the others along.
QCoro::Task<QJsonValue> BizApi::saveCircle(QList<CircleGroup> groups)
{
    const QString path = QStringLiteral("/circle");
    const QJsonValue payload = circleDocument(groups);
    co_return co_await req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> BizApi::circleMoveIn(QString chat, QString group, QString name)
{
    const QString path = QStringLiteral("/circle/chats");
    const QJsonValue payload = QJsonObject{{"chat", chat}, {"group", group}, {"name", name}};
    co_return co_await req("POST", path, true, &payload);
}

// The chat is named in the JSON body of the DELETE and not in the path, so the request would not
// say which chat to move without that body.
QCoro::Task<QJsonValue> BizApi::circleMoveOut(QString chat)
{
    const QString path = QStringLiteral("/circle/chats");
    const QJsonValue payload = QJsonObject{{"chat", chat}};
    co_return co_await req("DELETE", path, true, &payload);
}

// Four methods share this path and differ by HTTP method: GET here reads the lock, POST in
// setUsPin sets the PIN, PUT in updateUsLock changes the options and DELETE in usPinOff turns the
// PIN off.
QCoro::Task<QJsonValue> BizApi::usLock()
{
    const QString path = QStringLiteral("/circle/lock");
    co_return co_await req("GET", path);
}

QCoro::Task<QJsonValue> BizApi::setUsPin(QString pin, std::optional<QString> current)
{
    const QString path = QStringLiteral("/circle/lock");
    QJsonObject body{{"pin", pin}};
    // The test is for presence, not content: nullopt leaves the member out, but an empty text is
    // still sent.
    if (current)
        body.insert("current", *current);
    const QJsonValue payload = body;
    co_return co_await req("POST", path, true, &payload);
}

// The PIN goes into the body of the DELETE, which keeps it out of the URL.
QCoro::Task<QJsonValue> BizApi::usPinOff(QString pin)
{
    const QString path = QStringLiteral("/circle/lock");
    const QJsonValue payload = QJsonObject{{"pin", pin}};
    co_return co_await req("DELETE", path, true, &payload);
}

// The checks look at whether an option is given, not at its value, so hidden = false and autoLock
// = 0 are still sent. For example, autoLock 0 with no hidden sends {"autoLock":0}; with neither
// given the body is {}.
QCoro::Task<QJsonValue> BizApi::updateUsLock(std::optional<qint64> autoLock, std::optional<bool> hidden)
{
    const QString path = QStringLiteral("/circle/lock");
    QJsonObject body;
    if (hidden)
        body.insert("hidden", *hidden);
    if (autoLock)
        body.insert("autoLock", *autoLock);
    const QJsonValue payload = body;
    co_return co_await req("PUT", path, true, &payload);
}

// The PIN is not compared here: the caller reads the outcome from the decoded reply, or from the
// BizException thrown for a status outside 2xx.
QCoro::Task<QJsonValue> BizApi::verifyUsPin(QString pin)
{
    const QString path = QStringLiteral("/circle/lock/verify");
    const QJsonValue payload = QJsonObject{{"pin", pin}};
    co_return co_await req("POST", path, true, &payload);
}

// Sends the password where setUsPin would send the current PIN, so the old PIN is not needed.
QCoro::Task<QJsonValue> BizApi::resetUsPin(QString password, QString pin)
{
    const QString path = QStringLiteral("/circle/lock/reset");
    const QJsonValue payload = QJsonObject{{"password", password}, {"pin", pin}};
    co_return co_await req("POST", path, true, &payload);
}

// ---- live location ----

QCoro::Task<QList<LiveShare>> BizApi::liveShares()
{
    const QString path = QStringLiteral("/live-shares");
    const QJsonValue reply = co_await req("GET", path);
    const QList<LiveShare> shares = parseLiveShares(reply);
    co_return shares;
}

// The reply goes to LiveShareDetail without an object check, so an empty or non-object reply is
// for that reader to handle. liveShares and inviteLive pass theirs on in the same way.
QCoro::Task<LiveShareDetail> BizApi::liveShare(QString shareID)
{
    const QString path = QStringLiteral("/live-shares/") + encPath(shareID);
    const QJsonValue reply = co_await req("GET", path);
    const LiveShareDetail detail = LiveShareDetail::fromJson(reply);
    co_return detail;
}

// A nullopt comes from LiveShare::fromJson after a request that succeeded; a status outside 2xx
// throws instead, so callers have two cases to handle.
QCoro::Task<std::optional<LiveShare>> BizApi::inviteLive(QString peer, qint64 minutes)
{
    const QString path = QStringLiteral("/live-shares");
    const QJsonValue payload = QJsonObject{{"peer", peer}, {"minutes", minutes}};
    const QJsonValue reply = co_await req("POST", path, true, &payload);
    const std::optional<LiveShare> share = LiveShare::fromJson(reply);
    co_return share;
}

// Both path parts go in through one arg call, so the "%2F" of an encoded share id is not taken for
// the second marker.
QCoro::Task<QJsonValue> BizApi::liveOp(QString shareID, QString op)
{
    // op is one of a few fixed words; encoding leaves them unchanged and keeps
    // anything else from reaching another path.
    const QString path = QStringLiteral("/live-shares/%1/%2").arg(encPath(shareID), encPath(op));
    co_return co_await req("POST", path);
}

QCoro::Task<QJsonValue> BizApi::putLivePoint(LiveFix fix, std::optional<qint64> battery)
{
    const QString path = QStringLiteral("/live-point");
    QJsonObject body{{"lat", fix.lat}, {"lng", fix.lng}, {"acc", fix.accuracy}};
    // The battery level is left out when it is not given, while a level of 0 is still sent.
    if (battery)
        body.insert("battery", *battery);
    const QJsonValue payload = body;
    co_return co_await req("PUT", path, true, &payload);
}

} // namespace kesh::api
