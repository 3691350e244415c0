/*
 * Sends the requests about other users and turns the replies into hashes, records or flags. Ids
 * and search texts are encoded before they enter a path or query. The two user searches share one
 * error path, which turns a 404 into no user and lets other failures through. Fetching uids also
 * fills a process-wide set that isPrettyUID reads without a request, so its answer depends on
 * earlier fetches.
 */
#include "src/api/users/users_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"

#include <QJsonArray>
#include <QSet>

namespace kesh::api {

namespace {
// Shared by the clients of the whole process. Entries are added by uidsOf and never removed, so a
// mark outlives the client that fetched it.
QSet<QString>& prettyUids()
{
    static QSet<QString> set;
    return set;
}

// Called inside a handler: 404 gives none, anything else is rethrown as it was.
std::optional<PublicUser> noneOn404(const BizException& e)
{
    // A ReplyShapeError is kept out, so a malformed reply is never taken for a missing user,
    // whatever status it carries.
    if (e.status() == 404 && !dynamic_cast<const ReplyShapeError*>(&e))
        return std::nullopt;
    // A bare throw passes on the exception being handled with its full type; with none being
    // handled it would end the program.
    throw;
}
} // namespace

UsersClient BizApi::users() const
{
    return UsersClient(*this);
}

// The ids travel in the body rather than the query. A "usernames" member that is missing or not an
// object gives an empty hash, and users the reply leaves out are absent from the result.
QCoro::Task<QHash<QString, QString>> UsersClient::usernamesOf(QStringList userIDs)
{
    const QString path = QStringLiteral("/users/usernames");
    const QJsonValue payload = QJsonObject{{"userIDs", QJsonArray::fromStringList(userIDs)}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    const QJsonObject names = replyObject(reply).value("usernames").toObject();
    QHash<QString, QString> out;
    for (auto it = names.begin(); it != names.end(); ++it)
        out.insert(it.key(), json::textForm(it.value()));
    co_return out;
}

QCoro::Task<QHash<QString, qint64>> UsersClient::uidsOf(QStringList userIDs)
{
    QStringList encoded;
    // Encoding each id before joining keeps the separating commas literal: "a" and "b" give
    // /uids?ids=a,b.
    for (const QString& id : userIDs)
        encoded.append(encQuery(id));
    const QString path = QStringLiteral("/uids?ids=") + encoded.join(QLatin1Char(','));
    const QJsonValue reply = co_await biz_.req("GET", path);
    const QJsonObject o = replyObject(reply);
    const QJsonObject pretty = o.value("pretty").toObject();
    // Marks are stored before the uids are checked, so they stay even if a uid below makes the
    // call throw. A false value does not clear an earlier mark.
    for (auto it = pretty.begin(); it != pretty.end(); ++it) {
        if (it.value().isBool() && it.value().toBool())
            prettyUids().insert(it.key());
    }
    const QJsonObject uids = o.value("uids").toObject();
    QHash<QString, qint64> out;
    for (auto it = uids.begin(); it != uids.end(); ++it) {
        // This test comes before the conversion so that the error can name the user whose uid has
        // the wrong type.
        if (!it.value().isDouble())
            throw ReplyShapeError(200, QStringLiteral("uid of %1 is not a number").arg(it.key()));
        out.insert(it.key(), shapeChecked([&it] { return json::strictWhole(it.value()); }));
    }
    co_return out;
}

// False can also mean that uidsOf has not yet fetched this user.
bool UsersClient::isPrettyUID(const QString& userID)
{
    return prettyUids().contains(userID);
}

QCoro::Task<std::optional<PublicUser>> UsersClient::resolveUser(QString ref)
{
    // " @ann " is sent as "ann". One leading @ is removed, so "@@ann" becomes "@ann".
    QString trimmed = ref.trimmed();
    if (trimmed.startsWith(QLatin1Char('@')))
        trimmed.remove(0, 1);
    const QString path = QStringLiteral("/users/resolve/") + encPath(trimmed);
    try {
        // Decoding happens inside the try too, so a shape error also passes through noneOn404,
        // which rethrows it.
        const QJsonValue reply = co_await biz_.req("GET", path);
        co_return PublicUser::fromJson(replyObject(reply));
    } catch (const BizException& e) {
        co_return noneOn404(e);
    }
}

QCoro::Task<std::optional<PublicUser>> UsersClient::lookup(QString query)
{
    // Unlike resolveUser, this folds the text to lower case, and a leading @ stays in the query.
    const QString path = QStringLiteral("/users/lookup?q=") + encQuery(query.trimmed().toLower());
    // The header list is passed by address and therefore lives in this frame until the reply
    // arrives. The null payload below just fills the place before it.
    const HeaderList extra{{"X-Chat-Token", biz_.chatToken().toUtf8()}};
    try {
        const QJsonValue reply = co_await biz_.req("GET", path, true, nullptr, &extra);
        PublicUser user = PublicUser::fromJson(replyObject(reply));
        // Drops whatever username the reply held, so a user found here has an empty one, unlike a
        // user from resolveUser.
        user.username.clear();
        co_return user;
    } catch (const BizException& e) {
        co_return noneOn404(e);
    }
}

QCoro::Task<kesh::Presence> UsersClient::presence(QString userID)
{
    const QString path = QStringLiteral("/presence/") + encPath(userID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return kesh::Presence::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> UsersClient::reportActive()
{
    const QString path = QStringLiteral("/presence/active");
    co_return co_await biz_.req("POST", path);
}

QCoro::Task<DmRule> UsersClient::dmRule(QString userID)
{
    const QString path = QStringLiteral("/users/dm-rule?id=") + encQuery(userID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    const QJsonObject o = replyObject(reply);
    co_return DmRule{json::isTrue(o.value("friendsOnly")), json::isTrue(o.value("hidden"))};
}

QCoro::Task<bool> UsersClient::forwardNameShown(QString userID)
{
    const QString path = QStringLiteral("/users/forward-name?id=") + encQuery(userID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return json::isTrue(replyObject(reply).value("show"));
}

QCoro::Task<NudgePrefs> UsersClient::nudgePrefs()
{
    const QString path = QStringLiteral("/me/nudge");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NudgePrefs::fromJson(replyObjectOrEmpty(reply));
}

// The mode is sent as given, but NudgePrefs::fromJson accepts just "all", "friends" and "off" when
// it is read back.
QCoro::Task<QJsonValue> UsersClient::putNudgePrefs(QString mode, QString text)
{
    const QString path = QStringLiteral("/me/nudge");
    const QJsonValue payload = QJsonObject{{"mode", mode}, {"text", text}};
    co_return co_await biz_.req("PUT", path, true, &payload);
}

// Asks without nudging; the record's refusal() can then supply the text to show.
QCoro::Task<NudgeStatus> UsersClient::nudgeStatus(QString userID)
{
    const QString path = QStringLiteral("/nudge/status?to=") + encQuery(userID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NudgeStatus::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> UsersClient::sendNudge(QString userID)
{
    const QString path = QStringLiteral("/nudge");
    const QJsonValue payload = QJsonObject{{"to", userID}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

} // namespace kesh::api
