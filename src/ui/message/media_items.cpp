/*
 * Chooses, for pictures and videos, which of a message's several addresses and local files to use.
 * Addresses pass through safeMediaUrl and local paths through localPath, and each may come back
 * empty, so callers get optional values and a message with no usable source is dropped. quoteThumb
 * does this for the small picture in a quote, mediaItems for a whole list of messages.
 */
#include "src/ui/message/media_items.h"

#include <QFileInfo>

#include "src/im/burn/burn_messages.h"
#include "src/im/msg/message_kinds.h"
#include "src/media/media_url.h"

namespace kesh::ui::message {

namespace ct = im::msg::ContentType;

namespace {
std::optional<QString> urlOf(const openim::Rec<openim::PictureInfo>& info)
{
    if (!info)
        return std::nullopt;
    return media::safeMediaUrl(info->url);
}
// Gives the first argument that holds a value, or none. All arguments are worked out before the
// call, so a later one is not skipped when an earlier one is set.
template <typename... T> std::optional<QString> firstOf(T... values)
{
    std::optional<QString> out;
    ((out = out ? out : values), ...);
    return out;
}
} // namespace

// With big the full picture comes first and the snapshot is not used at all; otherwise the
// smallest comes first and the full picture last.
std::optional<QString> pictureUrl(const openim::Message& m, bool big)
{
    if (!m.pictureElem)
        return std::nullopt;
    const auto& p = *m.pictureElem;
    if (big)
        return firstOf(urlOf(p.sourcePicture), urlOf(p.bigPicture));
    return firstOf(urlOf(p.snapshotPicture), urlOf(p.bigPicture), urlOf(p.sourcePicture));
}

std::optional<QString> localPath(const openim::Message& m, const QString& path, const QString& selfID)
{
    // With an empty selfID no message counts as own, not even one without a sender.
    const bool own = !selfID.isEmpty() && m.sendID.value_or(QString()) == selfID;
    const auto p = media::ownLocalPath(path, own);
    // Looks at the disk on each call, so a file deleted since gives none, and so does a folder.
    if (!p || !QFileInfo(*p).isFile())
        return std::nullopt;
    return p;
}

std::optional<QuoteThumb> quoteThumb(const openim::Message& m, const QString& selfID)
{
    QuoteThumb q;
    const qint64 type = m.contentType.value_or(0);
    if (type == ct::picture && m.pictureElem) {
        q.url = pictureUrl(m);
        q.localPath = localPath(m, m.pictureElem->sourcePath.value_or(QString()), selfID);
    } else if (type == ct::video && m.videoElem) {
        q.url = media::safeMediaUrl(m.videoElem->snapshotUrl);
        q.localPath = localPath(m, m.videoElem->snapshotPath.value_or(QString()), selfID);
        q.isVideo = true;
    } else {
        return std::nullopt;
    }
    // One source is enough; with neither, the quote gets no picture.
    if (!q.url && !q.localPath)
        return std::nullopt;
    return q;
}

// Keeps the order of messages but leaves some out, so an index into the result is not an index
// into messages; match them by id.
QList<MediaItem> mediaItems(const QList<openim::Message>& messages, const QString& selfID, bool includeOnce)
{
    QList<MediaItem> out;
    for (const auto& m : messages) {
        if (!includeOnce && im::isOnce(m))
            continue;
        const qint64 type = m.contentType.value_or(0);
        MediaItem item;
        qint64 w = 0, h = 0;
        if (type == ct::picture) {
            const auto p = m.pictureElem.value_or_empty();
            if (p.sourcePicture) {
                w = p.sourcePicture->width.value_or(0);
                h = p.sourcePicture->height.value_or(0);
            }
            item.localPath = localPath(m, p.sourcePath.value_or(QString()), selfID);
            item.thumbUrl = firstOf(urlOf(p.snapshotPicture), urlOf(p.bigPicture), urlOf(p.sourcePicture));
            // Relies on thumbUrl being set just above: a picture with only a snapshot is opened
            // from that snapshot.
            item.url = firstOf(urlOf(p.sourcePicture), urlOf(p.bigPicture), item.thumbUrl);
            if (!item.localPath && !item.url)
                continue;
            item.thumbPath = item.localPath;
        } else if (type == ct::video) {
            const auto v = m.videoElem.value_or_empty();
            w = v.snapshotWidth.value_or(0);
            h = v.snapshotHeight.value_or(0);
            item.localPath = localPath(m, v.videoPath.value_or(QString()), selfID);
            item.url = media::safeMediaUrl(v.videoUrl);
            // Only the video's own sources count here; a missing thumbnail does not drop the item.
            if (!item.localPath && !item.url)
                continue;
            item.thumbUrl = media::safeMediaUrl(v.snapshotUrl);
            item.thumbPath = localPath(m, v.snapshotPath.value_or(QString()), selfID);
            item.isVideo = true;
            item.duration = v.duration.value_or(0);
        } else {
            continue;
        }
        // A size is set only when both sides are known: 0 by 300 leaves it at its default.
        if (w >= 1 && h >= 1)
            item.size = QSize(int(w), int(h));
        item.id = m.clientMsgID.value_or(QString());
        out.append(item);
    }
    return out;
}

} // namespace kesh::ui::message
