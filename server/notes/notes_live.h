#pragma once

#include "server/notes/notes_store.h"
#include "src/delta/delta.h"

#include <QHash>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace devserver::notes {

// One listener's server-sent event stream, written straight to its
// connection. It closes when the connection goes (or when the listener reads
// so slowly that too much is queued for it) and never writes after that.
class LiveStream : public QObject {
    Q_OBJECT
public:
    // Answers the request with the stream's head. An event that would leave
    // more than maxQueuedBytes waiting for the connection cuts it off.
    LiveStream(QHttpServerResponder&& responder, qint64 maxQueuedBytes, QObject* parent);
    bool isOpen() const { return !closed_; }
    void send(const QJsonObject& event);
    // A comment line, so that a quiet stream stays open at the client.
    void keepAlive();
    // Sends "bye", then closes once it is written.
    void bye();
    // Closes once what is queued is written; the client will reconnect.
    void close();

signals:
    // Once, when the stream ends for any reason; the stream is deleted later.
    void closed();
    void overflowed(qint64 queued);

private:
    void write(const QByteArray& bytes);
    void finish();

    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    qint64 maxQueuedBytes_;
    bool closed_ = false;
};

// Live sessions of notes: listeners per note, ops transformed over later ones,
// presence.
class NotesLive : public QObject {
    Q_OBJECT
public:
    NotesLive(NotesStore& store, QObject* parent);
    void install();

    // A change the server makes for user (append, restore) becomes the next
    // version: kept in the history, written to the note and sent to listeners.
    bool applyChange(NoteRow& note, const kesh::delta::Delta& change, const QString& user);
    void publish(const QString& noteID, const QJsonObject& event) { broadcast(noteID, event); }

    // Says "bye" to the streams of users who may no longer read the note
    // (or to all when it is trashed or deleted), and closes those whose role
    // changed, so that they reconnect into a hello with the new role.
    void accessChanged(const QString& noteID);

    // Test faults: ends the user's open streams of a note without a "bye"
    // (as a dropped connection), and answers the next op with a server error.
    void endStreams(const QString& noteID, const QString& user);
    void failNextOp() { failNextOp_ = true; }

private:
    struct Listener {
        QString cid;
        QString user;
        QString role; // when the stream was opened
        QJsonValue sel;
        QPointer<LiveStream> stream;
    };
    void broadcast(const QString& noteID, const QJsonObject& event);
    QJsonArray presentUsers(const QString& noteID, const QString& exceptCid) const;
    // Whether a stream of role may open beside the note's open ones.
    bool slotFree(const QString& noteID, const QString& role) const;
    void open(const QString& noteID, const QString& user, const QString& cid, const QHttpServerRequest& request,
              QHttpServerResponder&& responder);
    void dropListener(const QString& noteID, LiveStream* stream);

    // After an accepted change: the plain text and first picture the lists
    // and search show, and the ranges of the note's comments.
    void followChange(NoteRow& note, const kesh::delta::Delta& change);

    NotesStore& store_;
    QHash<QString, QList<Listener>> listeners_;
    QTimer keepAlive_;
    bool failNextOp_ = false;
};

} // namespace devserver::notes
