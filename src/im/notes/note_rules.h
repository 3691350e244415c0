#pragma once

#include <QString>
#include <QStringList>

namespace kesh::notes {

// Trimmed, without leading "#"/"＃", at most 20 code points each, first of
// each case-insensitive spelling, at most 10.
QStringList cleanNoteTags(const QStringList& tags);

// The public web link of a note: the web origin (a setting) + "/note/" + id.
QString noteLink(const QString& noteID);

// Whether a link found in a note may be opened: http and https links with a
// host, and the application's own links. Everything else is refused, never
// handed to the system.
struct LinkCheck {
    bool open = false;
    QString refusal; // the text to show when refused
};
LinkCheck checkNoteLink(const QString& link);

} // namespace kesh::notes
