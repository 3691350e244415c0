#pragma once

#include <QPropertyAnimation>
#include <QWidget>

#include <optional>

class QScrollArea;
class QAbstractButton;

namespace kesh::ui {

// Where a vertical wheel gesture moves a horizontal list, or nothing when the
// list should leave the event to others.
std::optional<double> wheelToOffset(double dx, double dy, double maxExtent, double offset);
// Where paging by direction (-1 back, +1 forward) goes.
double pageTarget(double offset, double viewport, double minExtent, double maxExtent, int direction);

// A horizontal strip of views with arrow buttons, edge fades and vertical-wheel scrolling.
class HScrollStrip : public QWidget {
    Q_OBJECT
public:
    HScrollStrip(const QList<QWidget*>& children, int spacing, QMargins insets, QWidget* parent = nullptr);

    bool canGoBack() const { return back_; }
    bool canGoForward() const { return forward_; }
    // Pages in a direction; returns the target, nothing while the list has no size.
    std::optional<double> page(int direction);
    double offset() const;
    double maxExtent() const;
    QScrollArea* scrollArea() const { return area_; }
    QAbstractButton* backButton() const { return backBtn_; }
    QAbstractButton* forwardButton() const { return fwdBtn_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateFlags();
    void placeArrows();

    QScrollArea* area_;
    QAbstractButton* backBtn_;
    QAbstractButton* fwdBtn_;
    class EdgeFade* fade_;
    QPropertyAnimation anim_;
    bool back_ = false;
    bool forward_ = false;
};

} // namespace kesh::ui
