#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QWidget;

namespace kesh::ui::composer {

// Gives the keyboard focus back to the composer after a click into the
// message list, when the application comes back to the front, and whenever a
// chat is picked. It watches the list without taking its events.
class KeepTyping : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefocusMs = 300;
    static constexpr double kDragSlop = 18.0;

    // list: the message list (its viewport receives the pointer events);
    // onRefocus: focuses the composer; hasSelection: whether list text is selected.
    KeepTyping(QWidget* list, std::function<void()> onRefocus, std::function<bool()> hasSelection);

    bool refocusPending() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refocusSoon(bool unlessEditing);
    static bool focusInEditable();

    QPointer<QWidget> list_;
    std::function<void()> onRefocus_;
    std::function<bool()> hasSelection_;
    std::optional<QPoint> press_;
    QTimer timer_;
};

} // namespace kesh::ui::composer
