#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/moments/moment_records.h"

class QListView;

namespace kesh::ui::moments {

// What became of a post or story an inbox row shows.
struct InboxThumb {
    enum State { Pending, Gone, Picture, Text };
    State state = Pending;
    QString value; // the picture's address or the post's text
};

// The thumbnails of inbox rows, shared by rows of one post or story: a
// fetched post or story is kept; only a post or story the server calls gone
// (404) or hidden (403) is remembered as gone, other failures are tried again
// on the next opening. Emptied when the account changes.
class InboxThumbs : public QObject {
    Q_OBJECT
public:
    static InboxThumbs& I();
    InboxThumb of(const kesh::api::MomentNote& note);
    // A new inbox page: posts are asked again (stories stay for the run).
    void opened();
    void clear();

signals:
    void changed();

private:
    QCoro::Task<> fetchPost(QString id, QString account);
    QCoro::Task<> fetchStory(QString id, QString account);
    QString account_;
    QHash<QString, InboxThumb> posts_;
    QHash<QString, InboxThumb> stories_;
    QHash<QString, InboxThumb> missed_; // passing failures, asked again at the next opening
    QSet<QString> asking_;
};

// The inbox entries and the footer row.
class InboxModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const QList<kesh::api::MomentNote>& notes() const { return notes_; }
    void setNotes(QList<kesh::api::MomentNote> notes);
    void touchAll();

private:
    QList<kesh::api::MomentNote> notes_;
};

// What others did with the user's moments and stories: likes, comments,
// mentions, story comments, newest first in pages of 20. Opening it marks
// the inbox read.
class MomentsInboxPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPage = 20;
    explicit MomentsInboxPage(QWidget* parent = nullptr);

    QCoro::Task<> load(bool more = false);
    const QList<kesh::api::MomentNote>& notes() const { return model_->notes(); }
    bool ended() const { return ended_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    QListView* view() const { return view_; }
    // The footer's text ("" while loading or with nothing to say).
    QString footerText() const;
    // Opens what a row is about, as a click does.
    void openRow(int row);

private:
    QListView* view_;
    InboxModel* model_;
    bool loading_ = false;
    bool ended_ = false;
    std::optional<QString> error_;
};

// Opens a story by its ID in the story viewer; set by the stories screens
// (empty: the story rows of the inbox say the viewer is not built yet).
std::function<void(QWidget* context, QString storyID)>& openStoryHook();

} // namespace kesh::ui::moments
