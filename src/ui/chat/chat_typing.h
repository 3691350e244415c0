#pragma once

#include <QObject>

#include <functional>

#include "src/im/typing_sender.h"

namespace kesh::ui::composer {
class Composer;
}

namespace kesh::ui::chat {

// Sends the chat's typing notices from what the user types in the composer
// (im::TypingSender's rules): not while a message is edited or where offered()
// says no (channels, disabled chats). The page emptying the field after a send
// resets the notices without a cancel.
class ChatTyping : public QObject {
    Q_OBJECT
public:
    ChatTyping(composer::Composer* composer, std::function<bool()> offered, std::function<bool()> editing,
               im::TypingSender::Send send, QObject* parent = nullptr);

private:
    composer::Composer* composer_;
    std::function<bool()> offered_;
    std::function<bool()> editing_;
    im::TypingSender sender_;
    bool byUser_ = false;
};

} // namespace kesh::ui::chat
