#pragma once

#include "server/core/dev_server.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace devserver::notes {

struct NoteRow {
    QString id, owner, folder, title, delta, text, thumb, editedBy;
    QStringList tags;
    QJsonObject access;
    qint64 version = 0;
    qint64 updatedAt = 0;
    qint64 deletedAt = 0;
    bool shareOff = false;
};

// Notes in the server's database, and who may do what with them.
class NotesStore {
public:
    explicit NotesStore(DevServer& server) : server_(server) {}

    void createSchema();
    std::optional<NoteRow> note(const QString& id) const;
    QList<NoteRow> notesWhere(const QString& sqlTail, const QVariantList& binds) const;
    bool insert(const NoteRow& row);
    bool update(const NoteRow& row);
    // "owner", "edit", "view" or "" (no access).
    QString roleOf(const NoteRow& note, const QString& user) const;
    void logAccess(const QString& noteID, const QString& user, const QString& kind);
    // Saves the note as it is now as a version, unless the newest saved one
    // holds this version or is younger than minGapMs; the oldest beyond the
    // kept number are dropped.
    void keepVersion(const NoteRow& note, qint64 minGapMs);

    DevServer& server() const { return server_; }

private:
    DevServer& server_;
};

int roleRank(const QString& role);

} // namespace devserver::notes
