#pragma once

#include "src/util/ordered_json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace kesh::api {

// Background music of a square note or a story.
struct NoteMusic {
    QString id;
    QString title;
    qint64 start = 0; // ms into the track
    qint64 vol = 0;   // 0..100, the post's own video sound
    qint64 mvol = 0;  // 0..100, the music

    static NoteMusic fromJson(const QJsonObject& o);
    // {"id", "start", "vol", "mvol"}: the title is not sent.
    QJsonObject toJson() const;
    // The same with its keys in that order.
    OrderedJsonObject toOrderedJson() const;
};

// One entry of the music catalogue.
struct Track {
    QString id, title, category, url;
    qint64 dur = 0; // seconds

    static Track fromJson(const QJsonObject& o);
};

// A hot topic.
struct TopicCount {
    QString name;

    static TopicCount fromJson(const QJsonObject& o);
    // One entry per object element of a list; anything else gives none.
    static QList<TopicCount> listFrom(const QJsonValue& v);
};

// A user hit of the square search.
struct FoundUser {
    QString id, nickname, face;
    bool exact = false;

    static FoundUser fromJson(const QJsonObject& o);
    static QList<FoundUser> listFrom(const QJsonValue& v);
};

// A post's place in a collection.
struct CollRef {
    QString id, name;
    qint64 index = 0;
    qint64 total = 0;

    static CollRef fromJson(const QJsonObject& o);
};

// One collection in a list of collections.
struct CollSummary {
    QString id, name, cover;
    qint64 count = 0;

    static CollSummary fromJson(const QJsonObject& o);
};

} // namespace kesh::api
