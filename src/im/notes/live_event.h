#pragma once

#include "src/api/notes/note_records.h"
#include "src/delta/delta.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The events of a live note session, one per server-sent event.
namespace kesh::notes {

struct LiveUser {
    QString cid;
    QString user;
    std::optional<api::NoteSel> sel;
    bool operator==(const LiveUser&) const = default;
};

struct LiveHello {
    qint64 v = 0;
    std::optional<delta::Delta> delta; // none: the server resumes without it
    QString role;
    QList<LiveUser> users;
    bool resume = false;
};

struct LiveOp {
    qint64 v = 0;
    delta::Delta delta;
    QString user;
    QString cid;
};

struct LivePresence {
    QString cid;
    QString user;
    std::optional<api::NoteSel> sel;
    bool gone = false;
};

struct LiveMeta {
    QString title;
    QStringList tags;
    QString editedBy;
};

struct LiveComment {
    QString op; // "delete", or an added or changed comment
    api::NoteComment comment;
};

struct LiveBye {};

using LiveEvent = std::variant<LiveHello, LiveOp, LivePresence, LiveMeta, LiveComment, LiveBye>;

// The event of one data text; none for anything unreadable or unknown.
std::optional<LiveEvent> parseLiveEvent(const QString& data);

} // namespace kesh::notes
