#pragma once

#include "server/notes/notes_store.h"
#include "src/delta/delta.h"

#include <QHash>
#include <QIODevice>
#include <QPointer>

namespace devserver::notes {

// One listener's server-sent event stream: a sequential device the HTTP
// responder drains as events are pushed.
class SseChannel : public QIODevice {
    Q_OBJECT
public:
    explicit SseChannel(QObject* parent = nullptr);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return buffer_.size() + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return ended_ && buffer_.isEmpty(); }
    void send(const QJsonObject& event);
    void end();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray buffer_;
    bool ended_ = false;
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

private:
    struct Listener {
        QString cid;
        QString user;
        QJsonValue sel;
        QPointer<SseChannel> channel;
    };
    void broadcast(const QString& noteID, const QJsonObject& event);
    QJsonArray presentUsers(const QString& noteID, const QString& exceptCid) const;

    NotesStore& store_;
    QHash<QString, QList<Listener>> listeners_;
};

} // namespace devserver::notes
