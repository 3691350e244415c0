/*
 * Keeps a paged list of posts in step with both its own fetches and the changes the store
 * broadcasts. A refresh replaces the list, a next page extends it, and both hand their posts to
 * the store before showing them. Results are applied only if the list still exists and no later
 * refresh has moved generation_. Store changes edit the list directly, without a fetch.
 */
#include "src/im/moments/post_list.h"

#include "src/im/moments/moments.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>

namespace kesh::im {

using kesh::api::MomentPost;

namespace {

// One function shared by all lists. Until another is installed it gives the exception's what()
// text, or an empty string for anything not derived from std::exception.
PostList::ErrorText& errorText()
{
    static PostList::ErrorText text = [](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QString();
        }
    };
    return text;
}

} // namespace

PostPage readPostPage(const QJsonObject& json)
{
    PostPage page;
    for (const QJsonValue& v : json.value(QStringLiteral("posts")).toArray()) {
        if (v.isObject())
            page.posts.append(MomentPost::fromJson(v.toObject()));
    }
    const QJsonValue next = json.value(QStringLiteral("next"));
    if (next.isString() && !next.toString().isEmpty())
        page.next = next.toString();
    return page;
}

void PostList::setErrorText(ErrorText text)
{
    // An empty function is ignored, so errorText() can be called without a check.
    if (text)
        errorText() = std::move(text);
}

PostList::PostList(Fetch fetch, TakesNew takesNew, Moments* store, QObject* parent)
    : QObject(parent), fetch_(std::move(fetch)), takesNew_(std::move(takesNew)), store_(store ? store : &Moments::I())
{
    store_->postChanges.listen(this, [this](const std::pair<QString, std::optional<MomentPost>>& e) {
        onChange(e.first, e.second);
    });
}

void PostList::took(const QList<MomentPost>& posts)
{
    store_->remember(posts);
    // The people lookup is started but not awaited, so the posts do not wait for it.
    store_->ensurePeople(Moments::peopleIn(posts));
}

QCoro::Task<> PostList::refresh()
{
    QPointer<PostList> self(this);
    // With two overlapping refreshes holding 1 and 2, the first one resumes, finds 2 and leaves
    // the list and loading_ to the second.
    const int generation = ++generation_;
    loading_ = true;
    emit changed();
    // The copy lives in the coroutine, so the callable and its captures outlast the list if that
    // is destroyed during the wait.
    const Fetch fetch = fetch_;
    std::optional<PostPage> page;
    std::exception_ptr failure;
    try {
        page = co_await fetch(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    // A later refresh owns the list now.
    if (!self || self->generation_ != generation)
        co_return;
    if (page) {
        self->took(page->posts);
        self->posts_ = page->posts;
        self->next_ = page->next;
        self->error_.reset();
    } else {
        // A failed refresh keeps the old posts and cursor, and still counts as loaded.
        self->error_ = errorText()(failure);
    }
    self->loading_ = false;
    self->loaded_ = true;
    emit self->changed();
}

QCoro::Task<> PostList::more()
{
    if (loading_ || !next_)
        co_return;
    QPointer<PostList> self(this);
    // The generation is read, not moved: a next page never supersedes a refresh.
    const int generation = generation_;
    loading_ = true;
    emit changed();
    const Fetch fetch = fetch_;
    std::optional<PostPage> page;
    std::exception_ptr failure;
    try {
        page = co_await fetch(next_);
    } catch (...) {
        failure = std::current_exception();
    }
    // A refresh started meanwhile replaced the list this page continued.
    if (!self || self->generation_ != generation)
        co_return;
    if (page) {
        self->took(page->posts);
        // Posts already held are skipped, as pages can overlap: a list of a, b continued by b, c
        // becomes a, b, c.
        QSet<QString> held;
        for (const MomentPost& p : self->posts_)
            held.insert(p.id);
        QList<MomentPost> grown = self->posts_;
        for (const MomentPost& p : page->posts) {
            if (!held.contains(p.id))
                grown.append(p);
        }
        self->posts_ = grown;
        self->next_ = page->next;
    } else {
        // next_ is untouched, so another call asks for the same page again.
        self->error_ = errorText()(failure);
    }
    self->loading_ = false;
    emit self->changed();
}

void PostList::seed(PostPage page)
{
    took(page.posts);
    posts_ = page.posts;
    next_ = page.next;
    error_.reset();
    loaded_ = true;
    emit changed();
}

void PostList::remove(const QString& postID)
{
    for (qsizetype i = 0; i < posts_.size(); ++i) {
        if (posts_[i].id == postID) {
            QList<MomentPost> rest = posts_;
            rest.removeAt(i);
            posts_ = rest;
            emit changed();
            return;
        }
    }
}

void PostList::onChange(const QString& id, const std::optional<MomentPost>& post)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < posts_.size(); ++i) {
        if (posts_[i].id == id) {
            at = i;
            break;
        }
    }
    QList<MomentPost> out = posts_;
    if (at < 0) {
        if (!post || !takesNew_ || !takesNew_(*post))
            return;
        // A new post must be strictly newer than the first one. With 10:00 on top, 10:01 is
        // prepended while 10:00 and 09:59 are ignored; an empty list skips this test.
        if (!posts_.isEmpty() && !(post->createdAt > posts_.first().createdAt))
            return;
        out.prepend(*post);
    } else if (post) {
        // A post already listed is replaced where it stands, without asking takesNew_ again.
        out[at] = *post;
    } else {
        out.removeAt(at);
    }
    posts_ = out;
    emit changed();
}

} // namespace kesh::im
