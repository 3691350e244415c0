#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QWidget>

#include <functional>

#include "src/im/channels/forward_origin.h"
#include "src/im/forward/forward_names.h"

class QPainter;

namespace kesh::ui::post {

// The text of a forwarded-from line: "channels.forwardedFrom" or
// "forward.fromUser" with the confirmed name, else "forward.hidden".
QString forwardLineText(const forward::ForwardLine& line);
QFont forwardLineFont(const QFont& base);
qreal forwardLineHeight(const QFont& base);

// One line, bold, in the given colour, cut with an ellipsis to the box.
void paintForwardLine(QPainter& p, const QRectF& box, const forward::ForwardLine& line, const QColor& color,
                      const QFont& base);
// Whether a point hits the line's text; lines without a tap are never hit.
bool forwardLineHit(const forward::ForwardLine& line, const QRectF& box, QPointF at, const QFont& base);

// The line as a widget; a tap runs onTap when the line has one.
class ForwardLineWidget : public QWidget {
    Q_OBJECT
public:
    ForwardLineWidget(forward::ForwardLine line, QColor color, std::function<void()> onTap, QWidget* parent = nullptr);
    QString text() const { return forwardLineText(line_); }
    bool tappable() const { return line_.tappable() && bool(onTap_); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    forward::ForwardLine line_;
    QColor color_;
    std::function<void()> onTap_;
};

// The line of a forwarded channel post (name as given: callers pass only
// confirmed records).
class ForwardedLine : public ForwardLineWidget {
    Q_OBJECT
public:
    ForwardedLine(const channels::ForwardedFrom& from, QColor color, std::function<void()> onTap, QWidget* parent = nullptr);
};

// The first author of a forwarded message; a hidden author takes no tap.
class ForwardedUserLine : public ForwardLineWidget {
    Q_OBJECT
public:
    ForwardedUserLine(const channels::ForwardUser& user, QColor color, std::function<void()> onTap,
                      QWidget* parent = nullptr);
};

} // namespace kesh::ui::post
