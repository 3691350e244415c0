/*
 * Holds the signed-in account's moments state: badge, settings, tags, friends, people's names and
 * cached posts. start connects the signals and calls switched, which clears the state for a new
 * account and starts the loads. The coroutines that store a reply copy user_ first and compare it
 * after the await, through a QPointer, so an answer for an earlier account or a destroyed object
 * is dropped. nameOf and faceOf read what loadFriends, ensurePeople and remember have gathered,
 * and peopleTick tells observers to read again.
 */
#include "src/im/moments/moments.h"

#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/api/square/square_records.h"
#include "src/util/app_error.h"
#include "src/util/caught.h"

#include <QPointer>

namespace kesh::im {

using namespace kesh::api;

namespace {
constexpr int kFriendPage = 500;

QString seenKey(const QString& user) { return QStringLiteral("moments.seen.") + user; }

AppError staleBase(const char* key) { return AppError(409, t(QString::fromLatin1(key))); }
} // namespace

Moments& Moments::I()
{
    // Allocated once and not deleted, so no destructor runs at program exit.
    static Moments* store = new Moments();
    return *store;
}

Moments::Moments(QObject* parent) : QObject(parent) {}

void Moments::start(MomentsSeams seams)
{
    // Later calls are ignored, their seams included.
    if (started_)
        return;
    started_ = true;
    seams_ = std::move(seams);
    if (seams_.userChanged)
        connect(seams_.userChanged, &ObservableSignal::changed, this, [this] { switched(); });
    if (seams_.contactsTick)
        connect(seams_.contactsTick, &ObservableSignal::changed, this, [this] { loadFriends(); });
    if (seams_.readyChanged)
        connect(seams_.readyChanged, &ObservableSignal::changed, this, [this] {
            if (ready())
                loadFriends();
        });
    if (seams_.momentsNotices)
        seams_.momentsNotices->listen(this, [this](const QString&) { refreshBadge(); });
    // Picks up an account that was signed in before the signals were connected; seams_ must be in
    // place by now.
    switched();
}

void Moments::switched()
{
    const std::optional<QString> id = current();
    if (id == user_)
        return;
    // Coroutines still waiting compare their account with user_, so this assignment makes them
    // drop their replies.
    user_ = id;
    settingsLoadedFor_.reset();
    tagsLoadedFor_.reset();
    unread.set(0);
    newPostDot.set(false);
    latestActor.set(std::nullopt);
    settings.set({});
    tags.set({});
    people_.clear();
    asking_.clear();
    posts_.clear();
    friends_.clear();
    friendIDs_.clear();
    badge_.reset();
    seen_ = 0;
    if (!id)
        return;
    if (seams_.prefs) {
        try {
            // Read before refreshBadge, because showDot compares the badge with seen_; a missing
            // value or a failed read leaves 0.
            seen_ = seams_.prefs->getInt(seenKey(*id)).value_or(0);
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "a moments request");
        }
    }
    refreshBadge();
    loadSettings();
    loadTags();
    if (ready())
        loadFriends();
}

bool Moments::showDot(const MomentBadge& badge) const
{
    // An own post raises no dot, nor does a badge without author or time. The strict comparison
    // makes a post at exactly seen_ count as seen.
    return badge.latestAuthor && badge.latestAt && *badge.latestAuthor != user_.value_or(QString()) &&
           badge.latestAt->toMSecsSinceEpoch() > seen_;
}

QCoro::Task<> Moments::refreshBadge()
{
    const std::optional<QString> account = user_;
    if (!account || !seams_.api)
        co_return;
    // The object may be destroyed while a request runs, so members are reached through self after
    // an await; api is copied to keep it alive meanwhile.
    QPointer self(this);
    const std::shared_ptr<MomentsApi> api = seams_.api;
    try {
        const MomentBadge badge = co_await api->badge();
        if (!self || self->user_ != account)
            co_return;
        self->badge_ = badge;
        self->unread.set(badge.unread);
        self->newPostDot.set(self->showDot(badge));
        if (badge.unread < 1) {
            self->latestActor.set(std::nullopt);
            co_return;
        }
        const QList<MomentNote> notes = co_await api->inbox(1);
        if (!self || self->user_ != account)
            co_return;
        const std::optional<MomentNote> note = notes.isEmpty() ? std::nullopt : std::optional(notes.first());
        self->latestActor.set(note ? std::optional<QString>(note->actor) : std::nullopt);
        if (note)
            self->ensurePeople({note->actor});
    } catch (...) {
        logCaught(lcImCaught(), "loading the moments inbox");
    }
}

