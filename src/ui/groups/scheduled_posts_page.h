#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/channels/channel_records.h"
#include "src/im/upload/upload_content.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kesh::im {
class Im;
}

namespace kesh::ui::groups {

// What the scheduled-post pages ask of the business API and the desktop.
struct ScheduledDeps {
    std::function<QCoro::Task<QList<api::ScheduledPost>>(QString groupID)> list;
    std::function<QCoro::Task<>(QString groupID, QString postID)> remove;
    std::function<QCoro::Task<>(QString groupID, QDateTime at, QJsonObject content, qint64 contentType, QString pushText)> add;
    im::UploadFn upload;
    im::VideoProbe probe;
    // A picture or video, and any file; empty when cancelled.
    std::function<QCoro::Task<QString>(QWidget* context)> pickMedia;
    std::function<QCoro::Task<QString>(QWidget* context)> pickFile;
    std::function<QCoro::Task<std::optional<QDateTime>>(QWidget* context, QDateTime initial)> pickTime;
    std::function<QDateTime()> now;

    static ScheduledDeps fromIm(im::Im* im);
};

// The content type a picked media file becomes: a video by its extension
// (mp4, mov, 3gp, mkv, webm, avi, m4v in any case), else a picture.
qint64 scheduledMediaType(const QString& path);

// A channel's queued posts: listed with their time and state, deleted, and a
// new one written in the editor (at once with the chat's draft when given).
class ScheduledPage : public QWidget {
    Q_OBJECT
public:
    ScheduledPage(QString groupID, QString draft, std::function<void()> draftUsed, ScheduledDeps deps,
                  QWidget* parent = nullptr);

    const QList<api::ScheduledPost>& posts() const { return posts_; }
    bool loaded() const { return loaded_; }
    bool failed() const { return failed_; }
    const QString& draft() const { return draft_; }

    QCoro::Task<> load();
    QCoro::Task<> openEditor();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QCoro::Task<> removePost(QString id);
    void rebuild();

    QString groupID_;
    QString draft_;
    std::function<void()> draftUsed_;
    ScheduledDeps deps_;
    QList<api::ScheduledPost> posts_;
    bool loaded_ = false, failed_ = false, shownOnce_ = false;
    QWidget* body_ = nullptr;
};

// Writes one scheduled post: a text, or a picture, video or file, and a time.
// Closes with true when the post was queued.
class ScheduleEditorPage : public QWidget {
    Q_OBJECT
public:
    ScheduleEditorPage(QString groupID, QString text, ScheduledDeps deps, QWidget* parent = nullptr);

    qint64 contentType() const { return type_; }
    const QString& attachmentPath() const { return path_; }
    const QDateTime& time() const { return at_; }
    bool busy() const { return busy_; }

    // Takes an attachment as the pickers would give it.
    void attach(const QString& path, const QString& name, qint64 type);
    void setTime(const QDateTime& at);
    QCoro::Task<> submit();

private:
    QCoro::Task<> pickMedia();
    QCoro::Task<> pickFile();
    QCoro::Task<> pickTime();
    void refresh();

    QString groupID_;
    ScheduledDeps deps_;
    qint64 type_ = 101;
    QString path_, name_;
    QDateTime at_;
    bool busy_ = false;
    QPlainTextEdit* text_ = nullptr;
    QWidget* textTools_ = nullptr;
    QWidget* attachment_ = nullptr;
    QLabel* attachmentIcon_ = nullptr;
    QLabel* attachmentName_ = nullptr;
    QPushButton* removeAttachment_ = nullptr;
    QPushButton* time_ = nullptr;
    QPushButton* submit_ = nullptr;
};

} // namespace kesh::ui::groups
