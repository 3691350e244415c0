/*
 * Turns the JSON objects of the square's records into values and, for a note's music, back into
 * JSON. Fields pass through the lenient readers, so a missing or mistyped one becomes an empty
 * text, 0 or false and does not reject the record. Values are given by position, so their order
 * must match the fields of each type.
 */
#include "src/square/feed_records.h"

#include "src/square/lenient_json.h"

namespace kesh::square {

using namespace lenient;

// A start of 1500.7 is read as 1500, and the string "1500" as 0.
NoteMusic NoteMusic::fromJson(const QJsonObject& o)
{
    return {text(o.value("id")), text(o.value("title")), whole(o.value("start")), whole(o.value("vol")),
            whole(o.value("mvol"))};
}

// The title is read but not written.
QJsonObject NoteMusic::toJson() const
{
    return {{"id", id}, {"start", start}, {"vol", vol}, {"mvol", mvol}};
}

Track Track::fromJson(const QJsonObject& o)
{
    return {text(o.value("id")), text(o.value("title")), text(o.value("category")), text(o.value("url")),
            whole(o.value("dur"))};
}

TopicCount TopicCount::fromJson(const QJsonObject& o)
{
    return {text(o.value("name"))};
}

QList<TopicCount> TopicCount::listFrom(const QJsonValue& v)
{
    return objects<TopicCount>(v, &TopicCount::fromJson);
}

// exact needs a JSON true; 1 or "true" gives false.
FoundUser FoundUser::fromJson(const QJsonObject& o)
{
    return {text(o.value("id")), text(o.value("nickname")), text(o.value("face")), isTrue(o.value("exact"))};
}

QList<FoundUser> FoundUser::listFrom(const QJsonValue& v)
{
    return objects<FoundUser>(v, &FoundUser::fromJson);
}

CollRef CollRef::fromJson(const QJsonObject& o)
{
    return {text(o.value("id")), text(o.value("name")), whole(o.value("index")), whole(o.value("total"))};
}

CollSummary CollSummary::fromJson(const QJsonObject& o)
{
    return {text(o.value("id")), text(o.value("name")), text(o.value("cover")), whole(o.value("count"))};
}

} // namespace kesh::square
