#pragma once

#include <QWidget>

#include "src/im/home/tab_layout.h"

class QPushButton;
class QVBoxLayout;

namespace kesh::home {
class TabPrefs;
}

namespace kesh::ui {

class HandleDrag;
class MeChoice;
class MeSwitch;

// The layout after dragging the tab at position from to the gap to (counted
// before the tab is taken out) of the layout's order, the default order when
// it has none; the result always carries an explicit order.
kesh::home::TabLayout movedTab(const kesh::home::TabLayout& layout, int from, int to);

// Arranges the home frame's tab bar: order, shown tabs and the tab to open on.
// Every change goes through TabPrefs::save; the page follows its layout.
class TabSettingsPage : public QWidget {
    Q_OBJECT
public:
    // prefs: none gives the process-wide instance.
    explicit TabSettingsPage(kesh::home::TabPrefs* prefs = nullptr, QWidget* parent = nullptr);

    // The rows of the tabs in order ("tab-<id>"), each with a "handle".
    QList<QWidget*> tabRows() const { return tabRows_; }
    MeSwitch* tabSwitch(int id) const;
    MeChoice* openChoice(const QString& value) const;
    QPushButton* resetButton() const { return reset_; }

    // A finished drag (also the rows' handles).
    void dropped(int from, int to);

private:
    void rebuild();
    kesh::home::TabPrefs& prefs_;
    QWidget* listHost_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QVBoxLayout* choices_ = nullptr;
    QWidget* choiceHost_ = nullptr;
    QPushButton* reset_ = nullptr;
    HandleDrag* drag_ = nullptr;
    QList<QWidget*> tabRows_;
};

} // namespace kesh::ui
