#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QString>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"

// Chat messages kept in a note: each message reduced to a clip, the clips
// turned into note lines (a grey header naming sender and time, the content,
// then the caption).
namespace kesh::notes {

enum class ClipKind { text, image, voice, video, file, card, location, other };

struct NoteClip {
    QString sender;    // nickname, else the sender's id
    qint64 time = 0;   // send time, else creation time (epoch ms)
    ClipKind kind = ClipKind::other;
    QString text;      // text, card person, place, or the summary (other)
    QString url;       // image, video, file
    QString name;      // file name
    qint64 seconds = 0; // voice length
    QString caption;
    QString summary;   // empty for text clips
};

// The texts that describe clips.
struct ClipLabels {
    std::function<QString(const QString& name, qint64 time)> from;
    std::function<QString(qint64 seconds)> voice;
    std::function<QString(const QString& name)> location;
    std::function<QString(const QString& name)> card;
    QString image;
    QString video;
    // In the current language.
    static ClipLabels app();
};

struct NoteAppendContent {
    QJsonArray ops;
    QString text;  // plain text of the lines
    QString thumb; // the first picture on our own object storage, else empty
    QString title; // for a new note
    // {"ops": ops} as JSON text.
    QString delta() const;
};

// None unless the message is a sent chat message that a note can hold (no
// notification, tip, burn-after-reading or view-once message).
std::optional<NoteClip> clipOf(const openim::Message& message, const QString& myUserID);
// "month/day hh:mm" in local time.
QString clipTime(qint64 time);
NoteAppendContent buildNoteContent(QList<NoteClip> clips, const ClipLabels& labels = ClipLabels::app());

} // namespace kesh::notes
