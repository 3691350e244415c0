#pragma once

#include "src/api/stories/story_records.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace kesh::api {

// The signed-in user's square status.
struct SquareMe {
    bool enabled = true; // false only when the server says exactly false
    bool banned = false;

    static SquareMe fromJson(const QJsonObject& o);
    bool operator==(const SquareMe&) const = default;
};

// One person's entry in a page of square stories.
struct SquareItem {
    QString user;
    Story latest;
    bool unseen = false;

    // Reads the item without learning the person's profile.
    static SquareItem fromJson(const QJsonObject& o);
};

// A page of square stories.
struct SquarePage {
    QList<SquareItem> items;

    // Learns the profile of every item, then keeps the items with a user and
    // a latest story that has an id.
    static SquarePage fromJson(const QJsonObject& o);
};

// The feed with one single-story group per followed person who is not among
// its friends' groups, all in group order; the feed itself when none is new.
StoryFeed withFollowing(const StoryFeed& feed, const QList<SquareItem>& items);

// A comment on a square story.
struct StoryComment {
    QString id, user, text;
    qint64 at = 0; // ms since the epoch

    // Learns the author's profile, then reads the comment.
    static StoryComment fromJson(const QJsonObject& o);
    // Reads the comment only.
    static StoryComment read(const QJsonObject& o);
};

// The name and face of a square user who may not be a friend.
struct SquareProfile {
    QString face;
    QString name;

    bool operator==(const SquareProfile&) const = default;
};

// Process-wide, by user id; never cleared. Written and read on the event loop.
QHash<QString, SquareProfile>& squareProfiles();

// Remembers the "name" and "face" of the object's "user" when user and name
// are both non-empty texts, replacing an earlier entry.
void learnSquareProfile(const QJsonObject& o);

// A user blocked from the own square content.
struct SquareBlock {
    qint64 at = 0;
    QString user;

    static QList<SquareBlock> listFrom(const QJsonValue& v);
};

} // namespace kesh::api
