#pragma once

#include <QWidget>

#include "src/ui/home/home_icons.h"

namespace kesh::ui::home {

// The home frame's row of tabs: icon with its badge above the label, all of
// equal width, the selected entry highlighted.
class TabBar : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        int id = 0;
        Glyph glyph = Glyph::chats;
        QString label;
        QString badge;     // empty: none
        bool dot = false;  // a plain dot instead of a number
    };
    explicit TabBar(QWidget* parent = nullptr);

    void setEntries(QList<Entry> entries, int selected);
    const QList<Entry>& entries() const { return entries_; }
    int selected() const { return selected_; }
    QRect entryRect(int index) const;

signals:
    void picked(int id);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QList<Entry> entries_;
    int selected_ = 0;
};

} // namespace kesh::ui::home
