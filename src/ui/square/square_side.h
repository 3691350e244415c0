#pragma once

#include "src/api/square/square_records.h"
#include "src/api/stories/story_records.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QTextDocument;
class QToolButton;
class QVBoxLayout;

namespace kesh::ui {
class CommentInputBar;
}

// What the story viewer offers beside a square story: the owner's face, like,
// comments, share and a more menu with report and block, and the operations
// behind them.
namespace kesh::ui::square {

// The column of actions at the right edge of a square story. Stateless: the
// viewer makes it anew for each story and each change of liked.
class SquareSide : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        kesh::api::Story story;
        bool mine = false;
        bool faceInert = false;
        bool liked = false;
        std::function<void()> onFace, onLike, onComments, onShare;
        std::function<void(const QString& word)> onMore; // "report" or "block"
        std::function<void(bool open)> onMenu;           // the more menu opened or closed
    };

    explicit SquareSide(Inputs inputs, QWidget* parent = nullptr);

    // The more menu's entries ("report", "block"); none on the own story.
    QStringList moreWords() const;

private:
    QToolButton* act(const QString& key, const QString& icon, const QString& label, const QString& tip,
                     const QColor& color, std::function<void()> tap);
    void openMore();

    Inputs in_;
    QToolButton* more_ = nullptr;
};

// Sends the story into a conversation the user picks, as a story share.
QCoro::Task<> shareStory(QWidget* context, kesh::api::Story story);
// The report sheet for the story.
QCoro::Task<> reportStory(QWidget* context, kesh::api::Story story);
// Hides the user from the square after a confirmation: true when blocked.
QCoro::Task<bool> blockOnSquare(QWidget* context, QString userID);

// The comments of a square story: read, written, copied, deleted, reported.
class StoryComments : public QWidget {
    Q_OBJECT
public:
    explicit StoryComments(kesh::api::Story story, QWidget* parent = nullptr);
    ~StoryComments() override;

    // The comments once loaded.
    const std::optional<QList<kesh::api::StoryComment>>& items() const { return items_; }
    // The row's actions: "copy", "delete" when allowed, "report" for another's.
    QStringList actionWords(const kesh::api::StoryComment& comment) const;
    QPlainTextEdit* field() const;
    CommentInputBar* inputBar() const { return input_; }

    // Closes the sheet holding it with the number of comments (none before they loaded).
    std::function<void()> onClose;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> send();
    QCoro::Task<> remove(kesh::api::StoryComment comment);
    void actions(const kesh::api::StoryComment& comment, QPoint globalPos);
    void build();

    kesh::api::Story story_;
    std::optional<QList<kesh::api::StoryComment>> items_;
    std::optional<QString> error_;
    bool sending_ = false;
    QTextDocument* document_;
    QWidget* title_;
    QWidget* list_;
    QVBoxLayout* rows_;
    CommentInputBar* input_;
};

// Gives the story viewer this column and the operations behind it (done by
// installSquarePages).
void installStorySide();

// Opens the comments sheet: the number of comments when it closes, none when
// it closed before they were loaded.
QCoro::Task<std::optional<qint64>> showStoryComments(QWidget* context, kesh::api::Story story);

} // namespace kesh::ui::square
