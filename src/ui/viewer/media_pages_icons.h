#pragma once

#include <QColor>
#include <QIcon>
#include <QToolButton>
#include <QWidget>

class QPainter;
class QTimer;

// Line icons of the media screens, drawn with QPainter, and the small widgets
// built from them.
namespace kesh::ui::viewer {

enum class MediaIcon {
    ZoomIn, ZoomOut, Grid, Save, Close, ChevronLeft, ChevronRight, Back,
    Play, Pause, BrokenPicture, Picture, ChatBubble, Link, File
};

// Draws the icon centred in box with strokes of the colour.
void paintMediaIcon(QPainter& p, MediaIcon icon, const QRectF& box, const QColor& color);
// The icon at size pixels; disabled it is drawn at 38 % opacity.
QIcon mediaIcon(MediaIcon icon, const QColor& color, int size = 22);

// A flat round icon button with a tooltip.
QToolButton* mediaButton(MediaIcon icon, const QColor& color, const QString& tooltip, QWidget* parent,
                         int size = 40, int iconSize = 22);

// An arc turning while shown.
class MediaSpinner : public QWidget {
    Q_OBJECT
public:
    MediaSpinner(int diameter, QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    int diameter_;
    QColor color_;
    int angle_ = 0;
    QTimer* timer_;
};

// The broken-picture symbol.
class BrokenPicture : public QWidget {
    Q_OBJECT
public:
    BrokenPicture(int size, QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int size_;
    QColor color_;
};

} // namespace kesh::ui::viewer
