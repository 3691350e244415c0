#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace kesh::desktop {

// The arena of one native call: every C string handed to the core
// for that call is allocated here and all of them are released together when
// the arena goes, right after the C function has returned.
class ArenaStrings {
public:
    ArenaStrings() = default;
    ArenaStrings(const ArenaStrings&) = delete;
    ArenaStrings& operator=(const ArenaStrings&) = delete;

    // The text as a NUL-terminated UTF-8 C string owned by the arena.
    const char* str(const QString& text);
    const char* str(QByteArrayView utf8);

private:
    char* allocate(std::size_t size);

    static constexpr std::size_t kInline = 512;
    alignas(std::max_align_t) char inline_[kInline];
    std::size_t used_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* block_ = nullptr;
    std::size_t blockFree_ = 0;
};

} // namespace kesh::desktop
