/*
 * Serves the live side of notes: clients send edits, title or tag changes and cursor positions
 * over HTTP, and the server pushes them as events to open streams of the same note. An edit is
 * rebased over the changes stored since the client's base, composed into the document, stored as a
 * numbered change and then broadcast. The listener table, keyed by note id, ties the two halves
 * together: opening a stream adds an entry, and the stream's closed signal removes it and tells
 * the others. A stream starts with a hello event, followed by stored changes when the client
 * resumes, and joins the table after that. Sending may close a stream and so change the table in
 * the middle of a call, which is why broadcasts work on a copy.
 */
#include "server/notes/notes_live.h"

#include "src/delta/delta_range.h"
#include "src/delta/delta_wire.h"
#include "src/im/notes/delta_text.h"

#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QUrlQuery>

#include <utility>

namespace devserver::notes {
namespace {

using Status = QHttpServerResponder::StatusCode;
using kesh::delta::Delta;

constexpr qsizetype kMaxOpBody = 1024 * 1024;
// Open streams of a note per role: readers and editors each, and the owner's own.
constexpr int kMaxListeners = 50;
constexpr int kMaxOwnerStreams = 8;
// Limits both how old the base of an edit may be and how many stored changes a resuming stream may
// have to catch up on.
constexpr qint64 kMaxOpsBehind = 1000;
// Live edits keep a saved version at most this often.
constexpr qint64 kVersionGapMs = 10 * 60 * 1000;
// Well inside the clients' 70 s receive time-out.
constexpr int kKeepAliveMs = 25000;

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Takes over the responder and keeps its response open, so the status line and headers go out here
// and events follow as body pieces. The object deletes itself through finish(), so holders keep a
// QPointer to it.
LiveStream::LiveStream(QHttpServerResponder&& responder, qint64 maxQueuedBytes, QObject* parent)
    : QObject(parent), responder_(std::move(responder)), socket_(responder_.socket()), maxQueuedBytes_(maxQueuedBytes)
{
    // Nothing is written once the connection is going: the stream closes
    // with it, before its socket is destroyed.
    connect(socket_, &QAbstractSocket::disconnected, this, &LiveStream::finish);
    connect(socket_, &QObject::destroyed, this, &LiveStream::finish);
    responder_.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    responder_.writeHeader("Content-Type", "text/event-stream");
    responder_.writeHeader("Cache-Control", "no-cache");
    // The response states no length, so the end of the connection is what ends the stream for the
    // client.
    responder_.writeHeader("Connection", "close");
}

void LiveStream::send(const QJsonObject& event)
{
    if (closed_ || !socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    // An empty line ends an event in the event-stream format. Compact JSON contains no raw line
    // breaks, so the whole event fits on one data line.
    write("data: " + compact(event) + "\n\n");
}

void LiveStream::keepAlive()
{
    // A line that starts with a colon is a comment in the event-stream format: it keeps the
    // connection busy without reaching the client as an event.
    write(": keep-alive\n\n");
}

void LiveStream::write(const QByteArray& bytes)
{
    if (closed_ || !socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    // The new bytes count towards the limit before they are written. With a limit of 1000 and 900
    // bytes waiting, a 200-byte event closes the stream, while a 100-byte one still goes out.
    const qint64 queued = unsentBytes(socket_);
    if (queued + bytes.size() > maxQueuedBytes_) {
        emit overflowed(queued);
        // abort() drops what is queued, whereas disconnectFromHost() would wait for a slow reader
        // to take it. It can emit disconnected and so run finish() at once; the call below then
        // does nothing.
        socket_->abort();
        finish();
        return;
    }
    responder_.writeBody(bytes.constData(), bytes.size());
}

// Tells the client that the note is over for it before closing. A plain close() sends no such
// event, so the client can tell the two apart.
void LiveStream::bye()
{
    send({{"type", "bye"}});
    close();
}

void LiveStream::close()
{
    if (closed_)
        return;
    // Closed once what is queued is written.
    if (socket_)
        socket_->disconnectFromHost();
    // The stream counts as closed from here on, even while the socket is still sending its queue,
    // so its listener entry goes away without waiting for the client.
    finish();
}

void LiveStream::finish()
{
    // Several paths lead here, sometimes nested: the socket's signals, a failed write, close().
    // The exchange lets the first one through, so closed is emitted once.
    if (std::exchange(closed_, true))
        return;
    emit closed();
    // Deletion waits for the event loop because finish() may be running inside this object's own
    // send() or write().
    deleteLater();
}

NotesLive::NotesLive(NotesStore& store, QObject* parent) : QObject(parent), store_(store)
{
    keepAlive_.setInterval(kKeepAliveMs);
    connect(&keepAlive_, &QTimer::timeout, this, [this] {
        for (const QList<Listener>& list : std::as_const(listeners_)) {
            for (const Listener& l : list) {
                if (l.stream && l.stream->isOpen())
                    l.stream->keepAlive();
            }
        }
    });
    keepAlive_.start();
}

void NotesLive::broadcast(const QString& noteID, const QJsonObject& event)
{
    // A copy: a stream that closes while sending leaves the list.
    const QList<Listener> list = listeners_.value(noteID);
    // The pointer is checked at each step, since sending to one stream can close it and set off a
    // nested broadcast that closes others in this copy.
    for (const Listener& l : list) {
        if (l.stream && l.stream->isOpen())
            l.stream->send(event);
    }
}

// Closes the open streams one user has on a note, with no bye event. The streams are gathered
// first because each close runs dropListener(), which changes the listener table.
void NotesLive::endStreams(const QString& noteID, const QString& user)
{
    QList<QPointer<LiveStream>> ending;
    for (const Listener& l : listeners_.value(noteID))
        if (l.user == user && l.stream)
            ending.append(l.stream);
    for (const QPointer<LiveStream>& stream : ending)
        if (stream)
            stream->close();
}

// Runs from a stream's closed signal. Entries whose stream has already been deleted are cleared
// out along the way, but the departure is announced just for the given stream.
void NotesLive::dropListener(const QString& noteID, LiveStream* stream)
{
    const auto it = listeners_.find(noteID);
    if (it == listeners_.end())
        return;
    QString cid;
    QString user;
    it->removeIf([&](const Listener& l) {
        if (l.stream != stream && l.stream)
            return false;
        // The cid and user are copied out before the entry is removed, as the announcement below
        // needs them.
        if (l.stream == stream) {
            cid = l.cid;
            user = l.user;
        }
        return true;
    });
    // The table is put in order before the broadcast, which may close another stream and enter
    // this method again. The iterator must not be used after that point.
    if (it->isEmpty())
        listeners_.erase(it);
    // open() refuses an empty cid, so an empty one here means that no entry matched and there is
    // nobody to announce.
    if (!cid.isEmpty())
        broadcast(noteID, {{"type", "presence"}, {"cid", cid}, {"user", user}, {"gone", true}});
}

// Call this after a note's sharing or deletion state has changed. It compares each listener's role
// from when the stream opened with the role the store gives now, and leaves streams with an
// unchanged role alone.
void NotesLive::accessChanged(const QString& noteID)
{
    const auto note = store_.note(noteID);
    const QList<Listener> list = listeners_.value(noteID);
    for (const Listener& l : list) {
        if (!l.stream || !l.stream->isOpen())
            continue;
        // A missing or deleted note gives an empty role, the same as lost access, and the stream
        // ends with bye. A role that merely changed closes the stream without it; a client that
        // reconnects gets the new role in its hello event.
        const QString roleNow = note && note->deletedAt == 0 ? store_.roleOf(*note, l.user) : QString();
        if (roleNow.isEmpty())
            l.stream->bye();
        else if (roleNow != l.role)
            l.stream->close();
    }
}

// Brings the data derived from a document in line with a change. note.delta must already hold the
// composed document, because text and thumbnail are read from it, while the change itself is used
// to move the comment ranges. The note's fields are set in memory here and stored by the caller;
// the comments are written to the database directly.
void NotesLive::followChange(NoteRow& note, const Delta& change)
{
    const QList<QJsonObject> ops = kesh::notes::deltaOps(note.delta);
    note.text = kesh::notes::deltaPlainText(ops);
    note.thumb = kesh::notes::deltaFirstImage(ops);
    QSqlQuery q(store_.server().db());
    q.prepare("SELECT id, idx, len FROM biz_note_comments WHERE note_id = ? AND parent = '' AND gone = 0");
    q.addBindValue(note.id);
    if (!q.exec())
        return;
    // Moves are collected while reading and written afterwards, so the table is not updated under
    // a running query. An index of -1 marks a comment whose range no longer exists.
    QList<std::tuple<QString, qint64, qint64>> moved;
    while (q.next()) {
        const qint64 index = q.value(1).toLongLong();
        const qint64 length = q.value(2).toLongLong();
        // If a comment at index 10 with length 5 is shifted to 13 and 5, the row is updated. An
        // unchanged range causes no write.
        const auto range = kesh::delta::shiftRange(change, index, length);
        if (!range)
            moved.append({q.value(0).toString(), -1, 0});
        else if (range->first != index || range->second != length)
            moved.append({q.value(0).toString(), range->first, range->second});
    }
    for (const auto& [id, index, length] : moved) {
        QSqlQuery u(store_.server().db());
        if (index < 0) {
            u.prepare("UPDATE biz_note_comments SET len = 0, gone = 1 WHERE id = ?");
        } else {
            u.prepare("UPDATE biz_note_comments SET idx = ?, len = ? WHERE id = ?");
            u.addBindValue(index);
            u.addBindValue(length);
        }
        // Placeholders are filled in order, and the id comes last in both statements, so this one
        // bind serves either branch.
        u.addBindValue(id);
        u.exec();
    }
}

// Counts open streams by the role they were opened with. With 50 readers connected another reader
// is refused, but an editor still gets in; an owner is refused at the ninth stream.
bool NotesLive::slotFree(const QString& noteID, const QString& role) const
{
    // Readers share one pool and editors another, so that readers never
    // crowd out those who edit; the owner has slots of its own.
    int same = 0;
    for (const Listener& l : listeners_.value(noteID)) {
        if (l.stream && l.stream->isOpen() && l.role == role)
            ++same;
    }
    return same < (role == QLatin1String("owner") ? kMaxOwnerStreams : kMaxListeners);
}

// Lists who is on the note for a hello event, with the last selection each reported. The excluded
// cid keeps a reconnecting client from seeing its own earlier stream as another person.
QJsonArray NotesLive::presentUsers(const QString& noteID, const QString& exceptCid) const
{
    QJsonArray users;
    for (const Listener& l : listeners_.value(noteID)) {
        if (l.cid != exceptCid && l.stream && l.stream->isOpen())
            users.append(QJsonObject{{"cid", l.cid}, {"user", l.user}, {"sel", l.sel}});
    }
    return users;
}

// Applies a change made on the server rather than sent by a live client. The change must be
// written against the note's current document, since it is not rebased here, and the caller must
// have checked the user's access. The note is modified in place before it is stored, so do not
// rely on its contents after a false return.
bool NotesLive::applyChange(NoteRow& note, const Delta& change, const QString& user)
{
    DevServer& server = store_.server();
    const Delta next = kesh::delta::deltaFromWire(note.delta).compose(change);
    note.delta = QString::fromUtf8(QJsonDocument(next.toJson()).toJson(QJsonDocument::Compact));
    followChange(note, change);
    note.version += 1;
    note.updatedAt = server.nowMs();
    note.editedBy = user;
    QSqlQuery store(server.db());
    store.prepare("INSERT INTO biz_note_ops (note_id, version, delta, user_id, cid) VALUES (?, ?, ?, ?, '')");
    store.addBindValue(note.id);
    store.addBindValue(note.version);
    store.addBindValue(QString::fromUtf8(QJsonDocument(change.toJson()).toJson(QJsonDocument::Compact)));
    store.addBindValue(user);
    if (!store.exec() || !store_.update(note))
        return false;
    store_.logAccess(note.id, user, QStringLiteral("edit"));
    // The empty cid marks the change as coming from no live client, so a client with its own cid
    // will not take it for its own edit.
    broadcast(note.id, {{"type", "op"}, {"v", note.version}, {"delta", change.toJson()}, {"user", user}, {"cid", ""}});
    return true;
}

void NotesLive::install()
{
    DevServer& server = store_.server();
    auto& http = server.http();

    http.route("/biz/notes/<arg>/ops", QHttpServerRequest::Method::Post, [this](const QString& id, const QHttpServerRequest& request) {
        DevServer& server = store_.server();
        const auto user = server.bearerUser(request);
        if (!user)
            return DevServer::errorReply(Status::Unauthorized, "invalid token");
        // Fails a single request and then resets itself. It comes after the token check, so a
        // request with an invalid token does not use it up.
        if (std::exchange(failNextOp_, false))
            return DevServer::errorReply(Status::ServiceUnavailable, "try again");
        if (request.body().size() > kMaxOpBody)
            return DevServer::errorReply(Status::PayloadTooLarge, "request too large");
        const auto body = DevServer::jsonBody(request);
        if (!body || !body->value("base").isDouble() || !body->value("delta").isObject() || !body->value("cid").isString()
            || body->value("cid").toString().size() > 64)
            return DevServer::errorReply(Status::BadRequest, "base, delta and cid are required");
        // 404: nothing to edit (the client stops); 409: read only or an
        // unknown base (the client reloads); never 403, which it retries.
        auto note = store_.note(id);
        const QString role = note && note->deletedAt == 0 ? store_.roleOf(*note, *user) : QString();
        if (role.isEmpty())
            return DevServer::errorReply(Status::NotFound, "no such note");
        if (roleRank(role) < roleRank("edit"))
            return DevServer::errorReply(Status::Conflict, "no edit access");
        const qint64 base = qint64(body->value("base").toDouble());
        // With the note at version 1500, base 500 is exactly 1000 behind and accepted; 499 and
        // 1501 are refused.
        if (base > note->version || note->version - base > kMaxOpsBehind || base < 0)
            return DevServer::errorReply(Status::Conflict, "base version unknown");
        Delta change = kesh::delta::deltaFromWire(body->value("delta"));
        // Over every change accepted since the client's base; those came first.
        QSqlQuery later(server.db());
        // Version order matters: each stored change was written against the version just before
        // it, so the client's change has to pass through them one by one. With base 3 and the note
        // at 5, it is carried over changes 4 and 5 and then stored as 6.
        later.prepare("SELECT delta FROM biz_note_ops WHERE note_id = ? AND version > ? ORDER BY version");
        later.addBindValue(id);
        later.addBindValue(base);
        if (later.exec()) {
            while (later.next())
                change = kesh::delta::deltaFromWire(later.value(0).toString()).transform(change, true);
        }
        const Delta doc = kesh::delta::deltaFromWire(note->delta);
        qint64 baseLength = 0;
        // Adds up the part of the document the change walks over: kept and deleted characters
        // count, inserted ones do not. Keeping 8 and deleting 3 needs 11 characters, so it is
        // refused on a document of 10. The check uses the rebased change because it is applied to
        // the current document.
        for (const auto& op : change.ops()) {
            if (!op.isInsert())
                baseLength += op.count;
        }
        if (baseLength > doc.length())
            return DevServer::errorReply(Status::BadRequest, "change longer than the note");
        // Must run before the document is replaced below, so that the saved version holds the note
        // as it was before this edit.
        store_.keepVersion(*note, kVersionGapMs);
        const Delta next = doc.compose(change);
        note->delta = QString::fromUtf8(QJsonDocument(next.toJson()).toJson(QJsonDocument::Compact));
        followChange(*note, change);
        note->version += 1;
        note->updatedAt = server.nowMs();
        note->editedBy = *user;
        const QString changeText = QString::fromUtf8(QJsonDocument(change.toJson()).toJson(QJsonDocument::Compact));
        QSqlQuery store(server.db());
        store.prepare("INSERT INTO biz_note_ops (note_id, version, delta, user_id, cid) VALUES (?, ?, ?, ?, ?)");
        for (const QVariant& v : {QVariant(id), QVariant(note->version), QVariant(changeText), QVariant(*user), body->value("cid").toVariant()})
            store.addBindValue(v);
        if (!store.exec() || !store_.update(*note))
            return DevServer::errorReply(Status::Conflict, "note changed meanwhile");
        store_.logAccess(id, *user, QStringLiteral("edit"));
        // The sender's own stream receives this too, and the cid lets the client recognise its
        // edit. As in the reply, the delta is the rebased one, which may differ from what the
        // client sent.
        broadcast(id, {{"type", "op"}, {"v", note->version}, {"delta", change.toJson()}, {"user", *user}, {"cid", body->value("cid")}});
        return DevServer::jsonReply({{"v", note->version}, {"delta", change.toJson()}});
    });

    // Changes title and tags without raising the version or storing a change, so these edits do
    // not affect the base of text edits in progress.
    http.route("/biz/notes/<arg>/meta", QHttpServerRequest::Method::Patch, [this](const QString& id, const QHttpServerRequest& request) {
        DevServer& server = store_.server();
        const auto user = server.bearerUser(request);
        if (!user)
            return DevServer::errorReply(Status::Unauthorized, "invalid token");
        // An oversized body is handled like one that is not a JSON object, and both end in the
        // same 400 reply.
        const auto body = request.body().size() <= 16 * 1024 ? DevServer::jsonBody(request) : std::nullopt;
        if (!body)
            return DevServer::errorReply(Status::BadRequest, "body must be a JSON object");
        auto note = store_.note(id);
        if (!note || roleRank(store_.roleOf(*note, *user)) < roleRank("edit"))
            return DevServer::errorReply(Status::Forbidden, "no edit access");
        const QJsonValue title = body->value("title");
        const QJsonValue tags = body->value("tags");
        // A missing title or tags leaves the stored value alone, while an explicit null is
        // refused.
        if (!title.isUndefined() && (!title.isString() || title.toString().size() > 200))
            return DevServer::errorReply(Status::BadRequest, "title must be a short text");
        if (!tags.isUndefined() && (!tags.isArray() || tags.toArray().size() > 10))
            return DevServer::errorReply(Status::BadRequest, "tags must be a short list");
        // Starts from the present tags, so leaving the field out keeps them and an empty list
        // clears them. The new list is checked in full before the note is touched.
        QStringList tagList = note->tags;
        if (tags.isArray()) {
            tagList.clear();
            for (const QJsonValue& t : tags.toArray()) {
                if (!t.isString() || t.toString().isEmpty() || t.toString().size() > 40)
                    return DevServer::errorReply(Status::BadRequest, "tags must be short texts");
                tagList << t.toString();
            }
        }
        if (title.isString())
            note->title = title.toString();
        note->tags = tagList;
        note->editedBy = *user;
        note->updatedAt = server.nowMs();
        if (!store_.update(*note))
            return DevServer::errorReply(Status::Conflict, "note changed meanwhile");
        broadcast(id, {{"type", "meta"}, {"title", note->title}, {"tags", QJsonArray::fromStringList(note->tags)}, {"editedBy", *user}});
        return DevServer::jsonReply({});
    });

    http.route("/biz/notes/<arg>/presence", QHttpServerRequest::Method::Post, [this](const QString& id, const QHttpServerRequest& request) {
        DevServer& server = store_.server();
        const auto user = server.bearerUser(request);
        if (!user)
            return DevServer::errorReply(Status::Unauthorized, "invalid token");
        const auto body = request.body().size() <= 4096 ? DevServer::jsonBody(request) : std::nullopt;
        if (!body || !body->value("cid").isString())
            return DevServer::errorReply(Status::BadRequest, "cid is required");
        const QJsonValue sel = body->value("sel");
        // Null or a missing selection is valid and means that nothing is selected; both are passed
        // on as null.
        if (!sel.isObject() && !sel.isNull() && !sel.isUndefined())
            return DevServer::errorReply(Status::BadRequest, "sel must be an object");
        const auto note = store_.note(id);
        if (!note || store_.roleOf(*note, *user).isEmpty())
            return DevServer::errorReply(Status::Forbidden, "no access");
        const QString cid = body->value("cid").toString();
        // The selection is kept in the listener entry so that a client opening the note later
        // finds it in its hello event. Both cid and user must match, because a cid is chosen by
        // the client and need not be unique between users.
        for (Listener& l : listeners_[id]) {
            if (l.cid == cid && l.user == *user)
                l.sel = sel.isObject() ? sel : QJsonValue(QJsonValue::Null);
        }
        broadcast(id, {{"type", "presence"}, {"cid", cid}, {"user", *user}, {"sel", sel.isObject() ? sel : QJsonValue(QJsonValue::Null)}});
        return DevServer::jsonReply({});
    });

    // This route takes the responder itself because the response has to outlive the handler.
    // Errors are written directly; otherwise open() receives the responder and hands it to the
    // stream.
    http.route("/biz/notes/<arg>/live", QHttpServerRequest::Method::Get,
               [this](const QString& id, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                   const auto user = store_.server().bearerUser(request);
                   if (!user) {
                       responder.write(QJsonDocument(QJsonObject{{"error", "invalid token"}}), Status::Unauthorized);
                       return;
                   }
                   open(id, *user, QUrlQuery(request.url()).queryItemValue("cid"), request, std::move(responder));
               });
}

// Checks access, cid and free slots while the responder can still send an ordinary error reply.
// Once the stream exists, status 200 is already written.
void NotesLive::open(const QString& id, const QString& user, const QString& cid, const QHttpServerRequest& request,
                     QHttpServerResponder&& responder)
{
    DevServer& server = store_.server();
    const auto note = store_.note(id);
    const QString role = note && note->deletedAt == 0 ? store_.roleOf(*note, user) : QString();
    if (role.isEmpty()) {
        responder.write(QJsonDocument(QJsonObject{{"error", "no such note"}}), Status::NotFound);
        return;
    }
    if (cid.isEmpty() || cid.size() > 64) {
        responder.write(QJsonDocument(QJsonObject{{"error", "cid is required"}}), Status::BadRequest);
        return;
    }
    // Busy, not forbidden: the client tries again later.
    if (!slotFree(id, role)) {
        responder.write(QJsonDocument(QJsonObject{{"error", "too many listeners"}}), Status::ServiceUnavailable);
        return;
    }
    auto* stream = new LiveStream(std::move(responder), server.options().maxQueuedBytes, this);
    connect(stream, &LiveStream::overflowed, this, [&server](qint64 queued) {
        server.log(QStringLiteral("notes: closed a live stream that read too slowly (%1 bytes queued)").arg(queued));
    });
    // A client that names a version still in the history resumes from it: no
    // document, then the changes it missed.
    const qint64 since = QUrlQuery(request.url()).queryItemValue("since").toLongLong();
    // A missing or unreadable since becomes 0 and leads to the full document. With the note at
    // 1500, values from 500 to 1500 resume, and 1500 itself replays nothing.
    const bool resume = since >= 1 && since <= note->version && note->version - since <= kMaxOpsBehind;
    // On a resume, v is the client's own version, and the changes that follow raise it step by
    // step: since 7 with the note at 9 gives hello with 7, then changes 8 and 9.
    stream->send({{"type", "hello"},
                  {"v", resume ? since : note->version},
                  {"delta", resume ? QJsonValue(QJsonValue::Null) : QJsonValue(kesh::delta::deltaFromWire(note->delta).toJson())},
                  {"role", role},
                  {"title", note->title},
                  {"users", presentUsers(id, cid)},
                  {"resume", resume}});
    if (resume) {
        QSqlQuery missed(server.db());
        missed.prepare("SELECT version, delta, user_id, cid FROM biz_note_ops WHERE note_id = ? AND version > ? ORDER BY version");
        missed.addBindValue(id);
        missed.addBindValue(since);
        if (missed.exec()) {
            while (missed.next())
                stream->send({{"type", "op"},
                              {"v", missed.value(0).toLongLong()},
                              {"delta", kesh::delta::deltaFromWire(missed.value(1).toString()).toJson()},
                              {"user", missed.value(2).toString()},
                              {"cid", missed.value(3).toString()}});
        }
    }
    if (!stream->isOpen())
        return;
    // Announced before the new stream is listed, so the newcomer does not receive its own arrival.
    broadcast(id, {{"type", "presence"}, {"cid", cid}, {"user", user}, {"sel", QJsonValue::Null}});
    // Joining the list after hello and the replay keeps live changes from reaching the client
    // ahead of the older ones they build on.
    listeners_[id].append({cid, user, role, QJsonValue::Null, stream});
    // Connected once the entry exists, so that closing has something to remove. A stream that
    // closed during hello or the replay was already turned away by the check above.
    connect(stream, &LiveStream::closed, this, [this, id, stream] { dropListener(id, stream); });
    // A restart is not the note's end: the clients reconnect.
    connect(&server, &DevServer::stopping, stream, &LiveStream::close);
}

} // namespace devserver::notes

#include "moc_notes_live.cpp"
