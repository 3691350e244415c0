#pragma once

#include "src/api/notes/note_records.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The two chat messages about notes: the note card ("notecard") and the
// mention tip ("kesh.note"). Messages are OpenIM message records as JSON.
namespace kesh::notes {

inline constexpr int kCustomContentType = 110;

// The customElem data of a custom message, none when missing.
std::optional<QString> customData(const QJsonObject& message);

std::optional<api::NoteCard> parseNoteCard(const QJsonObject& message);
std::optional<api::NoteMention> noteMentionOf(const QJsonObject& message);
bool isNoteTip(const QJsonObject& message);
// The service line and the conversation-list summary of a mention tip; none
// for any other message.
std::optional<QString> noteMentionText(const QJsonObject& message, const std::optional<QString>& me,
                                       const std::optional<QString>& peerName);
std::optional<QString> noteMentionSummary(const QJsonObject& message, const std::optional<QString>& me,
                                          const std::optional<QString>& peerName);

} // namespace kesh::notes
