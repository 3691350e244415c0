/*
 * Finds a pair peer's name and face and keeps a widget built from the best ones known. A lookup
 * tries the conversations, then a cache held for one account, then the server, whose answer goes
 * into that cache. PeerName builds at once from whatever is known, starts a load, and builds again
 * if the load changes the look.
 */
#include "src/ui/us/peer_name.h"

#include <QHash>
#include <QPointer>
#include <QVBoxLayout>

#include "src/im/im.h"

namespace kesh::ui::us {

namespace {

// Found names, for the account they were found for.
struct PeerLookCache {
    QString account;
    QHash<QString, PeerLook> looks;
};

PeerLookCache& peerLookCache()
{
    static PeerLookCache cache;
    // The account is compared on each access, so names found under one account are dropped before
    // another can read them.
    const QString account = im::Im::I().userID.value().value_or(QString());
    if (cache.account != account) {
        cache.account = account;
        cache.looks.clear();
    }
    return cache;
}

} // namespace

namespace peer_info {

std::optional<PeerLook> now(const QString& userID)
{
    // Conversations come before the cache, so a show name changed there wins over an older load. A
    // missing type counts as 0 and passes the test.
    for (const openim::ConversationInfo& c : im::Im::I().conversations.value())
        if (c.conversationType.value_or(0) != 3 && c.userID.value_or(QString()) == userID && !c.showName.value_or(QString()).isEmpty())
            return PeerLook{*c.showName, c.faceURL.value_or(QString())};
    const PeerLookCache& cache = peerLookCache();
    if (auto it = cache.looks.constFind(userID); it != cache.looks.cend())
        return *it;
    return std::nullopt;
}

QCoro::Task<std::optional<PeerLook>> load(QString userID)
{
    if (auto known = now(userID))
        co_return known;
    QPointer<im::Im> im(&im::Im::I());
    const QString account = im->userID.value().value_or(QString());
    try {
        auto asking = im->sdk().userManager().getUsersInfo({userID});
        const QList<openim::UserInfo> users = co_await std::move(asking);
        if (!im || users.isEmpty())
            co_return std::nullopt;
        QString name = users.first().nickname.value_or(QString());
        const QString face = users.first().faceURL.value_or(QString());
        try {
            auto friends = im->sdk().friendshipManager().getFriendsInfo({userID});
            const QList<openim::FriendInfo> found = co_await std::move(friends);
            if (!im)
                co_return std::nullopt;
            // With the nickname "Ann" and the remark "Sis" the name becomes "Sis"; an empty remark
            // leaves "Ann".
            if (!found.isEmpty() && !found.first().remark.value_or(QString()).isEmpty())
                name = *found.first().remark;
        } catch (const std::exception&) {
            // No friend record: the nickname stays.
        }
        // The account may have changed during the waits. peerLookCache() would then file this
        // answer, found for the old account, under the new one.
        if (name.isEmpty() || im->userID.value().value_or(QString()) != account)
            co_return std::nullopt;
        const PeerLook look{name, face};
        peerLookCache().looks.insert(userID, look);
        co_return look;
    } catch (const std::exception& e) {
        qWarning("pair peer not found: %s", e.what());
        co_return std::nullopt;
    }
}

} // namespace peer_info

PeerNameSource PeerNameSource::fromIm()
{
    return {[](const QString& id) { return peer_info::now(id); }, [](QString id) { return peer_info::load(std::move(id)); }};
}

PeerName::PeerName(QString userID, Builder builder, PeerNameSource source, QWidget* parent)
    : QWidget(parent), userID_(std::move(userID)), builder_(std::move(builder)), source_(std::move(source))
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    build();
    auto loading = loadFor(userID_);
    Q_UNUSED(loading);
}

void PeerName::setUserID(QString userID)
{
    if (userID == userID_)
        return;
    userID_ = std::move(userID);
    loaded_.reset();
    build();
    auto loading = loadFor(userID_);
    Q_UNUSED(loading);
}

PeerLook PeerName::shown() const
{
    if (auto known = source_.now ? source_.now(userID_) : std::nullopt)
        return *known;
    if (loaded_)
        return *loaded_;
    return {userID_, {}};
}

void PeerName::build()
{
    const PeerLook look = shown();
    // A load that finds what is already shown leaves the view alone; the first call has no host
    // and goes on.
    if (host_ && look == built_)
        return;
    built_ = look;
    auto* next = new QWidget(this);
    if (builder_)
        builder_(next, look.name, look.face);
    if (host_) {
        delete layout()->replaceWidget(host_, next); // the old layout item is ours to free
        // Out of the layout the old host is still a child and would stay visible until the event
        // loop deletes it.
        host_->hide();
        host_->deleteLater();
    } else {
        layout()->addWidget(next);
    }
    host_ = next;
}

QCoro::Task<> PeerName::loadFor(QString userID)
{
    if (!source_.load)
        co_return;
    QPointer<PeerName> self(this);
    auto loading = source_.load(userID);
    const std::optional<PeerLook> found = co_await std::move(loading);
    // Drops an answer for an earlier user: after a change from A to B, a late answer for A no
    // longer matches userID_.
    if (!self || !found || found->name.isEmpty() || userID != userID_)
        co_return;
    loaded_ = found;
    build();
}

} // namespace kesh::ui::us
