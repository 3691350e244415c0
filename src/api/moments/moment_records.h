#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "src/api/square/feed_records.h"

namespace kesh::api {

// One picture or video of a moment.
struct MomentMedia {
    QString type = QStringLiteral("img"); // "img" or "video"
    QString url;
    QString thumb; // poster picture of a video
    qint64 w = 0;
    qint64 h = 0;
    qint64 dur = 0; // seconds

    bool isVideo() const { return type == QLatin1String("video"); }
    const QString& cover() const { return isVideo() ? thumb : url; }

    static MomentMedia fromJson(const QJsonObject& o);
    // "type" and "url" always; "thumb" when not empty; "w", "h", "dur" when above 0.
    QJsonObject toJson() const;
};

// Who sees a moment: "public", "private", "square", "include" or "exclude".
struct MomentVisibility {
    QString mode = QStringLiteral("public");
    QStringList tags;  // friend-tag ids the mode applies to
    QStringList users; // user ids the mode applies to

    bool restricted() const;
    // False only for a restricted visibility that names no tag and no user.
    bool complete() const;

    static MomentVisibility fromJson(const QJsonObject& o);
    // "mode" always; "tags" and "users" only when restricted and not empty.
    QJsonObject toJson() const;
};

struct MomentComment {
    QString id; // "tmp-…" while not confirmed by the server
    QString user;
    QString text;
    QString replyTo; // user answered; empty for none
    QDateTime at;

    static MomentComment fromJson(const QJsonObject& o);
};

struct MomentLike {
    QString user;

    static MomentLike fromJson(const QJsonObject& o);
};

// A moment, or a note of the public square (which adds a title, topics,
// music, saves and a collection).
struct MomentPost {
    QString id;
    QString author;
    QString text;
    QList<MomentMedia> media;
    std::optional<MomentVisibility> visibility;
    QStringList mentions;
    QList<MomentLike> likes;       // server order; local additions at the end
    QList<MomentComment> comments; // server order; local additions at the end
    QDateTime createdAt;
    QString title;
    QStringList topics;
    std::optional<NoteMusic> music;
    qint64 saves = 0;
    bool saved = false;
    QString authorName;
    QString authorFace;
    QString collection;
    std::optional<CollRef> coll;

    bool likedBy(const QString& user) const;
    // Shown on the public square as well.
    bool isPublic() const { return visibility && visibility->mode == QLatin1String("square"); }
    static MomentPost fromJson(const QJsonObject& o);
};

// The post with user's like set or removed; the post itself when already liked.
MomentPost withLike(const MomentPost& post, const QString& user, bool on);
// The post with comment appended, replacing one with the same id.
MomentPost withComment(const MomentPost& post, const MomentComment& comment);
MomentPost withoutComment(const MomentPost& post, const QString& commentID);
// The commenter and the post's author may delete a comment.
bool canDeleteComment(const MomentPost& post, const MomentComment& comment, const std::optional<QString>& me);

// The user's moment privacy settings.
struct MomentSettings {
    QStringList hideFrom; // users who do not see the user's moments
    QStringList hideThem; // users whose moments the user does not see
    QString range;        // "3d", "1m", "6m", or empty for all
    bool strangerTen = false;
    QString cover;

    static MomentSettings fromJson(const QJsonObject& o);
    // All keys but "cover", which is written only when not empty.
    QJsonObject toJson() const;

    bool operator==(const MomentSettings&) const = default;
};

// A friend tag used to choose who sees a post.
struct MomentTag {
    QString id;
    QString name;
    QStringList members;

    static MomentTag fromJson(const QJsonObject& o);
    QJsonObject toJson() const;

    bool operator==(const MomentTag&) const = default;
};

// The moments badge: unread inbox notes and the newest post's author and time.
struct MomentBadge {
    qint64 unread = 0;
    std::optional<QString> latestAuthor;  // none without a "latest" object
    std::optional<QDateTime> latestAt;    // none without "latest" or an unparsable time

    static MomentBadge fromJson(const QJsonObject& o);
};

// An entry of the moments inbox.
struct MomentNote {
    QString id;
    QString postID;
    QString actor;
    QString kind; // "like", "reply", "story_comment" or "mention"
    QString text;
    QDateTime at;
    bool read = false;

    bool aboutStory() const { return kind == QLatin1String("story_comment"); }

    static MomentNote fromJson(const QJsonObject& o);
};

} // namespace kesh::api
