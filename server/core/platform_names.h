#pragma once

#include <QString>

namespace devserver {

// The IM platforms: their numbers, the names device lists give them, and the
// business API's "X-Kesh-Platform" word of the clients that send one.
struct ImPlatform {
    int id;
    const char* name;
    const char* header;
};

inline constexpr ImPlatform kImPlatforms[] = {
    {1, "IOS", "ios"},        {2, "Android", "android"}, {3, "Windows", "windows"},
    {4, "OSX", "macos"},      {5, "Web", nullptr},       {6, "MiniWeb", nullptr},
    {7, "Linux", nullptr},    {8, "AndroidPad", nullptr}, {9, "IPad", nullptr},
};

// The name of a platform number; an unknown number as its decimal text.
inline QString imPlatformName(int id)
{
    for (const ImPlatform& p : kImPlatforms)
        if (p.id == id)
            return QString::fromLatin1(p.name);
    return QString::number(id);
}

// The name of a client's "X-Kesh-Platform" word; an unknown word unchanged.
inline QString imPlatformOfHeader(const QString& word)
{
    for (const ImPlatform& p : kImPlatforms)
        if (p.header && word == QLatin1String(p.header))
            return QString::fromLatin1(p.name);
    return word;
}

} // namespace devserver
