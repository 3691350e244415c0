/*
 * Decides what the compose form accepts and turns its contents into JSON. Files are sorted into
 * pictures and videos by extension, a paste is measured against what is already attached, and
 * topics are cleaned before they join the chips. canPost judges whether the form may be sent;
 * momentBody makes no such check and only serialises what it is given. Nothing is kept between
 * calls: addComposeTopic changes the caller's list, the others return their result.
 */
#include "src/ui/moments/compose_rules.h"

#include "src/feed/feed_helpers.h"
#include "src/im/moments/moment_rules.h"
#include "src/util/ordered_json.h"

#include <algorithm>

namespace kesh::ui::moments {

bool isVideoPath(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // "trip.day1.MP4" gives "mp4"; a path without a dot gives an empty extension, which is not in
    // the list, so it counts as a picture in splitPicked.
    const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("3gp"), QStringLiteral("mkv"),
                                    QStringLiteral("webm"), QStringLiteral("avi"), QStringLiteral("m4v")};
    return videos.contains(ext);
}

PickedSplit splitPicked(const QStringList& paths)
{
    PickedSplit out;
    for (const QString& p : paths)
        (isVideoPath(p) ? out.videos : out.pictures) << p;
    return out;
}

PastePlan planComposePaste(int pictures, int videos, int items, bool hasVideo, int maxItems)
{
    PastePlan plan;
    // Set for a paste that mixes kinds, even when its pictures are still added: 2 pictures and 1
    // video on an empty form give pictures = 2 and videoSolo = true.
    plan.videoSolo = videos > 0 || (pictures > 0 && hasVideo);
    if (pictures > 0 && !hasVideo)
        plan.pictures = std::max(0, std::min(pictures, maxItems - items));
    else if (pictures == 0 && videos == 1 && items == 0) {
        // A single video on an empty form is the one case where a video is taken, so the notice
        // set above is withdrawn.
        plan.video = true;
        plan.videoSolo = false;
    }
    return plan;
}

bool canPost(bool busy, int mediaCount, const QString& text, bool uploading, const kesh::api::MomentVisibility& visibility)
{
    return !busy && kesh::im::canPublish(mediaCount, text, uploading) && visibility.complete();
}

TopicAdd addComposeTopic(QStringList& topics, const QString& typed)
{
    QString topic = typed.trimmed();
    qsizetype marks = 0;
    // Only leading marks go, and the second trim drops the space behind them: "## tea #1" becomes
    // "tea #1".
    while (marks < topic.size() && (topic.at(marks) == QLatin1Char('#') || topic.at(marks) == QChar(0xFF03)))
        ++marks;
    topic = topic.mid(marks).trimmed();
    if (topic.isEmpty())
        return TopicAdd::empty;
    // Counted in code points, since size() would count an emoji outside the basic plane as two.
    if (topic.toUcs4().size() > 20)
        return TopicAdd::tooLong;
    if (topics.contains(topic))
        return TopicAdd::repeated;
    topics.append(topic);
    return TopicAdd::added;
}

QByteArray momentBody(const QString& text, const QList<kesh::api::MomentMedia>& media,
                      const kesh::api::MomentVisibility& visibility, const QStringList& mentions,
                      const ComposeNoteFields* note)
{
    OrderedJsonObject body;
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        body.insert(QStringLiteral("text"), trimmed);
    if (!media.isEmpty()) {
        OrderedJsonArray items;
        for (const kesh::api::MomentMedia& m : media) {
            OrderedJsonObject o{{QStringLiteral("type"), m.isVideo() ? QStringLiteral("video") : QStringLiteral("img")},
                                {QStringLiteral("url"), m.url}};
            if (!m.thumb.isEmpty())
                o.insert(QStringLiteral("thumb"), m.thumb);
            // A size or duration of zero or less is left out rather than sent as 0.
            if (m.w > 0)
                o.insert(QStringLiteral("w"), m.w);
            if (m.h > 0)
                o.insert(QStringLiteral("h"), m.h);
            if (m.dur > 0)
                o.insert(QStringLiteral("dur"), m.dur);
            items.append(o);
        }
        body.insert(QStringLiteral("media"), items);
    }
    OrderedJsonObject vis{{QStringLiteral("mode"), visibility.mode}};
    if (visibility.restricted()) {
        if (!visibility.tags.isEmpty())
            vis.insert(QStringLiteral("tags"), QJsonArray::fromStringList(visibility.tags));
        if (!visibility.users.isEmpty())
            vis.insert(QStringLiteral("users"), QJsonArray::fromStringList(visibility.users));
    }
    body.insert(QStringLiteral("visibility"), vis);
    if (!mentions.isEmpty() && visibility.mode != QLatin1String("private"))
        body.insert(QStringLiteral("mentions"), QJsonArray::fromStringList(mentions));
    if (note) {
        const QString title = note->title.trimmed();
        if (!title.isEmpty())
            body.insert(QStringLiteral("title"), title);
        // Written even when the list is empty, unlike the other note members.
        body.insert(QStringLiteral("topics"), QJsonArray::fromStringList(kesh::feed::draftTopics(note->topics, text)));
        if (note->music)
            body.insert(QStringLiteral("music"), note->music->toOrderedJson());
        if (note->collection) {
            // An id wins over a name, so the name is sent only when there is no id.
            body.insert(QStringLiteral("collection"),
                        note->collection->id ? OrderedJsonObject{{QStringLiteral("id"), *note->collection->id}}
                                             : OrderedJsonObject{{QStringLiteral("name"), note->collection->name}});
        }
    }
    return body.toJson();
}

} // namespace kesh::ui::moments
