#pragma once

#include "src/api/biz_api.h"
#include "src/api/notes/note_records.h"
#include "src/api/notes/note_live_stream.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

namespace kesh::api {

// Notes: lists, folders and tags, comments, versions, access and sharing,
// public links, and the live co-editing stream.
class NotesClient {
public:
    explicit NotesClient(BizApi biz) : biz_(std::move(biz)) {}

    // "/notes/" and the encoded note id.
    static QString notePath(const QString& noteID);
    // The live co-editing stream; nothing is sent before listen().
    std::unique_ptr<NoteLiveStream> noteLive(const QString& noteID, const QString& clientID, qint64 since) const;
    // folder: none sends no folder parameter; an empty one sends "&folder=".
    QCoro::Task<QList<NoteSummary>> notes(QString q, std::optional<QString> folder = std::nullopt, int limit = 200,
                                          QString tag = {}, bool trash = false);
    QCoro::Task<QList<NoteSummary>> sharedNotes(QString q, QString tag = {});
    QCoro::Task<QList<NoteSummary>> groupNotes(QString groupID);
    QCoro::Task<Note> note(QString noteID);
    QCoro::Task<Note> createNote(QString title, QString delta = QString::fromLatin1(kEmptyNoteDelta), QString folder = {},
                                 QString text = {}, QString thumb = {}, std::optional<QStringList> tags = std::nullopt);
    // The new version; NoteConflict when someone changed the note first.
    QCoro::Task<qint64> updateNote(QString noteID, qint64 version, QString folder);
    QCoro::Task<QJsonValue> patchNoteMeta(QString noteID, std::optional<QString> title, std::optional<QStringList> tags);
    QCoro::Task<QJsonValue> appendNote(QString noteID, QString delta, QString text, QString thumb);
    QCoro::Task<QJsonValue> deleteNote(QString noteID, bool permanently = false);
    QCoro::Task<QJsonValue> restoreNote(QString noteID);
    QCoro::Task<QJsonValue> emptyNoteTrash();
    QCoro::Task<QList<NoteFolder>> noteFolders();
    QCoro::Task<NoteFolder> addNoteFolder(QString name);
    QCoro::Task<QJsonValue> renameNoteFolder(QString folderID, QString name);
    QCoro::Task<QJsonValue> deleteNoteFolder(QString folderID);
    QCoro::Task<QList<NoteTagCount>> noteTags();
    QCoro::Task<QList<NoteComment>> noteComments(QString noteID);
    QCoro::Task<NoteComment> addNoteComment(QString noteID, qint64 index, qint64 length, QStringList mentions,
                                            QString parent, QString text);
    QCoro::Task<QJsonValue> resolveNoteComment(QString commentID, bool resolved);
    QCoro::Task<QJsonValue> deleteNoteComment(QString commentID);
    QCoro::Task<QList<NoteVersion>> noteVersions(QString noteID);
    QCoro::Task<NoteVersion> noteVersion(QString noteID, QString versionID);
    QCoro::Task<QJsonValue> restoreNoteVersion(QString noteID, QString versionID);
    QCoro::Task<QList<NoteLogEntry>> noteLog(QString noteID, qint64 offset);
    QCoro::Task<QJsonValue> setNoteAccess(QString noteID, NoteAccess access);
    QCoro::Task<bool> setNoteSharing(QString noteID, bool off);
    QCoro::Task<NoteCard> shareNote(QString noteID);
    QCoro::Task<NoteShare> noteShare(QString shareID);
    QCoro::Task<NotePublink> notePublink(QString noteID);
    QCoro::Task<NotePublink> putNotePublink(QString noteID, std::optional<PublinkExpiry> expiry, bool on,
                                            std::optional<QString> password, bool showAuthor);
    QCoro::Task<NotePublink> regenerateNotePublink(QString noteID);
    QCoro::Task<QJsonValue> postNoteOps(QString noteID, qint64 base, QJsonObject delta, QString clientID);
    // selection: (index, length), none when nothing is selected.
    QCoro::Task<QJsonValue> notePresence(QString noteID, QString clientID, std::optional<std::pair<qint64, qint64>> selection);

private:
    // The reply as a link state, or the state fetched again when it is none.
    static QCoro::Task<NotePublink> publinkOr(NotesClient api, QString noteID, QJsonValue reply);

    BizApi biz_;
};

} // namespace kesh::api
