/*
 * Matches messages by content type picture and reduces one to what layoutMedia needs: a source for
 * the pixels and a frame worked out by pictureBox. An absent picture element or size reads as
 * empty or 0 rather than stopping the layout.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include "src/im/msg/message_kinds.h"
#include "src/ui/message/media_items.h"

// A picture: the image 250 wide, cropped to an aspect of 0.5 to 2.2.
namespace kesh::ui::message::kinds {

namespace {

class PictureKind final : public MediaKind {
public:
    QLatin1String name() const override { return QLatin1String("picture"); }

    bool takes(const MessageRow& row) const override
    {
        return row.message.contentType.value_or(0) == im::msg::ContentType::picture;
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        const openim::Message& m = in.row.message;
        const auto pic = m.pictureElem.value_or_empty();
        const auto src = pic.sourcePicture.value_or_empty();
        MediaBox box;
        // The source is built from two optional candidates; localPath gives one only when the path
        // names a file that exists now.
        box.source = pathOf(localPath(m, pic.sourcePath.value_or(QString()), in.env.selfID), pictureUrl(m));
        return layoutMedia(out, in, pictureBox(src.width.value_or(0), src.height.value_or(0)), std::move(box));
    }
};

} // namespace

const MessageKind& picture()
{
    static const PictureKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
