#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

#include "openim/client/message_records.h"

// Media addresses and files of messages: pictures, video thumbnails and the
// item lists of the media gallery.
namespace kesh::ui::message {

struct MediaItem {
    QString id;
    std::optional<QString> url;
    std::optional<QString> localPath;
    std::optional<QString> thumbUrl;
    std::optional<QString> thumbPath;
    std::optional<QSize> size;
    bool isVideo = false;
    qint64 duration = 0;
    bool operator==(const MediaItem&) const = default;
};

// The safe address of a picture message's image: with big the full picture
// first, else the small one first.
std::optional<QString> pictureUrl(const openim::Message& m, bool big = false);
// The path when the message is the signed-in user's own and a file exists there.
std::optional<QString> localPath(const openim::Message& m, const QString& path, const QString& selfID);

struct QuoteThumb {
    std::optional<QString> url;
    std::optional<QString> localPath;
    bool isVideo = false;
    bool operator==(const QuoteThumb&) const = default;
};
std::optional<QuoteThumb> quoteThumb(const openim::Message& m, const QString& selfID);

// The pictures and videos among the messages, in order; view-once ones only
// with includeOnce.
QList<MediaItem> mediaItems(const QList<openim::Message>& messages, const QString& selfID, bool includeOnce = false);

} // namespace kesh::ui::message
