#include "src/ui/message/kinds/kind_parts.h"

#include "src/im/msg/custom_data.h"

// Custom messages whose own views belong to features not built yet (note
// mentions, and note cards and story messages their cards do not read): their summary
// as text until each gets a kind of its own placed before this one.
namespace kesh::ui::message::kinds {

namespace {

class LaterKinds final : public MessageKind {
public:
    QLatin1String name() const override { return QLatin1String("laterKinds"); }

    bool takes(const MessageRow& row) const override
    {
        using im::msg::CustomKind;
        switch (im::msg::customKindOf(row.message)) {
        case CustomKind::storyReply:
        case CustomKind::storyShare:
        case CustomKind::noteCard:
        case CustomKind::note: return true;
        default: return false;
        }
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        ContentResult r;
        r.size = linkText(out, summary(in.row, in.env.selfID), in.colors, in.maxWidth, in.reserve, in.env, {});
        return r;
    }
};

} // namespace

const MessageKind& laterKinds()
{
    static const LaterKinds kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
