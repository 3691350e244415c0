#pragma once

#include "src/api/biz_api.h"
#include "src/api/notes/note_records.h"
#include "src/delta/delta.h"

#include <QObject>

#include <qcoro/qcorotask.h>

// The comments of one open note: loaded once, changed by this user's actions
// after the server accepted them and by the live session's "comment" events,
// and carried through every change of the text.
namespace kesh::notes {

class NoteCommentsModel : public QObject {
    Q_OBJECT
public:
    NoteCommentsModel(api::BizApi api, QString noteId, QObject* parent = nullptr);

    const QList<api::NoteComment>& comments() const { return comments_; }
    bool loaded() const { return loaded_; }

    // A failure is ignored: the model stays as it was.
    QCoro::Task<> load();
    // These pass failures to the caller and change the model only after the server accepted.
    QCoro::Task<api::NoteComment> add(QString text, QStringList mentions, qint64 index = 0, qint64 length = 0,
                                      QString parent = {});
    QCoro::Task<> remove(api::NoteComment comment);
    QCoro::Task<> resolve(api::NoteComment comment, bool resolved);

    // "delete" removes the comment and its replies; anything else replaces
    // the comment with its id, or appends it.
    void apply(const QString& op, const api::NoteComment& comment);
    // Moves the ranges through a change of the text.
    void shift(const delta::Delta& change);

    // The open ranges to shade: thread roots neither resolved nor gone, not empty.
    QList<api::NoteSel> highlights() const;
    // Thread roots not resolved (gone ones included).
    int openCount() const;

signals:
    void changed();

private:
    api::BizApi api_;
    QString noteId_;
    QList<api::NoteComment> comments_;
    bool loaded_ = false;
};

} // namespace kesh::notes
