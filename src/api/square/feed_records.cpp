/*
 * Converts JSON objects into the small records of the feed, and NoteMusic back into JSON. Each
 * fromJson fills its struct by position, so the order of the reads must follow the field order of
 * the declaration; two swapped texts would still compile. No field is checked here, so an object
 * is not refused for what it holds.
 */
#include "src/api/square/feed_records.h"

#include "src/util/json_values.h"

namespace kesh::api {

using namespace kesh::json;

NoteMusic NoteMusic::fromJson(const QJsonObject& o)
{
    return {textForm(o.value("id")), textForm(o.value("title")), whole(o.value("start")), whole(o.value("vol")),
            whole(o.value("mvol"))};
}

QJsonObject NoteMusic::toJson() const
{
    // Built from the ordered form so that the set of keys is defined once; QJsonObject then sorts
    // them by name.
    return toOrderedJson().toObject();
}

OrderedJsonObject NoteMusic::toOrderedJson() const
{
    // Without the title, reading this output back does not restore the full record.
    return {{"id", id}, {"start", start}, {"vol", vol}, {"mvol", mvol}};
}

Track Track::fromJson(const QJsonObject& o)
{
    return {textForm(o.value("id")), textForm(o.value("title")), textForm(o.value("category")), textForm(o.value("url")),
            whole(o.value("dur"))};
}

TopicCount TopicCount::fromJson(const QJsonObject& o)
{
    // Only the name is read; no count is kept.
    return {textForm(o.value("name"))};
}

QList<TopicCount> TopicCount::listFrom(const QJsonValue& v)
{
    return listOf<TopicCount>(v, &TopicCount::fromJson);
}

FoundUser FoundUser::fromJson(const QJsonObject& o)
{
    return {textForm(o.value("id")), textForm(o.value("nickname")), textForm(o.value("face")), isTrue(o.value("exact"))};
}

QList<FoundUser> FoundUser::listFrom(const QJsonValue& v)
{
    return listOf<FoundUser>(v, &FoundUser::fromJson);
}

CollRef CollRef::fromJson(const QJsonObject& o)
{
    return {textForm(o.value("id")), textForm(o.value("name")), whole(o.value("index")), whole(o.value("total"))};
}

CollSummary CollSummary::fromJson(const QJsonObject& o)
{
    return {textForm(o.value("id")), textForm(o.value("name")), textForm(o.value("cover")), whole(o.value("count"))};
}

} // namespace kesh::api
