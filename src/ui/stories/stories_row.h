#pragma once

#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace kesh::ui::stories {

// The horizontal row of story rings: the user's own item first (its ring when
// there are own stories, a plus badge that starts a new story), then one ring
// per friend's group in feed order, coloured while unseen. Shown when not
// hidden and either always or while the row above the chat list is open with
// friends' stories; the change grows or shrinks over 200 ms.
class StoriesRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemWidth = 62;
    static constexpr int kPadding = 6;
    static constexpr int kRing = 48;

    explicit StoriesRow(bool always, QWidget* parent = nullptr);

    void setHidden(bool hidden);
    bool shouldShow() const;
    static int fullHeight();
    // The item under a point: -1 own, 0.. a friend's group, none.
    std::optional<int> itemAt(QPoint pos) const;
    bool onPlusBadge(QPoint pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool event(QEvent* e) override;

private:
    void refresh();
    QRectF itemRect(int slot) const;

    bool always_;
    bool hidden_ = false;
    int scroll_ = 0;
    int height_ = 0;
    QVariantAnimation* grow_;
    std::optional<int> pressed_;
    bool longPressed_ = false;
    class QTimer* longPress_;
};

} // namespace kesh::ui::stories
