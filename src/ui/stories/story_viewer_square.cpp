// The story viewer's square actions: the side column beside a square story,
// the like, comments, share, report, block and the owner's profile.
#include "src/ui/stories/story_viewer_page.h"

#include "src/api/stories/stories_client.h"
#include "src/im/im.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/toast.h"

#include <QPointer>

namespace kesh::ui::stories {

// Builds the column of actions beside a square story and runs what its buttons ask for. A click
// goes through a callback set in buildSide() to an operation, most of them taken from the shared
// hook. Results that change the story come back through setStory(), which stores it in the current
// group and rebuilds the column. Callbacks read the cursor when clicked, not when the column was
// built. Code that touches the page after a wait checks a QPointer first, since the page may be
// gone by then.
StorySideHook& storySideHook()
{
    static StorySideHook hook;
    return hook;
}

void StoryViewerPage::buildSide()
{
    // The old column goes before the checks below, so a closing page, an empty list or an unset
    // hook leaves side_ null.
    if (side_) {
        // Later, not now: this may run inside one of the column's own clicks.
        side_->hide();
        side_->deleteLater();
        side_ = nullptr;
    }
    // An open menu had set dialog_ through onMenu. With the column discarded the flag is cleared
    // here, or the story could stay paused.
    if (sideMenu_) { // its menu went with it
        sideMenu_ = false;
        dialog_ = false;
    }
    const StorySideHook& hook = storySideHook();
    if (!square_ || !hook.column || closing_ || groups_->isEmpty())
        return;
    const api::Story story = cur_.current();
    const QString user = groups_->at(cur_.group()).user;
    StorySideInputs in;
    in.story = story;
    in.mine = mine();
    in.faceInert = !hook.profile || (square_->noProfile && square_->noProfile(user));
    in.liked = liked_.contains(story.id);
    in.onLike = [this] { like(); };
    in.onComments = [this] {
        // The hook is read again at click time. showComments() relies on this check, because it
        // calls the function without testing it.
        if (storySideHook().comments)
            hold([this] { return showComments(); });
    };
    in.onShare = [this] {
        if (auto share = storySideHook().share)
            hold([this, share] { return share(this, cur_.current()); });
    };
    in.onFace = [this] {
        if (auto profile = storySideHook().profile)
            hold([this, profile] { return profile(this, groups_->at(cur_.group()).user); });
    };
    in.onMore = [this](const QString& word) { hold([this, word] { return squareMenu(word); }); };
    in.onMenu = [this](bool open) {
        sideMenu_ = open;
        dialog_ = open;
        sync();
    };
    side_ = hook.column(std::move(in), column_);
    side_->setObjectName(QStringLiteral("storySide"));
    layoutColumn();
    side_->show();
}

// Looks only in the group the cursor is on now and returns a copy, so an operation that ends after
// a move to another person gets nothing back.
std::optional<api::Story> StoryViewerPage::storyInGroup(const QString& storyID) const
{
    if (groups_->isEmpty())
        return std::nullopt;
    for (const api::Story& s : groups_->at(cur_.group()).stories)
        if (s.id == storyID)
            return s;
    return std::nullopt;
}

void StoryViewerPage::setStory(const api::Story& story)
{
    if (groups_->isEmpty())
        return;
    QList<api::Story>& stories = (*groups_)[cur_.group()].stories;
    for (api::Story& s : stories)
        if (s.id == story.id)
            s = story;
    // A story that is no longer on screen is only updated in the list; the column belongs to the
    // current one.
    if (cur_.current().id == story.id)
        buildSide();
}

QCoro::Task<> StoryViewerPage::like()
{
    const api::Story story = cur_.current();
    if (mine() || liked_.contains(story.id))
        co_return;
    // Marked before the request, so a second click returns early, and before setStory(), so the
    // rebuilt column already shows the like. A count of 4 becomes 5 at once.
    liked_.insert(story.id);
    setStory(story.copyWith({}, story.likes + 1));
    QPointer<StoryViewerPage> self(this);
    try {
        QCoro::Task<QJsonValue> liking = im::Im::I().biz().stories().viewStory(story.id, QStringLiteral("❤️"));
        co_await std::move(liking);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // The mark goes first here too, for the same rebuild. The count is taken from the story as
        // stored now, so 5 goes back to 4, and it stops at 0.
        self->liked_.remove(story.id);
        if (const std::optional<api::Story> found = self->storyInGroup(story.id))
            self->setStory(found->copyWith({}, std::max<qint64>(found->likes - 1, 0)));
        toast(self, errText(e));
    }
}

QCoro::Task<> StoryViewerPage::showComments()
{
    const api::Story story = cur_.current();
    QPointer<StoryViewerPage> self(this);
    QCoro::Task<std::optional<qint64>> showing = storySideHook().comments(this, story);
    const std::optional<qint64> count = co_await std::move(showing);
    if (!self || !count || self->closing_)
        co_return;
    // Fetched afresh instead of reusing the copy from before the wait, so a like made meanwhile is
    // kept and only the comment count changes.
    if (const std::optional<api::Story> found = self->storyInGroup(story.id))
        self->setStory(found->copyWith({}, {}, *count));
}

QCoro::Task<> StoryViewerPage::squareMenu(QString word)
{
    const api::Story story = cur_.current();
    if (word == QLatin1String("report")) {
        if (auto report = storySideHook().report) {
            QCoro::Task<> reporting = report(this, story);
            co_await std::move(reporting);
        }
        co_return;
    }
    // Any word other than "report" ends up here, so a new menu word needs its own branch above.
    QCoro::Task<> blocking = block(story);
    co_await std::move(blocking);
}

QCoro::Task<> StoryViewerPage::block(api::Story story)
{
    auto blockOn = storySideHook().block;
    if (!blockOn)
        co_return;
    QPointer<StoryViewerPage> self(this);
    QCoro::Task<bool> asking = blockOn(this, story.owner);
    const bool blocked = co_await std::move(asking);
    if (!blocked || !self || self->closing_)
        co_return;
    QList<api::StoryGroup>& groups = *self->groups_;
    // Searched after the answer, because the list and the cursor may have moved while the question
    // was open.
    qsizetype at = -1;
    for (qsizetype i = 0; i < groups.size() && at < 0; ++i)
        if (groups.at(i).user == story.owner)
            at = i;
    if (at < 0)
        co_return;
    const qsizetype current = self->cur_.group();
    groups.removeAt(at);
    if (groups.isEmpty()) {
        self->close();
        co_return;
    }
    if (at != current) { // the person on screen stays
        // Removing an earlier person shifts the others down: with person 1 removed while 3 is
        // shown, the cursor goes to 2 and keeps its story. Removing a later person leaves the
        // index as it is.
        self->cur_.moveTo(at < current ? current - 1 : current, self->cur_.story());
        co_return;
    }
    // The size is already one smaller: of three people, removing index 2 leaves size 2, which
    // equals at. The cursor needs a valid place before morePeople() runs.
    if (at == groups.size()) { // it was the last person: more, or the page closes
        self->cur_.moveTo(groups.size() - 1, 0);
        self->morePeople();
        co_return;
    }
    // The next person has slid into the removed place, so the same index now starts their first
    // story.
    self->cur_.moveTo(at, 0);
    self->showCurrent();
}

} // namespace kesh::ui::stories
