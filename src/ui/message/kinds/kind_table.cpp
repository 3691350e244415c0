#include "src/ui/message/kinds/message_kind.h"

// The content kinds, one line each, in the order they are asked: the first
// that takes a row draws it, so a kind comes before the kinds it must win
// over, and the text column, which takes every message, comes last. Each
// name is a file of this folder defining kinds::NAME().
#define KESH_MESSAGE_KINDS(KIND) \
    KIND(sticker)                \
    KIND(onceMedia)              \
    KIND(picture)                \
    KIND(video)                  \
    KIND(voice)                  \
    KIND(file)                   \
    KIND(contactCard)            \
    KIND(location)               \
    KIND(merged)                 \
    KIND(callRecord)             \
    KIND(gcallRecord)            \
    KIND(storyCard)              \
    KIND(noteCard)               \
    KIND(laterKinds)             \
    KIND(bot)                    \
    KIND(article)                \
    KIND(text)

namespace kesh::ui::message {

namespace kinds {
#define KESH_DECLARE_KIND(name) const MessageKind& name();
KESH_MESSAGE_KINDS(KESH_DECLARE_KIND)
#undef KESH_DECLARE_KIND
} // namespace kinds

const QList<const MessageKind*>& messageKinds()
{
#define KESH_LIST_KIND(name) &kinds::name(),
    static const QList<const MessageKind*> all = {KESH_MESSAGE_KINDS(KESH_LIST_KIND)};
#undef KESH_LIST_KIND
    return all;
}

} // namespace kesh::ui::message
