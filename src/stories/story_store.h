#pragma once

#include "src/api/stories/story_records.h"
#include "src/util/observable.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// The shared feed of stories that every story row, header and viewer shows,
// the set of stories known to be gone and the flag of the row above the chat
// list.
namespace kesh::stories {

class StoryStore : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<api::StoryFeed>()>;

    explicit StoryStore(Loader loader, QObject* parent = nullptr);

    const api::StoryFeed& feed() const { return feed_; }

    // Fetches a fresh feed; only the latest load may change it. Never fails.
    QCoro::Task<> load();
    // Marks a friend's story seen; listeners hear only of a real change.
    void markSeen(const QString& storyID);
    // Appends a just-published own story.
    void addMine(const api::Story& story);
    void removeMine(const QString& storyID);
    // Empties the feed and drops the loads in flight.
    void clear();
    // Tests and the gallery: where feeds come from from now on.
    void setLoaderForTesting(Loader loader) { loader_ = std::move(loader); }

signals:
    void changed();

private:
    Loader loader_;
    api::StoryFeed feed_;
    qint64 generation_ = 0;
};

// The one store of the process, loading from the business API (the feed and
// the newest square story of each followed person, in parallel).
StoryStore& storyStore();
// Ids of stories known to be deleted or expired; only grows.
Observable<QSet<QString>>& goneStories();
void markStoryGone(const QString& storyID);
// Whether the story row above the chat list is open.
Observable<bool>& storiesExpanded();

} // namespace kesh::stories
