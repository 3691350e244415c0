#pragma once

#include "src/api/notes/note_records.h"
#include "src/notes/collab.h"
#include "src/notes/note_comments.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kesh::ui::notes {

using NotePeople = QList<std::pair<QString, QString>>; // (user id, display name)

// A comment waiting for its text: the selected range and its text.
struct CommentDraft {
    qint64 index = 0;
    qint64 length = 0;
    QString quote;
};

// A comment's text field with "@" mention picking and its send and cancel buttons.
class CommentComposer : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString hint;
        std::function<NotePeople()> people;
        // Text and mentioned user ids in; whether it was sent.
        std::function<QCoro::Task<bool>(QString text, QStringList mentions)> onSend;
        std::function<void()> onCancel;
    };
    CommentComposer(Inputs inputs, QWidget* parent = nullptr);

    QPlainTextEdit* field() const { return field_; }
    QListWidget* candidates() const { return list_; }

private:
    void textChanged();
    void pick(const QString& id, const QString& name);
    QCoro::Task<> send();

    Inputs in_;
    QPlainTextEdit* field_;
    QListWidget* list_;
    QPushButton* sendButton_;
    std::optional<NotePeople> people_;
    QList<std::pair<QString, QString>> picked_;
    bool sending_ = false;
};

// The comments of a note beside the editor: a draft on a selection, open
// threads, then the resolved ones; replies, resolving and deleting.
class NoteCommentsPanel : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        kesh::notes::NoteCommentsModel* model = nullptr;
        QString me;
        std::function<bool()> isOwner;
        std::function<QString(const QString&)> nameOf;
        std::function<NotePeople()> people;
        std::function<void(const api::NoteComment&)> onOpen;
        std::function<void()> onClose;
    };
    explicit NoteCommentsPanel(Inputs inputs, QWidget* parent = nullptr);

    // A new draft replaces the one shown.
    void setDraft(std::optional<CommentDraft> draft);
    void setFocusComment(const QString& id);
    const std::optional<CommentDraft>& draft() const { return draft_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void rebuildContent();
    static void dropComposer(QPointer<CommentComposer>& kept);
    // The composer kept for this place, or a new one made by make.
    CommentComposer* keptComposer(QPointer<CommentComposer>& kept, bool reuse, QWidget* parent,
                                  const std::function<CommentComposer*()>& make);
    QWidget* threadCard(const kesh::notes::CommentThread& thread);
    QWidget* commentRow(const api::NoteComment& comment, bool root, QWidget* parent);
    QCoro::Task<bool> sendComment(QString text, QStringList mentions, QString parent);
    QCoro::Task<> guarded(std::function<QCoro::Task<>()> action);
    QCoro::Task<> askDelete(api::NoteComment comment);

    Inputs in_;
    QVBoxLayout* list_ = nullptr;
    QWidget* scroll_ = nullptr;
    std::optional<CommentDraft> draft_;
    QString replyTo_;
    QString focus_;
    bool resolvedOpen_ = false;
    QList<QPointer<QWidget>> cards_;
    // The open composers live across rebuilds (a live comment event must not
    // take what is being typed): the draft's, and the reply's of replyTo_.
    QPointer<CommentComposer> draftComposer_;
    QPointer<CommentComposer> replyComposer_;
    QString replyComposerFor_;
};

} // namespace kesh::ui::notes
