#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace kesh::ui::groups {

// A row of an information page: a title, an optional muted second line and
// an optional value on the right. With an action it is tappable (click,
// Enter or Space) while enabled.
class InfoRow : public QWidget {
    Q_OBJECT
public:
    enum class Tone { Plain, Accent, Danger };
    InfoRow(const QString& name, const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    void setSubtitle(const QString& text);
    void setValue(const QString& text, const QColor& color);
    // A drawn chevron on the right: the row opens a page.
    void setChevron();
    bool hasChevron() const;
    void setTone(Tone tone);
    // A widget before the title (an avatar).
    void setLeading(QWidget* leading);
    QString title() const;
    QString subtitle() const;
    QString value() const;
    bool tappable() const { return bool(action_) && isEnabled(); }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<void()> action_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* value_;
};

// A row with a switch on the right; flipping it calls the action with the
// new value (the row itself shows what the page last loaded).
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& name, const QString& title, bool on, std::function<void(bool)> action,
              QWidget* parent = nullptr);

    void setSubtitle(const QString& text);
    QCheckBox* box() const { return box_; }
    QString subtitle() const;

private:
    QLabel* subtitle_;
    QCheckBox* box_;
};

} // namespace kesh::ui::groups

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kesh::ui::groups {

// A drawn line icon (see lineIcon) in a label, side pixels square, for the
// leading place of a row or beside a line of text.
QLabel* iconLabel(const QString& icon, const QColor& color, QWidget* parent, int side = 20);
// A muted note of 13 pixels under a section.
QLabel* noteLabel(const QString& name, const QString& text, QWidget* parent);
// A scrolling column of rows on the page's paper; rows go into *column.
QScrollArea* rowsArea(const QString& name, QWidget* page, QVBoxLayout** column);
// Gives page its object name, a column without margins and a title bar.
QVBoxLayout* pageColumn(QWidget* page, const QString& name, const QString& title);
// The busy indicator a page shows until its first load ends.
QWidget* loadingIndicator(QWidget* parent);
// A centred line in the given colour (empty and failure texts).
QLabel* centredLine(const QString& name, const QString& text, const QColor& color, QWidget* parent);
// The same at a pixel size, optionally bold (titles and counts of the information pages).
QLabel* centredLine(const QString& name, const QString& text, const QColor& color, int px, bool bold, QWidget* parent);
// Puts next in body's place in page's layout and frees body.
void swapBody(QWidget* page, QWidget*& body, QWidget* next);
// Closes the page on its navigator with a result; nothing outside one.
void closePage(QWidget* page, const QVariant& result = {});

} // namespace kesh::ui::groups
