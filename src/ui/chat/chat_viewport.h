#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace kesh::ui::message {
class TimelineView;
struct MessageRow;
} // namespace kesh::ui::message

namespace kesh::ui::post {
class PostSeen;
class SeenMarks;
} // namespace kesh::ui::post

namespace kesh::ui::chat {

// Follows which rows of the message list are in its visible area: fed by the
// list's scrolling, its resizing and the model's changes, it reports the keys
// of rows entering and leaving (once per turn of the event loop).
class ChatViewport : public QObject {
    Q_OBJECT
public:
    explicit ChatViewport(message::TimelineView* list, QObject* parent = nullptr);
    ~ChatViewport() override;

    // Keys of the rows now at least partly visible, top to bottom.
    const QStringList& visible() const { return visible_; }
    // Works the visible rows out now (also done on every change).
    void update();

    // Registers every visible channel post (seq of 1 or more by seqOf, else 0)
    // with the page's seen marks while it is visible.
    void trackPosts(post::SeenMarks* marks, std::function<qint64(const message::MessageRow&)> seqOf);

signals:
    void entered(const QStringList& keys);
    void left(const QStringList& keys);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateSoon();
    void syncPosts(const QStringList& gone);

    QPointer<message::TimelineView> list_;
    // Watched on its own: its events still come while the list is destroyed.
    QPointer<QWidget> area_;
    QStringList visible_;
    bool pending_ = false;
    QPointer<post::SeenMarks> marks_;
    std::function<qint64(const message::MessageRow&)> seqOf_;
    QHash<QString, std::shared_ptr<post::PostSeen>> posts_;
};

} // namespace kesh::ui::chat
