#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace kesh::ui::post {

class PostSeen;

// The posts now shown in one channel chat, in the order they registered.
class SeenMarks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SeenMarks() override;

    // Calls fn with the seq of every registered post whose on-screen rectangle
    // overlaps area (global coordinates) strictly: touching edges do not count.
    // Posts not laid out or not on screen are skipped.
    void sweep(const QRect& area, const std::function<void(qint64 seq)>& fn) const;
    int size() const { return int(posts_.size()); }

private:
    friend class PostSeen;
    QList<PostSeen*> posts_;
};

// One post's registration: made when its row is first shown, gone with it.
class PostSeen {
public:
    // The post's rectangle in global coordinates; none while it is not laid
    // out or not attached to the screen.
    using Geometry = std::function<std::optional<QRect>()>;
    PostSeen(SeenMarks& marks, qint64 seq, Geometry geometry);
    ~PostSeen();
    PostSeen(const PostSeen&) = delete;
    PostSeen& operator=(const PostSeen&) = delete;

    qint64 seq() const { return seq_; }
    std::optional<QRect> globalRect() const { return geometry_ ? geometry_() : std::nullopt; }

    // The geometry of a widget: none unless it is visible with a size.
    static Geometry ofWidget(QWidget* widget);

private:
    friend class SeenMarks;
    QPointer<SeenMarks> marks_;
    qint64 seq_;
    Geometry geometry_;
};

} // namespace kesh::ui::post
