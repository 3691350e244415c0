#include "src/ui/message/kinds/kind_parts.h"

#include "src/im/burn/burn_messages.h"
#include "src/im/msg/message_kinds.h"
#include "src/ui/message/message_delegate.h"

// A view-once picture or video: its label stands for the media, and a tap on
// the bubble opens it once.
namespace kesh::ui::message::kinds {

namespace {

class OnceMediaKind final : public MessageKind {
public:
    QLatin1String name() const override { return QLatin1String("onceMedia"); }

    bool takes(const MessageRow& row) const override
    {
        const qint64 type = row.message.contentType.value_or(0);
        return (type == im::msg::ContentType::picture || type == im::msg::ContentType::video) && im::isOnce(row.message);
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        ContentResult r;
        r.size = linkText(out, im::onceLabel(in.row.message, in.row.mine), in.colors, in.maxWidth, 64, in.env, {});
        return r;
    }

    void tap(const KindTap& tap) const override
    {
        if (tap.hit.kind == ZoneKind::Bubble)
            emit tap.delegate.onceActivated(tap.id);
    }

    // Its label is never selected.
    bool selectable(const MessageRow&) const override { return false; }

    QString accessibleText(const MessageRow& row, const QString&) const override
    {
        return im::onceLabel(row.message, row.mine);
    }
};

} // namespace

const MessageKind& onceMedia()
{
    static const OnceMediaKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
