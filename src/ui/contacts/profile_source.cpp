/*
 * Binds the profile's function tables to the live services: the IM client's managers, the business
 * API, the app configuration and the call service. Each fromIm() or fromCalls() returns closures
 * that look their service up when called, not when made. The IM closures share a QPointer to the
 * client, so a table that outlives the client raises an error or gives an empty answer instead of
 * reaching a dead object.
 */
#include "src/ui/contacts/profile_source.h"

#include <QPointer>

#include <stdexcept>

#include "src/api/app_config.h"
#include "src/api/pairs/pairs_client.h"
#include "src/api/support/support_client.h"
#include "src/api/users/users_client.h"
#include "src/calls/call_service.h"
#include "src/calls/ringtones.h"
#include "src/im/bots/bot_peers.h"
#include "src/im/im.h"
#include "src/ui/calls/ringtone_page.h"

namespace kesh::ui::contacts {

namespace {

// The service of the signed-in account; its calls fail once it is gone.
im::Im& service(const QPointer<im::Im>& im)
{
    // The closures that call this are plain functions, not coroutines, so the error leaves the
    // call itself, before there is a task to await. Callers need the call inside their try block
    // as well as the await.
    if (!im)
        throw std::runtime_error("signed out");
    return *im;
}

// Drops the JSON answer so that the call fits a Task without a value; errors still pass through
// the await.
QCoro::Task<> ignoring(QCoro::Task<QJsonValue> call)
{
    co_await std::move(call);
}

QCoro::Task<std::optional<api::BotProfile>> botOf(QPointer<im::Im> im, QString userID)
{
    // Without a client or a bot store the answer is "not a bot", not an error, so the profile
    // lookups that follow it can go on.
    if (!im || !im->storeRefs.bots)
        co_return std::nullopt;
    auto asking = im->storeRefs.bots->profile(userID);
    co_return co_await std::move(asking);
}

QCoro::Task<QString> friendToneLabel(QString userID)
{
    kesh::calls::RingtonePrefs* prefs = co_await kesh::calls::CallService::I().prefs();
    // When no preferences come back, the label is that of an empty tone.
    co_return kesh::calls::toneLabel(prefs ? prefs->friendTone(userID) : QString());
}

} // namespace

CallCalls CallCalls::fromCalls()
{
    CallCalls c;
    c.start = [](QString userID, QString kind) { return kesh::calls::CallService::I().start(std::move(userID), std::move(kind)); };
    c.toneLabel = [](QString userID) { return friendToneLabel(std::move(userID)); };
    c.tonePage = [](QString userID) -> QWidget* { return new ui::calls::RingtonePage(std::move(userID)); };
    return c;
}

NudgeCalls NudgeCalls::fromIm()
{
    QPointer<im::Im> im(&im::Im::I());
    NudgeCalls c;
    c.status = [im](QString userID) { return service(im).biz().users().nudgeStatus(std::move(userID)); };
    c.send = [im](QString userID) { return ignoring(service(im).biz().users().sendNudge(std::move(userID))); };
    return c;
}

ProfileSource ProfileSource::fromIm()
{
    QPointer<im::Im> im(&im::Im::I());
    ProfileSource s;
    // Gives an empty id when the client is gone, where most of the other closures throw.
    s.me = [im] { return im ? im->userID().value_or(QString()) : QString(); };
    s.untilReady = [im] { return service(im).untilReady(); };
    s.config = [] { return api::AppConfig::I().notifier()(); };
    s.usersInfo = [im](QStringList ids) { return service(im).sdk().userManager().getUsersInfo(ids); };
    s.usernames = [im](QStringList ids) { return service(im).biz().users().usernamesOf(std::move(ids)); };
    s.uids = [im](QStringList ids) { return service(im).biz().users().uidsOf(std::move(ids)); };
    s.prettyUid = [](const QString& userID) { return api::UsersClient::isPrettyUID(userID); };
    s.botProfile = [im](QString userID) { return botOf(im, std::move(userID)); };
    s.checkFriend = [im](QStringList ids) { return service(im).sdk().friendshipManager().checkFriend(ids); };
    s.friendsInfo = [im](QStringList ids) { return service(im).sdk().friendshipManager().getFriendsInfo(ids); };
    s.blacklist = [im] { return service(im).sdk().friendshipManager().getBlacklist(); };
    s.dmRule = [im](QString userID) { return service(im).biz().users().dmRule(std::move(userID)); };
    s.publicPairs = [im](QString userID) { return service(im).biz().pairs().publicPairs(std::move(userID)); };
    s.addFriend = [im](QString userID, QString message) {
        return service(im).sdk().friendshipManager().addFriend(userID, message);
    };
    s.setRemark = [im](QString userID, QString remark) {
        im::Im& one = service(im);
        // The friends are given as a list, here with one entry, and the remark is the one field
        // sent to be changed.
        const openim::ValueMap req{{QStringLiteral("ownerUserID"), one.userID().value_or(QString())},
                                   {QStringLiteral("friendUserIDs"), kesh::rt::ValueList{kesh::rt::Value(userID)}},
                                   {QStringLiteral("remark"), remark}};
        return one.sdk().friendshipManager().updateFriends(req);
    };
    s.block = [im](QString userID) { return service(im).sdk().friendshipManager().addBlacklist(userID); };
    s.unblock = [im](QString userID) { return service(im).sdk().friendshipManager().removeBlacklist(userID); };
    s.deleteFriend = [im](QString userID) { return service(im).sdk().friendshipManager().deleteFriend(userID); };
    s.report = [im](QJsonObject body) { return ignoring(service(im).biz().support().report(std::move(body))); };
    s.nudge = NudgeCalls::fromIm();
    s.calls = CallCalls::fromCalls();
    // A plain pointer read once at this point, unlike the closures above, which go through the
    // QPointer at each call.
    s.pairs = im ? im->storeRefs.pairs : nullptr;
    return s;
}

} // namespace kesh::ui::contacts
