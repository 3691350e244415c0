#pragma once

#include "src/api/stories/story_records.h"

#include <QWidget>

namespace kesh::ui::stories {

// The compact story header of the home title bar: the own ring with its plus
// badge, then up to three friends' faces and the count of friends' groups,
// which opens or closes the row above the chat list. Empty while no friend
// has a story.
class StoriesHeader : public QWidget {
    Q_OBJECT
public:
    explicit StoriesHeader(QWidget* parent = nullptr);

    // The widest the header is for the feed, in logical pixels.
    static int widthFor(const api::StoryFeed& feed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Which part is under a point: the own ring, its badge, the heads.
    enum class Part { none, own, badge, heads };
    Part partAt(QPoint pos) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    void refresh();

    int width_ = 0;
    Part pressed_ = Part::none;
    bool longPressed_ = false;
    class QTimer* longPress_;
};

} // namespace kesh::ui::stories
