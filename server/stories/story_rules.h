#pragma once

#include "server/core/dev_server.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// Checks of a story body as clients publish it.
namespace devserver::stories {

inline constexpr int kMaxOverlays = 20;
inline constexpr int kMaxOverlayText = 200;
inline constexpr int kMaxVideoSeconds = 60;
inline constexpr int kMaxReaction = 16;
inline constexpr int kMaxAudience = 1000;
inline constexpr qint64 kLifeMs = 24LL * 3600 * 1000;

// The reason the body is refused, or none. ownHost: "127.0.0.1:<port>", the
// only place media may come from.
std::optional<QString> storyBodyFault(const QJsonObject& body, const QString& ownHost);
// Checks a story's "music" against the music catalogue: the reason it is
// refused, or none. Set by the module that serves the catalogue; while unset
// every track is unknown.
using StoryMusicCheck = std::function<std::optional<QString>(const QJsonValue& music)>;
StoryMusicCheck& storyMusicCheck();
// The owner of a live story viewer may see; throws the business error of an
// unknown or expired story (404) or one the viewer may not see (403).
QString visibleStoryOwner(DevServer& server, const QString& viewer, const QString& id);
// Whether the address is media stored on this server.
bool ownMediaUrl(const QString& url, const QString& ownHost);

} // namespace devserver::stories
