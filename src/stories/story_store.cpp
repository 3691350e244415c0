/*
 * Keeps the story feed in memory and announces changes to it through one signal. A load replaces
 * the feed as a whole, while the other methods build a new feed from the current one and then
 * emit. The process-wide store gets its data from loadFeed, which joins the friends' feed with
 * followed people's square stories.
 */
#include "src/stories/story_store.h"

#include "src/api/square/square_records.h"
#include "src/api/stories/stories_client.h"
#include "src/im/im.h"

#include <QPointer>

#include <exception>

namespace kesh::stories {

StoryStore::StoryStore(Loader loader, QObject* parent) : QObject(parent), loader_(std::move(loader)) {}

QCoro::Task<> StoryStore::load()
{
    QPointer<StoryStore> self(this);
    // Each load takes a new number and may store its result only while that number is current. If
    // load 1 answers after load 2 has started, 1 no longer equals 2 and its feed is dropped.
    const qint64 mine = ++generation_;
    try {
        QCoro::Task<api::StoryFeed> loading = loader_();
        api::StoryFeed fresh = co_await std::move(loading);
        // The pointer is tested first, since the store may have been destroyed during the wait and
        // its members could not be read.
        if (!self || self->generation_ != mine)
            co_return;
        self->feed_ = std::move(fresh);
        emit self->changed();
    } catch (const std::exception& e) {
        // The previous feed stays in place and no signal is sent.
        qDebug("stories not loaded: %s", e.what());
    }
}

void StoryStore::markSeen(const QString& storyID)
{
    bool touched = false;
    QList<api::StoryGroup> groups = feed_.friends;
    for (api::StoryGroup& g : groups) {
        QList<api::Story> stories = g.stories;
        bool here = false;
        for (api::Story& s : stories) {
            // Skipping stories already seen keeps a repeated call from emitting a change.
            if (s.id == storyID && !s.seen) {
                s = s.copyWith(true);
                here = true;
            }
        }
        if (here) {
            g = g.copyWith(std::move(stories));
            touched = true;
        }
    }
    if (!touched)
        return;
    feed_ = api::StoryFeed{feed_.mine, std::move(groups)};
    emit changed();
}

void StoryStore::addMine(const api::Story& story)
{
    feed_ = api::StoryFeed{feed_.mine + QList<api::Story>{story}, feed_.friends};
    emit changed();
}

void StoryStore::removeMine(const QString& storyID)
{
    QList<api::Story> mine = feed_.mine;
    mine.removeIf([&storyID](const api::Story& s) { return s.id == storyID; });
    feed_ = api::StoryFeed{std::move(mine), feed_.friends};
    emit changed();
}

void StoryStore::clear()
{
    // Without the new number, a load started before the clearing could fill the feed again.
    ++generation_;
    feed_ = api::StoryFeed::empty();
    emit changed();
}

namespace {

QCoro::Task<QList<api::SquareItem>> followedSquareItems(api::BizApi biz)
{
    try {
        QCoro::Task<api::SquarePage> paging = biz.stories().squareStoriesBy(60, true);
        const api::SquarePage page = co_await std::move(paging);
        co_return page.items;
    } catch (const std::exception&) {
        // A failed square request counts as no items, so the friends' stories can still be shown.
        co_return QList<api::SquareItem>{};
    }
}

QCoro::Task<api::StoryFeed> loadFeed()
{
    const api::BizApi biz = im::Im::I().biz();
    // QCoro tasks start running when called, so both requests are under way before the first wait.
    QCoro::Task<QList<api::SquareItem>> square = followedSquareItems(biz);
    QCoro::Task<api::StoryFeed> friends = biz.stories().stories();
    // The square request is awaited whatever the friends' one did.
    std::exception_ptr failed;
    api::StoryFeed feed;
    try {
        feed = co_await std::move(friends);
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the error is kept and rethrown after
        // the square request has ended.
        failed = std::current_exception();
    }
    const QList<api::SquareItem> items = co_await std::move(square);
    if (failed)
        std::rethrow_exception(failed);
    co_return api::withFollowing(feed, items);
}

} // namespace

StoryStore& storyStore()
{
    static StoryStore* store = new StoryStore(&loadFeed); // lives as long as the process
    return *store;
}

Observable<QSet<QString>>& goneStories()
{
    static Observable<QSet<QString>> gone;
    return gone;
}

void markStoryGone(const QString& storyID)
{
    if (goneStories().value().contains(storyID))
        return;
    QSet<QString> more = goneStories().value();
    more.insert(storyID);
    goneStories().set(std::move(more));
}

Observable<bool>& storiesExpanded()
{
    static Observable<bool> expanded{false};
    return expanded;
}

} // namespace kesh::stories
