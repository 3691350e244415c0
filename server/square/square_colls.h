#pragma once

#include "server/core/dev_server.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Collections of square notes under "/biz/moments/notes/collections": one
// author's named, ordered series; only the owner changes one.
namespace devserver::square {

void installSquareCollections(DevServer& server);

// The refusal of a note's "collection" choice ({"id"} or {"name"}), if any.
std::optional<QString> refusedCollectionChoice(const QJsonObject& body);
// Files a new note of author under its chosen collection, made when named
// anew; a collection of someone else is ignored.
void fileNoteInCollection(DevServer& server, const QString& noteId, const QJsonObject& body);
// The note's "coll" object ({"id", "name", "index", "total"}), when it is in one.
std::optional<QJsonObject> collOf(DevServer& server, const QString& noteId);
// A collection of author with the notes in order (demo data and tests).
QString makeCollection(DevServer& server, const QString& author, const QString& name, const QStringList& noteIds);

} // namespace devserver::square
