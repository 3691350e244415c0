#pragma once

#include "src/api/moments/moment_records.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace kesh::im {

class Moments;

// One page of posts as the server sends it for any list of posts.
struct PostPage {
    std::optional<QString> next; // cursor of the following page; none on the last
    QList<kesh::api::MomentPost> posts;
};

// "posts": the object entries, in order (anything else gives none);
// "next": a text of at least one character, else none.
PostPage readPostPage(const QJsonObject& json);

// A scrolling list of posts: pages through them with its owner's fetch and
// follows the store's post changes, so a like, comment, deletion or new post
// made anywhere shows at once. Every change assigns a new list and emits
// changed().
class PostList : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<PostPage>(std::optional<QString> cursor)>;
    using TakesNew = std::function<bool(const kesh::api::MomentPost&)>;
    using ErrorText = std::function<QString(std::exception_ptr)>;

    // How a failed load is put into words; the screens install theirs.
    static void setErrorText(ErrorText text);

    // store: none for the process's store.
    explicit PostList(Fetch fetch, TakesNew takesNew = {}, Moments* store = nullptr, QObject* parent = nullptr);

    // Loads the first page; never fails. A later refresh supersedes an
    // earlier one, and a next page still in flight is dropped.
    QCoro::Task<> refresh();
    // Loads the page after next(); nothing while loading or on the last page.
    QCoro::Task<> more();
    void seed(PostPage page);
    void remove(const QString& postID);

    const QList<kesh::api::MomentPost>& posts() const { return posts_; }
    const std::optional<QString>& next() const { return next_; }
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    const std::optional<QString>& error() const { return error_; }

signals:
    void changed();

private:
    void onChange(const QString& id, const std::optional<kesh::api::MomentPost>& post);
    void took(const QList<kesh::api::MomentPost>& posts);

    Fetch fetch_;
    TakesNew takesNew_;
    Moments* store_;
    QList<kesh::api::MomentPost> posts_;
    std::optional<QString> next_;
    bool loading_ = false;
    bool loaded_ = false;
    std::optional<QString> error_;
    int generation_ = 0; // moves with every refresh
};

} // namespace kesh::im
