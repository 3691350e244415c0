#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "src/api/moments/moment_records.h"
#include "src/util/observable.h"

namespace kesh::ui::moments {

// What a comment is written to: a post, or a comment of it (a reply to its author).
struct CommentTarget {
    kesh::api::MomentPost post;
    std::optional<kesh::api::MomentComment> comment;

    bool operator==(const CommentTarget& o) const
    {
        const auto cid = [](const CommentTarget& t) { return t.comment ? std::optional<QString>(t.comment->id) : std::nullopt; };
        return post.id == o.post.id && cid(*this) == cid(o);
    }
};

// The popup and reply state of one page of posts, shared by its tiles, its
// comment bar and its scroll handling.
class MomentsHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The post whose like-comment popup is open; at most one per page.
    Observable<std::optional<QString>> openMenu;
    // What the page's comment bar answers; none hides the bar.
    Observable<std::optional<CommentTarget>> target;
};

} // namespace kesh::ui::moments
