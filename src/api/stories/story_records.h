#pragma once

#include "src/api/square/feed_records.h"
#include "src/util/ordered_json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kesh::api {

// The picture or video of a story.
struct StoryMedia {
    QString type = QStringLiteral("img"); // "img" or "video"
    QString url;
    QString thumb; // poster of a video, may be empty
    qint64 w = 0;
    qint64 h = 0;
    qint64 dur = 0; // whole seconds of a video

    static StoryMedia fromJson(const QJsonObject& o);
    // "type", "url", "thumb" when not empty, "w", "h", "dur" for a video only.
    OrderedJsonObject toJson() const;
    bool isVideo() const { return type == QLatin1String("video"); }
    // What stands for the media in lists: the poster of a video, else the url.
    QString preview() const { return isVideo() ? thumb : url; }
};

// A text or emoji layer; positions are fractions of the media box.
struct StoryOverlay {
    QString kind = QStringLiteral("text"); // "text" or "emoji"
    QString text;
    double x = 0.5;     // 0..1
    double y = 0.5;     // 0..1
    double scale = 1.0; // 0.2..5.0
    double rot = 0.0;   // radians, clockwise
    QString color;      // "#rrggbb"; empty is white

    static StoryOverlay fromJson(const QJsonObject& o);
    // "kind", "text", "x", "y", "scale", "rot", "color" for a coloured text only.
    OrderedJsonObject toJson() const;
    // x, y and scale are clamped as when read; kind never changes.
    StoryOverlay copyWith(std::optional<QString> text = {}, std::optional<double> x = {}, std::optional<double> y = {},
                          std::optional<double> scale = {}, std::optional<double> rot = {},
                          std::optional<QString> color = {}) const;
};

// Who may see a story.
struct StoryVisibility {
    QString mode = QStringLiteral("public"); // "public", "square", "include", "exclude" or as sent
    QStringList users;

    static StoryVisibility fromJson(const QJsonObject& o);
    // "mode", and "users" when restricted and not empty.
    OrderedJsonObject toJson() const;
    bool restricted() const;
    // False only for "include" with nobody listed.
    bool complete() const;
};

struct Story {
    QString id;
    QString owner;
    QString filter;
    std::optional<NoteMusic> music;
    qint64 views = 0;
    qint64 likes = 0;
    qint64 comments = 0;
    StoryMedia media;
    QList<StoryOverlay> overlays;
    StoryVisibility visibility;
    qint64 at = 0;      // ms since the epoch
    qint64 expires = 0; // ms since the epoch
    bool seen = false;

    static Story fromJson(const QJsonObject& o);
    Story copyWith(std::optional<bool> seen = {}, std::optional<qint64> likes = {},
                   std::optional<qint64> comments = {}) const;
    // How long the viewer shows it.
    std::chrono::seconds showFor() const;
};

// One person's stories, oldest first.
struct StoryGroup {
    QString user;
    QList<Story> stories;
    bool unseen = false;
    qint64 latest = 0; // the server's time of the newest story, ms

    static StoryGroup fromJson(const QJsonObject& o);
    qint64 newest() const;
    // The first story not seen, or 0.
    qsizetype startIndex() const;
    // The same user with other stories: unseen and latest recomputed from them.
    StoryGroup copyWith(QList<Story> stories) const;
};

// Everything the story row shows.
struct StoryFeed {
    QList<Story> mine;
    QList<StoryGroup> friends;

    static StoryFeed fromJson(const QJsonObject& o);
    static const StoryFeed& empty();
};

// Unseen groups first, then the newest first.
QList<StoryGroup> sortStoryGroups(QList<StoryGroup> groups);

// The body that publishes a story, keys in the order "media", "filter",
// "overlays", "visibility", then "music" only when chosen.
OrderedJsonObject storyBody(const StoryMedia& media, const QString& filter, const QList<StoryOverlay>& overlays,
                      const StoryVisibility& visibility, const std::optional<NoteMusic>& music = {});

// One viewer of a story.
struct StoryViewer {
    qint64 at = 0;
    QString reaction; // an emoji, or empty
    QString user;

    // The object entries of a list whose "user" is a text; never fails.
    static QList<StoryViewer> listFrom(const QJsonValue& v);
};

} // namespace kesh::api
