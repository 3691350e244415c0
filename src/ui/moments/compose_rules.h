#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "src/api/moments/moment_records.h"
#include "src/api/square/feed_records.h"

#include <optional>

// The moment composer's rules, apart from its widgets.
namespace kesh::ui::moments {

// A video by its extension after the last "." (mp4, mov, 3gp, mkv, webm, avi, m4v, any case).
bool isVideoPath(const QString& path);

struct PickedSplit {
    QStringList pictures;
    QStringList videos;
};
PickedSplit splitPicked(const QStringList& paths);

// What a paste of copied media does to the form (items already attached,
// one of them the video or not): how many of the pictures to add in order,
// whether to add the one video, and whether to say a moment holds pictures
// or one video.
struct PastePlan {
    int pictures = 0;
    bool video = false;
    bool videoSolo = false;
};
PastePlan planComposePaste(int pictures, int videos, int items, bool hasVideo, int maxItems = 9);

// Posting is allowed when nothing is busy or uploading, the text fits and is
// not blank unless there is media, and the visibility names someone when it
// must.
bool canPost(bool busy, int mediaCount, const QString& text, bool uploading,
             const kesh::api::MomentVisibility& visibility);

// A square note's collection: an existing one by its id, or a new one by name.
struct ComposeCollection {
    std::optional<QString> id;
    QString name;
    bool operator==(const ComposeCollection&) const = default;
};

// What a square note adds to a moment.
struct ComposeNoteFields {
    QString title;
    QStringList topics; // the chips, without "#"
    std::optional<kesh::api::NoteMusic> music;
    std::optional<ComposeCollection> collection;
};

// A typed topic joining the chips: trimmed and stripped of leading "#" and
// "＃"; an empty one is left in the field, a long one (over 20 code points)
// refused, a repeated one taken without a second chip.
enum class TopicAdd { empty, tooLong, added, repeated };
TopicAdd addComposeTopic(QStringList& topics, const QString& typed);

// The body of a moment, members in the order the server reads them: "text"
// (trimmed, when not empty), "media" (when any), "visibility", "mentions"
// (when any and the post is not private); a square note then adds "title"
// (trimmed, when not empty), "topics" (the chips and the text's "#" words,
// always), "music" and "collection" (when chosen).
QByteArray momentBody(const QString& text, const QList<kesh::api::MomentMedia>& media,
                      const kesh::api::MomentVisibility& visibility, const QStringList& mentions,
                      const ComposeNoteFields* note = nullptr);

} // namespace kesh::ui::moments
