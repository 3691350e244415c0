#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kesh::host {

inline constexpr const char* kFallbackDisplayName = "Halvo";

// The display name set for the bundle at build time, when there is one.
std::optional<QString> bundleDisplayName();
// The given display name when there is one, else the fallback.
QString displayName(const std::optional<QString>& bundleValue);
inline QString displayName() { return displayName(bundleDisplayName()); }

// The user's preferred languages, most preferred first (the system locale's UI languages).
QStringList preferredLanguages();
// Whether the first preferred language is Chinese; no languages count as English.
bool prefersChinese(const QStringList& languages);

// The bundle's Contents folder, from the folder of the running executable.
QString bundleContentsFolder();
// Where the packaged chime lies inside the bundle's Contents folder.
QString chimeAssetPath(const QString& contentsFolder);

} // namespace kesh::host
