#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/im/menu/menu_layout.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kesh::ui {

class HandleDrag;

// The label and line icon of a message-menu item, and whether it is drawn in
// the danger colour.
QString menuItemLabel(const QString& id);
QString menuItemIcon(const QString& id);
bool menuItemDanger(const QString& id);

// The layout after a drag from position from to position to of the editor's
// sequence ("#main", the main ids, "#more", the more ids; to counted before
// the dragged entry is taken out). A header gives the layout unchanged; none
// when a seventh item would come into main from more.
std::optional<im::MenuLayout> reorderMenu(const im::MenuLayout& layout, int from, int to);

// A sample of the message menu for a layout: an outgoing bubble and under it
// the floating card with the main items and the More line.
class MenuPreview : public QWidget {
    Q_OBJECT
public:
    explicit MenuPreview(QWidget* parent = nullptr);
    void setMenuLayout(const im::MenuLayout& layout);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    im::MenuLayout layout_ = im::MenuLayout::defaults();
};

// Arranges the message menu: which items show at once (at most six) and
// which sit under More, with a live preview. Follows the process-wide layout.
class MessageMenuSettingsPage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        std::function<QCoro::Task<bool>(std::optional<im::MenuLayout>)> apply;  // none: MenuSync
        std::function<void()> load;  // none: the signed-in user's layout, loaded again
    };

    explicit MessageMenuSettingsPage(Deps deps = {}, QWidget* parent = nullptr);

    QLabel* mainHeader() const { return mainHeader_; }
    QPushButton* resetButton() const { return reset_; }
    MenuPreview* preview() const { return preview_; }
    // The row of an item (its buttons are named "up", "down" and "move").
    QWidget* itemRow(const QString& id) const;
    // The rows of the sequence in order, headers included.
    const QList<QWidget*>& sequence() const { return sequence_; }

    // A finished drag (also the rows' handles).
    void dropped(int from, int to);

private:
    void rebuild();
    QWidget* makeRow(const QString& id, bool inMain, bool first, bool last);
    QCoro::Task<> apply(std::optional<im::MenuLayout> layout, bool reset = false);

    Deps deps_;
    MenuPreview* preview_ = nullptr;
    QWidget* listHost_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QLabel* mainHeader_ = nullptr;
    QPushButton* reset_ = nullptr;
    HandleDrag* drag_ = nullptr;
    QList<QWidget*> sequence_;
};

} // namespace kesh::ui