QCoro::Task<> Moments::markSeen(std::optional<QDateTime> newest)
{
    const qint64 a = newest ? newest->toMSecsSinceEpoch() : 0;
    const qint64 b = badge_ && badge_->latestAt ? badge_->latestAt->toMSecsSinceEpoch() : 0;
    // Takes the later of newest and the badge's time, so the badge at hand no longer raises the
    // dot. With newest at 250 and the badge at 300, d is 300.
    const qint64 d = std::max(a, b);
    newPostDot.set(false);
    // seen_ moves forward only, so marking an older post does not bring the dot back.
    if (seen_ < d && user_) {
        seen_ = d;
        if (seams_.prefs) {
            try {
                seams_.prefs->setInt(seenKey(*user_), d);
            } catch (const std::exception&) {
                logCaught(lcImCaught(), "a moments request");
            }
        }
    }
    co_return;
}

QCoro::Task<> Moments::markInboxRead()
{
    // Cleared before the request; if that fails, the next successful refreshBadge restores the
    // server's count.
    unread.set(0);
    latestActor.set(std::nullopt);
    if (!seams_.api)
        co_return;
    const std::shared_ptr<MomentsApi> api = seams_.api;
    try {
        co_await api->readInbox();
    } catch (...) {
        logCaught(lcImCaught(), "marking the moments inbox read");
    }
}

QCoro::Task<> Moments::loadSettings()
{
    const std::optional<QString> account = user_;
    if (!account || !seams_.api)
        co_return;
    QPointer self(this);
    const std::shared_ptr<MomentsApi> api = seams_.api;
    try {
        const MomentSettings reply = co_await api->settings();
        if (self && self->user_ == account) {
            self->settings.set(reply);
            // Marks settings as the server's copy for this account, which lets saveSettings send
            // without fetching first. A failed load does not set it.
            self->settingsLoadedFor_ = account;
        }
    } catch (...) {
        logCaught(lcImCaught(), "loading moments settings");
    }
}

QCoro::Task<> Moments::saveSettings(MomentSettings value)
{
    const std::optional<QString> account = user_;
    if (!account || !seams_.api)
        throw AppError(0, t(QStringLiteral("im.app.notLoggedIn")));
    QPointer self(this);
    const std::shared_ptr<MomentsApi> api = seams_.api;
    if (settingsLoadedFor_ != account) {
        // The edit was made on a copy that is not the server's: load it first
        // and send nothing when that fails or the copy differs.
        const MomentSettings base = settings.value();
        const MomentSettings server = co_await api->settings();
        if (!self || self->user_ != account)
            throw AppError(0, t(QStringLiteral("common.userChangedNotSaved")));
        // Published before the comparison, so after a stale-base error the server's copy is on
        // show and a second save goes straight out.
        self->settings.set(server);
        self->settingsLoadedFor_ = account;
        if (!(server == base))
            throw staleBase("moments.staleSettings");
    }
    const MomentSettings saved = co_await api->saveSettings(value);
    if (self && self->user_ == account)
        self->settings.set(saved);
}

QCoro::Task<> Moments::loadTags()
{
    const std::optional<QString> account = user_;
    if (!account || !seams_.api)
        co_return;
    QPointer self(this);
    const std::shared_ptr<MomentsApi> api = seams_.api;
    try {
        const QList<MomentTag> reply = co_await api->tags();
        if (self && self->user_ == account) {
            self->tags.set(reply);
            self->tagsLoadedFor_ = account;
        }
    } catch (...) {
        logCaught(lcImCaught(), "loading moment tags");
    }
}

QCoro::Task<> Moments::saveTags(QList<MomentTag> value)
{
    const std::optional<QString> account = user_;
    if (!account || !seams_.api)
        throw AppError(0, t(QStringLiteral("im.app.notLoggedIn")));
    QPointer self(this);
    const std::shared_ptr<MomentsApi> api = seams_.api;
    // Same guard as in saveSettings. switched empties tags, so an edit made before loadTags
    // succeeds starts from an empty list; if the server holds three tags, nothing is sent, the
    // three are published and the caller gets the 409 from staleBase.
    if (tagsLoadedFor_ != account) {
        const QList<MomentTag> base = tags.value();
        const QList<MomentTag> server = co_await api->tags();
        if (!self || self->user_ != account)
            throw AppError(0, t(QStringLiteral("common.userChangedNotSaved")));
        self->tags.set(server);
        self->tagsLoadedFor_ = account;
        if (server != base)
            throw staleBase("moments.staleTags");
    }
    const QList<MomentTag> saved = co_await api->saveTags(value);
    if (self && self->user_ == account)
        self->tags.set(saved);
}

QCoro::Task<> Moments::loadFriends()
{
    if (!ready() || !seams_.friendPage)
        co_return;
    const std::optional<QString> account = user_;
    QPointer self(this);
    const auto page = seams_.friendPage;
    QList<openim::FriendInfo> all;
    try {
        // Stops at the first short page: 1000 friends take offsets 0, 500 and 1000, the last one
        // empty. The account is compared after the loop, before anything is stored.
        for (int offset = 0;; offset += kFriendPage) {
            const QList<openim::FriendInfo> part = co_await page(offset, kFriendPage);
            if (!self)
                co_return;
            all += part;
            if (part.size() < kFriendPage)
                break;
        }
    } catch (...) {
        // One failed page discards the pages read so far and leaves the earlier friends in place.
        co_return;
    }
    if (!self || self->user_ != account)
        co_return;
    self->friends_ = all;
    self->friendIDs_.clear();
    for (const openim::FriendInfo& f : all) {
        const QString id = f.userID.value_or(QString());
        self->friendIDs_.insert(id);
        QString name = f.remark.value_or(QString());
        if (name.isEmpty())
            name = f.nickname.value_or(QString());
        if (name.isEmpty())
            name = id;
        self->people_.insert(id, {name, f.faceURL.value_or(QString())});
    }
    self->peopleTick.set(self->peopleTick.value() + 1);
}

