#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/message_records.h"

class QWidget;

namespace kesh::bots {
class BotPeers;
}
namespace kesh::im {
class Im;
}

namespace kesh::ui::chat {

class ChatActions;
class ChatPageState;

// Burn-after-reading on the chat page: loads the chat's burn time once the
// peer is known to be a person, starts the countdowns of the rows that count
// as seen, offers keep and unkeep in the message menu (telling the peer), and
// takes burned messages out of the rows, the picks, the reply and an open menu.
class ChatBurn : public QObject {
    Q_OBJECT
public:
    struct Ports {
        // The chat offers burn-after-reading (a one-to-one chat with a person).
        std::function<bool()> offered;
        // Sends a tip message in the chat.
        std::function<QCoro::Task<>(QString data)> sendTip;
        std::function<std::optional<openim::Message>()> reply;
        std::function<void()> clearReply;
    };

    ChatBurn(QWidget* page, ChatPageState& state, im::Im& im, ChatActions& actions, Ports ports,
             QObject* parent = nullptr);

    // Loads the chat's burn time once the peer's bot profile has answered
    // (at once when it is known or none will be asked for).
    void start(bots::BotPeers* peers);
    // Starts the countdowns of shown burn rows: mine once the peer read them,
    // the peer's while the application is in front; true when any started.
    bool seen();

private:
    void load();
    void onBurned(const QString& conversationID, const QString& clientMsgID);
    void keep(const openim::Message& message, bool keep);

    QPointer<QWidget> page_;
    ChatPageState& s_;
    im::Im& im_;
    ChatActions& actions_;
    Ports ports_;
    bool loaded_ = false;
};

} // namespace kesh::ui::chat
