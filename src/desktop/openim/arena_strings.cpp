/*
 * Hands out C strings by moving a pointer forward, first through the inline buffer and then
 * through heap blocks of at least 4096 bytes; nothing is released singly.
 */
#include "src/desktop/openim/arena_strings.h"

#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace kesh::desktop {

namespace {
constexpr std::size_t kBlock = 4096;
}

char* ArenaStrings::allocate(std::size_t size)
{
    // used_ stays at or below kInline, so the subtraction cannot wrap. With 500 of 512 bytes used,
    // 12 more fit and 13 go to a block.
    if (size <= kInline - used_) {
        char* p = inline_ + used_;
        used_ += size;
        return p;
    }
    // The rest of the old block is given up, but the block stays in blocks_, so earlier strings
    // remain valid.
    if (size > blockFree_) {
        const std::size_t blockSize = std::max(size, kBlock);
        blocks_.push_back(std::make_unique<char[]>(blockSize));
        block_ = blocks_.back().get();
        blockFree_ = blockSize;
    }
    char* p = block_;
    block_ += size;
    blockFree_ -= size;
    return p;
}

const char* ArenaStrings::str(QByteArrayView utf8)
{
    char* p = allocate(std::size_t(utf8.size()) + 1);
    if (!utf8.isEmpty())
        std::memcpy(p, utf8.data(), std::size_t(utf8.size()));
    p[utf8.size()] = '\0';
    return p;
}

const char* ArenaStrings::str(const QString& text)
{
    // A UTF-16 code unit takes at most three UTF-8 bytes.
    const std::size_t capacity = std::size_t(text.size()) * 3 + 1;
    char* p = allocate(capacity);
    QStringEncoder encoder(QStringEncoder::Utf8);
    char* end = encoder.appendToBuffer(p, text);
    *end = '\0';
    return p;
}

} // namespace kesh::desktop
