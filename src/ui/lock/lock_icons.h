#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

namespace kesh::ui {

enum class LockGlyph { Closed, Open, Edit };

// A line glyph of the lock pages, drawn as vectors at whatever size and pixel
// ratio it is asked for.
QIcon lockGlyphIcon(LockGlyph glyph, QColor colour);

// A large closed-lock outline in the theme's accent colour.
class LockMark : public QWidget {
    Q_OBJECT
public:
    explicit LockMark(int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace kesh::ui
