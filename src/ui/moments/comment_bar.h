#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "src/ui/moments/moments_host.h"

class QTextDocument;

namespace kesh::ui {
class CommentInputBar;
}

namespace kesh::ui::moments {

// The comment input of a page of posts: shown while the host has a target,
// it answers that post or comment. The typed text stays while the bar reopens
// on the same post and comment and is cleared for another one.
class CommentBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxComment = 300;

    explicit CommentBar(MomentsHost* host, QWidget* parent = nullptr);

    CommentInputBar* input() const { return input_; }
    // Sends what is typed, as Enter does.
    void send();

private:
    void targetChanged();

    QPointer<MomentsHost> host_;
    QTextDocument* text_;
    CommentInputBar* input_;
    std::optional<CommentTarget> last_;
};

} // namespace kesh::ui::moments
