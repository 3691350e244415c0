/*
 * Works out how the user stands with one peer and runs the action the banner offers. RelationCalls
 * wraps the IM service as replaceable functions, loadPeerRelation combines their answers into one
 * PeerRelation, and StrangerBannerDriver feeds that to the banner and to a callback. The driver
 * reloads at construction, on a contacts change, on resume and after most actions. Its coroutines
 * can outlive it, so they hold a QPointer to it and check that after waiting; generation_ decides
 * which load may still apply its result.
 */
#include "src/ui/message/stranger_relation.h"

#include <QPushButton>

#include "openim/client/friendship_manager.h"
#include "openim/client/im_manager.h"
#include "src/api/users/users_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/observable.h"

namespace kesh::ui::message {

namespace {

constexpr int kRequestMessageMax = 100;

bool pendingWith(const QList<openim::FriendApplicationInfo>& list, const QString& peer, bool sent)
{
    for (const openim::FriendApplicationInfo& a : list) {
        // In a sent application the peer is the recipient, in a received one the sender. A missing
        // handleResult counts as 0, which is taken as still open.
        const QString other = (sent ? a.toUserID : a.fromUserID).value_or(QString());
        if (other == peer && a.handleResult.value_or(0) == 0)
            return true;
    }
    return false;
}

QCoro::Task<std::optional<QString>> askRequestMessage(QWidget* context)
{
    PromptOptions options;
    options.hint = t(QStringLiteral("app.contacts.userProfilePage.verifyHint"));
    auto asking = prompt(context, t(QStringLiteral("contacts.addFriend")), kRequestMessageMax, options);
    co_return co_await std::move(asking);
}

} // namespace

// The IM side of a relation; each fails once the service is gone.
QCoro::Task<> relationReady(QPointer<im::Im> service)
{
    if (!service)
        throw std::runtime_error("signed out");
    auto waiting = service->untilReady();
    co_await std::move(waiting);
}

// No coroutine, unlike relationReady: with the service gone it throws at the call itself, before
// there is a task to await.
openim::FriendshipManager& relationFriends(const QPointer<im::Im>& service)
{
    if (!service)
        throw std::runtime_error("signed out");
    return service->sdk().friendshipManager();
}

RelationCalls RelationCalls::ofIm(im::Im* im)
{
    RelationCalls c;
    // The functions hold a weak pointer and test it on each call, so they may outlive the service.
    QPointer<im::Im> service(im);
    c.untilReady = [service] { return relationReady(service); };
    c.checkFriend = [service](QStringList ids) { return relationFriends(service).checkFriend(ids); };
    c.blacklist = [service] { return relationFriends(service).getBlacklist(); };
    c.sentApplications = [service] { return relationFriends(service).getFriendApplicationListAsApplicant(); };
    c.receivedApplications = [service] { return relationFriends(service).getFriendApplicationListAsRecipient(); };
    c.dmRule = [service](QString userID) {
        if (!service)
            throw std::runtime_error("signed out");
        return service->biz().users().dmRule(std::move(userID));
    };
    c.accept = [service](QString userID) { return relationFriends(service).acceptFriendApplication(userID); };
    c.apply = [service](QString userID, QString message) { return relationFriends(service).addFriend(userID, message); };
    return c;
}

// Both arguments are taken by value so that they live in the coroutine through its waits, even
// when the driver that passed them is gone. A failure leaves through the task, except one from
// dmRule.
QCoro::Task<PeerRelation> loadPeerRelation(QString userID, RelationCalls calls)
{
    if (calls.untilReady) {
        auto waiting = calls.untilReady();
        co_await std::move(waiting);
    }
    const QStringList ids{userID};
    auto checking = calls.checkFriend(ids);
    const QList<openim::FriendshipInfo> friendship = co_await std::move(checking);
    if (!friendship.isEmpty() && friendship.first().result.value_or(0) == 1)
        co_return PeerRelation{PeerLink::friend_, false, false};
    // The three lists are asked at once.
    auto blocking = calls.blacklist();
    auto sending = calls.sentApplications();
    auto receiving = calls.receivedApplications();
    const QList<openim::BlacklistInfo> blocks = co_await std::move(blocking);
    const QList<openim::FriendApplicationInfo> sent = co_await std::move(sending);
    const QList<openim::FriendApplicationInfo> received = co_await std::move(receiving);
    bool blocked = false;
    for (const openim::BlacklistInfo& b : blocks)
        blocked = blocked || b.userID.value_or(QString()) == userID;
    // A block outranks open applications in either direction, and the rule for direct messages is
    // then not asked.
    if (blocked)
        co_return PeerRelation{PeerLink::blocked, false, false};
    PeerRelation out;
    // With requests open both ways, received wins, so the banner offers to accept instead of to
    // ask again.
    out.link = pendingWith(received, userID, false) ? PeerLink::received
               : pendingWith(sent, userID, true)    ? PeerLink::sent
                                                    : PeerLink::none;
    try {
        auto ruling = calls.dmRule(userID);
        const api::DmRule rule = co_await std::move(ruling);
        out.friendsOnly = rule.friendsOnly;
        out.hidden = rule.hidden;
    } catch (...) {
        // Both flags stay false.
    }
    co_return out;
}

StrangerBannerDriver::StrangerBannerDriver(StrangerBanner* banner, QString peer, RelationCalls calls, OnRelation onRelation,
                                           ObservableSignal* contactsTick, QObject* parent)
    : QObject(parent ? parent : banner), banner_(banner), peer_(std::move(peer)), calls_(std::move(calls)),
      onRelation_(std::move(onRelation))
{
    if (!calls_.askMessage)
        calls_.askMessage = [](QWidget* context) { return askRequestMessage(context); };
    if (banner_) {
        banner_->setRelation(std::nullopt);
        connect(banner_, &StrangerBanner::actionRequested, this, [this] { act(); });
    }
    if (contactsTick)
        connect(contactsTick, &ObservableSignal::changed, this, [this] { reload(); });
    connect(&AppLifecycle::I(), &ObservableSignal::changed, this, [this] {
        if (AppLifecycle::I().value() == Lifecycle::Resumed)
            reload();
    });
    reload();
}

bool StrangerBannerDriver::shown() const { return banner_ && Navigator::isStillShown(banner_); }

// With showsRelation_ false the banner is left alone, yet relation_ and the callback still get the
// new value.
void StrangerBannerDriver::apply(const PeerRelation& relation)
{
    relation_ = relation;
    if (banner_ && showsRelation_)
        banner_->setRelation(relation);
    if (onRelation_)
        onRelation_(relation);
}

QCoro::Task<> StrangerBannerDriver::reload()
{
    QPointer<StrangerBannerDriver> self(this);
    // Only the newest load may apply: if load 5 starts while load 4 waits, 4 comes back to a
    // generation_ of 5 and its answer is dropped.
    const quint64 mine = ++generation_;
    try {
        auto loading = loadPeerRelation(peer_, calls_);
        const PeerRelation relation = co_await std::move(loading);
        if (self && self->shown() && self->generation_ == mine)
            self->apply(relation);
    } catch (...) {
        // The banner keeps what it shows.
    }
}

QCoro::Task<> StrangerBannerDriver::act()
{
    QPointer<StrangerBannerDriver> self(this);
    // Until a first load has been applied there is no relation to act on.
    if (!relation_ || busy_)
        co_return;
    if (relation_->link == PeerLink::received) {
        auto accepting = calls_.accept(peer_);
        auto running = run(std::move(accepting), t(QStringLiteral("chat.stranger.accepted")),
                           PeerRelation{PeerLink::friend_, false, false});
        co_await std::move(running);
        co_return;
    }
    // The copy keeps the function alive in this coroutine while the question is open, even if the
    // driver is deleted meanwhile.
    const auto ask = calls_.askMessage;
    auto asking = ask(banner_);
    const std::optional<QString> message = co_await std::move(asking);
    // No message means the question was cancelled; an empty text still sends the request.
    if (!self || !message || !self->shown())
        co_return;
    auto applying = self->calls_.apply(self->peer_, message->trimmed());
    auto running = self->run(std::move(applying), t(QStringLiteral("userProfile.requestSent")), std::nullopt);
    co_await std::move(running);
}

// Awaits an action with the button disabled and reports the outcome in a toast. A value in then is
// the relation to show on success without asking the server again.
QCoro::Task<> StrangerBannerDriver::run(QCoro::Task<> action, QString successText, std::optional<PeerRelation> then)
{
    QPointer<StrangerBannerDriver> self(this);
    busy_ = true;
    if (banner_)
        banner_->setBusy(true);
    // C++ allows no co_await inside a catch block, so the flag carries the failure out to the
    // reload below.
    bool failed = false;
    try {
        co_await std::move(action);
        if (self && self->shown())
            toast(self->banner_, successText);
    } catch (...) {
        failed = true;
        const QString text = errText(std::current_exception());
        if (self && self->shown())
            toast(self->banner_, text);
    }
    if (!self)
        co_return;
    self->busy_ = false;
    if (self->banner_)
        self->banner_->setBusy(false);
    if (failed || !then) {
        auto reloading = self->reload();
        co_await std::move(reloading);
        co_return;
    }
    // Outdates loads still under way. One that began before the accept could otherwise come back
    // late and put the received request over the new friend relation.
    ++self->generation_;
    if (self->shown())
        self->apply(*then);
}

} // namespace kesh::ui::message

#include "moc_stranger_relation.cpp"
