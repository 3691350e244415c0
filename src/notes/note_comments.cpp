/*
 * Keeps the comment list of one note in step with the server, with this user's actions and with
 * changes of the text. Each request is a coroutine that waits for the server first and touches the
 * list afterwards, with add, remove and resolve all going through apply. Every update of the list
 * ends in changed(), from which listeners can read comments(), highlights() and openCount() again.
 */
#include "src/notes/note_comments.h"

#include "src/api/notes/notes_client.h"
#include "src/notes/collab.h"
#include "src/util/caught.h"

#include <QPointer>

namespace kesh::notes {

NoteCommentsModel::NoteCommentsModel(api::BizApi api, QString noteId, QObject* parent)
    : QObject(parent), api_(std::move(api)), noteId_(std::move(noteId))
{
}

QCoro::Task<> NoteCommentsModel::load()
{
    // The model may be destroyed while the request runs, so members may be used after the co_await
    // only once self has been checked.
    QPointer self(this);
    api::NotesClient notes = api_.notes();
    QList<api::NoteComment> list;
    try {
        list = co_await notes.noteComments(noteId_);
    } catch (...) {
        logCaught(lcImCaught(), "loading a note's comments");
        co_return;
    }
    if (!self)
        co_return;
    comments_ = list;
    loaded_ = true;
    emit changed();
}

QCoro::Task<api::NoteComment> NoteCommentsModel::add(QString text, QStringList mentions, qint64 index, qint64 length, QString parent)
{
    QPointer self(this);
    api::NotesClient notes = api_.notes();
    api::NoteComment created = co_await notes.addNoteComment(noteId_, index, length, mentions, parent, text);
    // The created comment is returned even when the model is gone. A reply without an id is not
    // stored, since apply finds comments by id.
    if (self && !created.id.isEmpty())
        apply(QStringLiteral("add"), created);
    co_return created;
}

QCoro::Task<> NoteCommentsModel::remove(api::NoteComment comment)
{
    QPointer self(this);
    api::NotesClient notes = api_.notes();
    co_await notes.deleteNoteComment(comment.id);
    if (self)
        apply(QStringLiteral("delete"), comment);
}

QCoro::Task<> NoteCommentsModel::resolve(api::NoteComment comment, bool resolved)
{
    QPointer self(this);
    api::NotesClient notes = api_.notes();
    co_await notes.resolveNoteComment(comment.id, resolved);
    if (!self)
        co_return;
    comment.resolved = resolved;
    apply(QStringLiteral("update"), comment);
}

void NoteCommentsModel::apply(const QString& op, const api::NoteComment& comment)
{
    if (op == QLatin1String("delete")) {
        comments_.removeIf([&](const api::NoteComment& c) { return c.id == comment.id || c.parent == comment.id; });
    } else {
        // Replacing by id keeps a comment single when it arrives twice, once from the request and
        // once from a live event.
        const auto it = std::find_if(comments_.begin(), comments_.end(), [&](const api::NoteComment& c) { return c.id == comment.id; });
        if (it != comments_.end())
            *it = comment;
        else
            comments_.append(comment);
    }
    emit changed();
}

void NoteCommentsModel::shift(const delta::Delta& change)
{
    if (comments_.isEmpty())
        return;
    comments_ = shiftComments(comments_, change);
    emit changed();
}

QList<api::NoteSel> NoteCommentsModel::highlights() const
{
    QList<api::NoteSel> out;
    // A comment with length 0 has nothing to shade, yet openCount still counts it, so the two
    // numbers can differ.
    for (const api::NoteComment& c : comments_)
        if (c.parent.isEmpty() && !c.resolved && !c.gone && c.length >= 1)
            out.append(api::NoteSel{c.index, c.length});
    return out;
}

int NoteCommentsModel::openCount() const
{
    return int(std::count_if(comments_.begin(), comments_.end(),
                             [](const api::NoteComment& c) { return c.parent.isEmpty() && !c.resolved; }));
}

} // namespace kesh::notes

#include "moc_note_comments.cpp"
