#pragma once

#include "src/delta/delta.h"

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QTextEdit>
#include <QTextObjectInterface>

#ifdef Q_MOC_RUN
// For a moc run without the system headers.
Q_DECLARE_INTERFACE(QTextObjectInterface, "org.qt-project.Qt.QTextObjectInterface")
#endif

#include <functional>
#include <optional>
#include <utility>

// The note body editor: the note's Delta is the truth and the QTextDocument
// its view. A user edit is read back from the document as a Delta and
// composed into the model; changes from elsewhere go into the model first
// and through the view under a guard. Undo and redo are stacks of Deltas.
namespace kesh::ui::notes {

enum class ChangeSource { user, api, remote };

// The document the editor shows for a note body: always ending with a line
// break; a body that cannot be read (stored text that is no Delta) is one
// empty line.
delta::Delta noteDocument(const delta::Delta& body);
delta::Delta noteDocument(const QString& stored);

class NoteTextEdit;

// Draws the embeds (pictures, dividers, tables) of the editor's document.
class EmbedObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit EmbedObject(NoteTextEdit* editor);
    QSizeF intrinsicSize(QTextDocument* doc, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int position, const QTextFormat& format) override;

private:
    NoteTextEdit* editor_;
};

class NoteTextEdit : public QTextEdit {
    Q_OBJECT
public:
    // A picture embed's picture: loading (no image, not failed), shown, or failed.
    struct Picture {
        QImage image;
        bool failed = false;
        mutable QImage shown; // scaled to where it was drawn last
    };

    // Typing within this time is one undo step.
    static constexpr qint64 kUndoMergeMs = 1000;

    explicit NoteTextEdit(QWidget* parent = nullptr);

    const delta::Delta& model() const { return model_; }
    // Installs a whole document (from the server); clears the history.
    void setModel(const delta::Delta& doc);
    // A change made by the page (user: recorded and reported as typed) or by
    // someone else (remote: moves the history, never recorded). False when it
    // does not fit the document; nothing changes then.
    bool applyChange(const delta::Delta& change, ChangeSource source);

    bool canUndo() const { return !undo_.isEmpty(); }
    bool canRedo() const { return !redo_.isEmpty(); }
    void undoChange();
    void redoChange();

    // The selection as (index, length) in document offsets.
    std::pair<int, int> selectionRange() const;
    void setSelectionRange(int index, int length);
    // Whether the view shows exactly the model, whose kept length is right (checked after every change in tests).
    bool viewMatchesModel() const;

    // Milliseconds now; tests pass their own.
    void setClock(std::function<qint64()> now) { now_ = std::move(now); }

    // The embed drawn at a point of the viewport: its document offset and
    // data; nothing when the point is not on one.
    std::optional<std::pair<int, QJsonObject>> embedAt(const QPoint& viewportPoint) const;

    // The picture of an image embed's address, loaded from the media cache
    // on first use (only addresses of our own server); the embeds showing it
    // are laid out again when it arrives.
    const Picture& picture(const QString& url);

    // Pasting and dropping (set by the page): paste takes pasted data first
    // and answers whether it took it; richPaste may replace the Delta made of
    // pasted rich content; drop takes dropped files or pictures at a document
    // position; dragging follows files dragged over the editor.
    struct MediaHooks {
        std::function<bool(const QMimeData*)> paste;
        std::function<std::optional<delta::Delta>(const delta::Delta&)> richPaste;
        std::function<bool(const QMimeData*, int position)> drop;
        std::function<void(bool)> dragging;
    };
    void setMediaHooks(MediaHooks hooks) { media_ = std::move(hooks); }
    // Puts pasted inserts over the selection as a user change, the caret after them.
    void pasteDelta(const delta::Delta& pasted);
    // Copied note content, kept whole between notes.
    static constexpr const char* kDeltaMime = "application/x-kesh-note-delta";

signals:
    void changed(const kesh::delta::Delta& change, kesh::ui::notes::ChangeSource source);
    // A click on an embed (a picture to open, a table to edit), also when read only.
    void embedClicked(int position, const QJsonObject& embed);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void onContentsChange(int position, int removed, int added);
    void record(const delta::Delta& change, const delta::Delta& before);
    void transformHistory(const delta::Delta& remote);
    void applyHistory(QList<delta::Delta>& from, QList<delta::Delta>& to);
    void pictureArrived(const QString& url, const QImage& image);

    delta::Delta model_;
    // model_.length(), kept as it changes (counting it walks every operation).
    qint64 modelLength_ = 0;
    QList<delta::Delta> undo_;
    QList<delta::Delta> redo_;
    qint64 lastRecordAt_ = -1;
    bool guard_ = false;
    std::function<qint64()> now_;
    QHash<QString, Picture> pictures_;
    MediaHooks media_;
    bool internalDrop_ = false;
};

} // namespace kesh::ui::notes
