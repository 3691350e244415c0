#pragma once

#include "src/notes/note_image_jobs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QMimeData;

// What a paste or a drop brings into a note: pictures, the words pasted with
// them, videos, and how many files were neither.
namespace kesh::notes {

struct NoteMediaClip {
    QList<std::pair<QByteArray, QString>> images; // (bytes, MIME type)
    QString text;
    QList<NoteVideo> videos;
    int skipped = 0;
    bool isEmpty() const { return images.isEmpty() && text.isEmpty() && videos.isEmpty() && skipped == 0; }
};

// Picture files larger than this are never read.
inline constexpr qint64 kNoteClipMaxPictureBytes = 200LL * 1024 * 1024;

// The picture MIME type of a path's extension.
std::optional<QString> pictureMimeOfPath(const QString& path);
// The readable pictures among paths, in their order.
QList<std::pair<QByteArray, QString>> readImageFiles(const QStringList& paths);
// Their pictures, videos (path order) and the count of other files.
NoteMediaClip noteClipFromFiles(const QStringList& paths);
// What pasted or dropped data holds: its local files first; else a picture
// as PNG with the words of its text, unless its HTML shows words of its own
// (the rich paste then takes it whole); else nothing.
NoteMediaClip noteClipOfMime(const QMimeData* data);

} // namespace kesh::notes
