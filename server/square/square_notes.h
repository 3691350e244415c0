#pragma once

#include "server/core/dev_server.h"

#include <QJsonObject>
#include <QSqlQuery>
#include <QVariantList>
#include <QString>

#include <optional>

// The fields a square note adds to a moment: title and topics.
namespace devserver::square {

// Runs one statement with its values bound in order.
QSqlQuery squareSql(DevServer& server, const QString& text, const QVariantList& binds = {});

// Why a "music" value (of a note or a story) is refused: it must name a track
// of the catalogue, start inside it, with volumes of 0 to 100.
std::optional<QString> musicFault(const QJsonValue& music);
std::optional<QString> refusedNoteFields(const QJsonObject& body);
void saveNoteFields(DevServer& server, const QString& id, const QJsonObject& body);
// Adds "title", "topics", "saves" and "saved" to a moment object.
void addNoteFields(DevServer& server, const QString& viewer, QJsonObject& post);

// While demo accounts exist: a few square notes with generated pictures, and
// video notes over the sample clips, each kind once.
void ensureDemoNotes(DevServer& server);

} // namespace devserver::square
