#pragma once

#include "src/api/moments/moment_records.h"
#include "src/square/feed_music.h"
#include "src/square/feed_video.h"

#include <QElapsedTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace kesh::ui {
class Avatar;
class PageHeader;
}

namespace kesh::ui::feed {

// Where the note page's videos come from: the player sources, and a request
// for the video's first bytes in the video cache (the player reads through
// it). The application's by default; tests put fakes here.
struct NoteVideoSeams {
    kesh::square::FeedVideo::Sources sources;
    std::function<void(const QString& url)> wantHead;
};
std::optional<NoteVideoSeams>& noteVideoSeams();

// One square note: its cover or video, title, text with topics, the time,
// the comments and a bar to comment, like and save. The app bar shows the
// author (tapped: the profile), a follow button for another's note and a more
// menu: delete for the author, report and block (public notes) for others.
// A video note plays once loaded, its music following the video; when the
// video ends and a later note of its collection follows, the page moves on to
// that note (the last one loops). Opened from a feed (feedPage "discover" or
// "video") it reports one "view" event per note shown.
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
    QPushButton* authorButton() const { return author_; }
    QToolButton* moreButton() const { return more_; }
    // The more menu's entries for the note held: "delete", "report", "block".
    QStringList menuWords() const;
    const QString& shownId() const { return id_; }
    kesh::square::FeedVideo* video() const { return video_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> toggleFollow();
    QCoro::Task<> sendComment();
    void rebuild();
    void build();
    void updateBar();
    void viewed();
    void updateAuthor();
    void openMenu();
    void closePage();
    QCoro::Task<> startMedia(kesh::api::MomentPost post);
    void onVideo();
    QCoro::Task<> nextInColl();
    QCoro::Task<> removeNote();
    QCoro::Task<> reportNote();
    QCoro::Task<> blockAuthor();

    QString id_;
    std::optional<kesh::api::MomentPost> note_;
    std::optional<QString> feedPage_;
    std::optional<bool> following_;
    bool sending_ = false;
    bool advancing_ = false;
    std::unique_ptr<kesh::square::FeedVideo> video_;
    std::optional<kesh::square::MusicFollower> follower_;
    QElapsedTimer shown_;
    QLabel* error_;
    QScrollArea* scroll_;
    bool rebuildSoon_ = false;
    PageHeader* header_;
    QPushButton* author_;
    Avatar* authorFace_;
    QLabel* authorName_;
    QToolButton* more_;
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
