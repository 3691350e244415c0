#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace kesh::media {

// Looks up a display text by key with named arguments ("{n}" placeholders).
using TextLookup = std::function<QString(const QString& key, const QVariantMap& args)>;
// Installed at start-up with the language packs' lookup; until then the key
// itself is used, with its placeholders filled in.
void setTextLookup(TextLookup lookup);
QString mediaText(const QString& key, const QVariantMap& args = {});

// Largest accepted upload size in bytes of "image", "voice", "video" or "file".
qint64 uploadLimit(const QString& kind);

// None when bytes is within the kind's limit, else the localised
// "media.limits.<kind>TooBig" text with n = the limit in whole MiB.
std::optional<QString> checkSize(const QString& kind, qint64 bytes);

// Sets the "file", "image" and "video" limits to the given MiB; values of
// zero or less leave a limit unchanged. "voice" is never changed.
void applyUploadLimits(qint64 fileMB, qint64 imageMB, qint64 videoMB);

// Back to the built-in limits (tests).
void resetUploadLimits();

} // namespace kesh::media
