/*
 * Matches messages by content type video and lays out their still snapshot through layoutMedia,
 * the same path that pictures take. The video itself is not touched here; only the snapshot's
 * source and size and the duration are read from the message.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include "src/im/msg/message_kinds.h"
#include "src/media/media_url.h"
#include "src/ui/message/media_items.h"

// A video: its thumbnail 250 wide, cropped to an aspect of 0.5 to 2.0, with
// the play sign and the duration.
namespace kesh::ui::message::kinds {

namespace {

class VideoKind final : public MediaKind {
public:
    QLatin1String name() const override { return QLatin1String("video"); }

    bool takes(const MessageRow& row) const override
    {
        return row.message.contentType.value_or(0) == im::msg::ContentType::video;
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        const openim::Message& m = in.row.message;
        const auto vid = m.videoElem.value_or_empty();
        MediaBox box;
        // Both candidates name the snapshot, so a message that carries only the video's own path
        // or address has no source for its thumbnail.
        box.source = pathOf(localPath(m, vid.snapshotPath.value_or(QString()), in.env.selfID), media::safeMediaUrl(vid.snapshotUrl));
        // A missing duration is labelled as 0.
        box.duration = media::durationLabel(vid.duration.value_or(0));
        box.video = true;
        return layoutMedia(out, in, videoBox(vid.snapshotWidth.value_or(0), vid.snapshotHeight.value_or(0)), std::move(box));
    }
};

} // namespace

const MessageKind& video()
{
    static const VideoKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
