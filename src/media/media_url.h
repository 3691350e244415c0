#pragma once

#include <QString>

#include <optional>

namespace kesh::media {

// The media address as the application is willing to fetch it: only on the
// default server's host, upgraded from "http" to the server's scheme and port.
std::optional<QString> safeMediaUrl(const std::optional<QString>& value);

// The sender's own local copy of a media file, only for own messages.
std::optional<QString> ownLocalPath(const QString& path, bool own);

// The application's temporary folder, readable by the user alone (0700): the
// system's temporary folder where that is the user's own (macOS), the user's
// cache folder elsewhere, where the system's is shared by every local user.
// Created when missing (a warning is logged when it cannot be made private).
QString privateTempFolder();

// A fresh path in the private temporary folder (created when missing):
// folder + "/" + microseconds since the epoch + "." + ext. Creates no file.
// Throws std::runtime_error when the folder cannot be created.
QString tempPath(const QString& ext);

// "voice." + the 1 to 5 letter or digit extension of the address's last path
// segment, "voice.m4a" without one.
QString voiceFileName(const QString& url);

// The name offered when saving media: the address's or path's last segment
// when it ends in a 1 to 5 letter or digit extension, else
// "kesh-<nowMs>.mp4" for a video and "kesh-<nowMs>.jpg" for a picture.
QString mediaSaveName(const QString& source, bool video, qint64 nowMs);

// Minutes, ":" and two-digit seconds; negative counts as zero.
QString durationLabel(qint64 seconds);

// "B", "KB", "MB" or "GB" with 1024 as the step.
QString sizeLabel(qint64 bytes);

} // namespace kesh::media
