#pragma once

#include "src/api/moments/moment_records.h"

#include <QElapsedTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace kesh::ui::feed {

// One square note: its cover or pictures, title, text with topics, the time,
// the comments and a bar to comment, like and save, with a follow button for
// the author. Opened from a feed (feedPage "discover" or "video") it reports
// one "view" event for the note when it closes.
class NoteDetailPage : public QWidget {
    Q_OBJECT
public:
    NoteDetailPage(QString id, std::optional<kesh::api::MomentPost> post, std::optional<QString> feedPage,
                   QWidget* parent = nullptr);
    ~NoteDetailPage() override;

    const std::optional<kesh::api::MomentPost>& note() const { return note_; }
    std::optional<bool> following() const { return following_; }
    QPushButton* likeButton() const { return like_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* followButton() const { return follow_; }
    QPushButton* sendButton() const { return send_; }
    QLineEdit* commentField() const { return field_; }
    QLabel* errorLabel() const { return error_; }

private:
    QCoro::Task<> load();
    QCoro::Task<> toggleFollow();
    QCoro::Task<> sendComment();
    void rebuild();
    void build();
    void updateBar();
    void viewed();

    QString id_;
    std::optional<kesh::api::MomentPost> note_;
    std::optional<QString> feedPage_;
    std::optional<bool> following_;
    bool sending_ = false;
    QElapsedTimer shown_;
    QLabel* error_;
    QScrollArea* scroll_;
    bool rebuildSoon_ = false;
    QPushButton* follow_;
    QLineEdit* field_;
    QPushButton* send_;
    QPushButton* like_;
    QPushButton* save_;
    QPushButton* comments_;
};

// Opens a note's detail page over context.
void openNote(QWidget* context, const kesh::api::MomentPost& post, std::optional<QString> feedPage);

// Saves or unsaves the note, shown at once everywhere and undone when the
// server refuses.
QCoro::Task<> toggleSave(QWidget* context, kesh::api::MomentPost post);

} // namespace kesh::ui::feed
