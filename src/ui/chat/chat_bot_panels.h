#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "src/api/bots/bot_records.h"
#include "src/ui/message/bot_panels.h"

class QWidget;

namespace kesh::bots {
class BotPeers;
}

namespace kesh::ui::composer {
struct ComposerArgs;
}

namespace kesh::ui::chat {

class ChatLayout;
class ChatPageState;

// The pieces of a one-to-one chat with a bot: its profile card in the empty
// message area, the start bar in place of the composer of an empty chat, and
// what the composer gets (the commands, and the manager bot's tile panel).
// Ordinary chats get none of them.
class ChatBotPanels : public QObject {
    Q_OBJECT
public:
    struct Ports {
        bots::BotPeers* bots = nullptr;               // none: no bot pieces
        std::function<void(QString text)> sendCommand; // "/" + a command, sent as a plain text
        std::function<void(QString path)> openManager; // default: the manager page of the path
        std::function<QWidget*()> composer;           // the composer's page of the bottom bar
        std::function<void()> refreshComposer;        // gives the composer new arguments
    };

    ChatBotPanels(QWidget* page, ChatPageState& state, ChatLayout& layout, Ports ports, QObject* parent = nullptr);

    // Asks whether the peer is a bot; the pieces come with the answer.
    void start();
    // The peer's bot profile once known; none in other chats.
    const std::optional<api::BotProfile>& profile() const { return profile_; }
    // The commands and the manager panel for the composer.
    void fillComposer(composer::ComposerArgs& args) const;
    message::BotStartBar* startBar() const { return start_; }
    message::BotIntro* intro() const { return intro_; }

private:
    void learn(const QString& userID);
    void placeBars();
    void placeBottom();

    QPointer<QWidget> page_;
    ChatPageState& s_;
    ChatLayout& layout_;
    Ports ports_;
    QString peer_;
    std::optional<api::BotProfile> profile_;
    QPointer<message::BotStartBar> start_;
    QPointer<message::BotIntro> intro_;
};

} // namespace kesh::ui::chat