void Moments::remember(const QList<MomentPost>& posts)
{
    for (const MomentPost& p : posts) {
        posts_.insert(p.id, p);
        // A post without an author name must not overwrite a known profile. The profile entry
        // takes face before name, the reverse of people_.
        if (!p.authorName.isEmpty())
            kesh::api::squareProfiles().insert(p.author, {p.authorFace, p.authorName});
    }
}

std::optional<MomentPost> Moments::cached(const QString& id) const
{
    const auto it = posts_.constFind(id);
    if (it == posts_.constEnd())
        return std::nullopt;
    return *it;
}

void Moments::changed(const QString& id, const std::optional<MomentPost>& post)
{
    if (post)
        posts_.insert(id, *post);
    else
        posts_.remove(id);
    // Published after the cache is updated, so a listener that calls cached sees the new state; an
    // empty post tells it that the entry was removed.
    postChanges.publish({id, post});
}

QSet<QString> Moments::peopleIn(const QList<MomentPost>& posts)
{
    QSet<QString> out;
    for (const MomentPost& p : posts) {
        out.insert(p.author);
        for (const MomentLike& l : p.likes)
            out.insert(l.user);
        for (const MomentComment& c : p.comments) {
            out.insert(c.user);
            // Empty for a comment that is not a reply; ensurePeople skips empty ids.
            out.insert(c.replyTo);
        }
    }
    return out;
}

QCoro::Task<> Moments::ensurePeople(QSet<QString> ids)
{
    if (!ready() || !seams_.usersInfo)
        co_return;
    const QString me = current().value_or(QString());
    QStringList ask;
    for (const QString& id : ids) {
        if (id.isEmpty() || id == me || people_.contains(id) || asking_.contains(id))
            continue;
        // Keeps overlapping calls from asking twice. After a success the ids stay in, so one that
        // the reply left out is not asked for again until switched clears the set.
        asking_.insert(id);
        ask << id;
    }
    if (ask.isEmpty())
        co_return;
    QPointer self(this);
    const auto usersInfo = seams_.usersInfo;
    const std::optional<QString> account = user_;
    try {
        const QList<openim::PublicUserInfo> found = co_await usersInfo(ask);
        if (!self || self->user_ != account)
            co_return;
        for (const openim::PublicUserInfo& u : found)
            self->people_.insert(u.userID.value_or(QString()),
                                 {u.nickname.value_or(QString()), u.faceURL.value_or(QString())});
        self->peopleTick.set(self->peopleTick.value() + 1);
    } catch (...) {
        // After a failure the ids may be asked for again; if the account changed, asking_ belongs
        // to the new one and is left alone.
        if (self && self->user_ == account) {
            for (const QString& id : ask)
                self->asking_.remove(id);
        }
    }
}

QString Moments::nameOf(const QString& id) const
{
    const auto self = seams_.selfInfo ? seams_.selfInfo() : std::nullopt;
    // The own name comes from selfInfo, since ensurePeople leaves the own id out.
    if (!id.isEmpty() && id == current().value_or(QString()) && self)
        return self->nickname.value_or(id);
    const auto person = people_.constFind(id);
    // An entry with an empty name gives way to the square profile and is used only if there is
    // none; the general word is for ids without either.
    if (person != people_.constEnd() && !person->name.isEmpty())
        return person->name;
    const auto& profiles = kesh::api::squareProfiles();
    if (const auto p = profiles.constFind(id); p != profiles.constEnd())
        return p->name;
    if (person != people_.constEnd())
        return person->name;
    if (!id.isEmpty())
        return t(QStringLiteral("app.im.moments.user"));
    return QString();
}

QString Moments::faceOf(const QString& id) const
{
    const auto self = seams_.selfInfo ? seams_.selfInfo() : std::nullopt;
    if (!id.isEmpty() && id == current().value_or(QString()) && self)
        return self->faceURL.value_or(QString());
    const auto person = people_.constFind(id);
    // Same order as in nameOf, but an unknown id gives an empty string.
    if (person != people_.constEnd() && !person->face.isEmpty())
        return person->face;
    const auto& profiles = kesh::api::squareProfiles();
    if (const auto p = profiles.constFind(id); p != profiles.constEnd())
        return p->face;
    if (person != people_.constEnd())
        return person->face;
    return QString();
}

} // namespace kesh::im

#include "moc_moments.cpp"
