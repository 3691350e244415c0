#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "src/api/moments/moment_records.h"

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

// The body of a moment, members in the order the server reads them: "text"
// (trimmed, when not empty), "media" (when any), "visibility", "mentions"
// (when any and the post is not private).
QByteArray momentBody(const QString& text, const QList<kesh::api::MomentMedia>& media,
                      const kesh::api::MomentVisibility& visibility, const QStringList& mentions);

} // namespace kesh::ui::moments
