#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "openim/client/message_records.h"
#include "src/ui/article/article_calls.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kesh::ui::article {

// The blocks an editor sends: pictures with an address, and each piece of a
// paragraph between runs of two or more line breaks, trimmed, when not empty.
struct EditorBlockDraft {
    QString kind; // "p" or "img"
    QString text;
    QString url;
};
QList<api::ArticleBlock> articleBlocksOf(const QList<EditorBlockDraft>& blocks);

// Writes a new article: a title, paragraphs and pictures. Sending stores the
// article, makes its card message and closes with it.
class ArticleEditorPage : public QWidget {
    Q_OBJECT
public:
    explicit ArticleEditorPage(ArticleCalls calls, QWidget* parent = nullptr);
    ~ArticleEditorPage() override;

    // Called once: the card message, or none when the user left.
    using Done = std::function<void(std::optional<openim::Message>)>;
    void setDone(Done done) { done_ = std::move(done); }

    int textCount() const;
    bool dirty() const;
    bool canSend() const;
    bool sending() const { return sending_; }

    QCoro::Task<> send();
    QCoro::Task<> addImages();
    QCoro::Task<> cancel();
    void removeBlock(int key);

    // Parts for tests and the gallery.
    QLineEdit* titleInput() const { return title_; }
    QList<QPlainTextEdit*> paragraphInputs() const;
    QPushButton* sendButton() const { return send_; }
    QPushButton* insertButton() const { return insert_; }
    QToolButton* closeButton() const { return close_; }
    QLabel* counter() const { return counter_; }
    // The kinds of the blocks in order ("p", "img"), with "img…" while uploading.
    QStringList blockKinds() const;
    // The key of the block at index, -1 when there is none.
    int blockKey(int index) const;

private:
    struct Block;
    Block* blockByKey(int key) const;
    Block* addParagraph(int at = -1);
    Block* addPicture(const QString& path);
    void placeBlocks();
    void changed();
    void finish(std::optional<openim::Message> message);
    bool onScreen() const;
    QCoro::Task<> addPictureList(QStringList paths);

    ArticleCalls calls_;
    Done done_;
    bool finished_ = false;
    bool sending_ = false;
    int nextKey_ = 0;
    std::vector<std::unique_ptr<Block>> blocks_;
    QLineEdit* title_ = nullptr;
    QVBoxLayout* blocksLay_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* insert_ = nullptr;
    QToolButton* close_ = nullptr;
    QLabel* counter_ = nullptr;
};

// Pushes the editor from context; the card message, or none.
QCoro::Task<std::optional<openim::Message>> openArticleEditor(QWidget* context, ArticleCalls calls);

} // namespace kesh::ui::article
