#pragma once

#include <QToolButton>

#include <functional>

namespace kesh::ui::home {

// The couple-space tab's "+" button: its menu invites a partner or adds a chat
// to the space.
class UsAddButton : public QToolButton {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> invitePair;
        std::function<void()> addChat;
    };
    explicit UsAddButton(Actions actions, QWidget* parent = nullptr);
};

} // namespace kesh::ui::home
