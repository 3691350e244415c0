/*
 * Keeps preview entries in insertion order and finds them by a linear scan, which the bound of 300
 * keeps short.
 */
#include "src/api/messages/link_preview_cache.h"

namespace kesh::api {

LinkPreviewCache& LinkPreviewCache::instance()
{
    static LinkPreviewCache cache;
    return cache;
}

std::shared_ptr<LinkPreviewEntry> LinkPreviewCache::find(const QString& url) const
{
    for (const auto& [key, entry] : entries_) {
        if (key == url)
            return entry;
    }
    return nullptr;
}

void LinkPreviewCache::insert(const QString& url, std::shared_ptr<LinkPreviewEntry> entry)
{
    entries_.emplace_back(url, std::move(entry));
    // The 301st entry pushes out the first; callers still holding that one keep it alive.
    if (entries_.size() > kMaxEntries)
        entries_.erase(entries_.begin());
}

} // namespace kesh::api

#include "moc_link_preview_cache.cpp"
