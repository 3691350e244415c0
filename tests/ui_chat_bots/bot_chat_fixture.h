/*
 * Gives tests a chat page whose peer can be a bot, with profiles and sending scripted in memory.
 * Fill in the profiles, then call open(), which builds the bot lookup and a page that uses it. A
 * text sent from the page is recorded, returned as a message still sending, then as delivered.
 */
#pragma once

#include <QHash>
#include <QStringList>

#include <memory>

#include "src/im/bots/bot_peers.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {

// The id is always kBob, the peer of the default conversation, so the profile should be stored
// under that key.
inline api::BotProfile botProfile(const QString& name, const QString& description, QList<api::BotCommand> commands = {},
                                  bool manager = false)
{
    api::BotProfile p;
    p.id = kBob;
    p.name = name;
    p.description = description;
    p.commands = std::move(commands);
    p.manager = manager;
    return p;
}

inline api::BotCommand botCommand(const QString& command, const QString& description)
{
    api::BotCommand c;
    c.command = command;
    c.description = description;
    return c;
}

// A chat page with bob, who is the bot of `profiles` or a person; texts the
// page sends are recorded and come back as sent.
struct BotChat {
    FakeChat chat;
    QHash<QString, api::BotProfile> profiles;
    QStringList sent;
    std::unique_ptr<bots::BotPeers> peers;
    std::unique_ptr<ChatPage> page;

    static QCoro::Task<std::optional<api::BotProfile>> lookUp(BotChat* f, QString userID)
    {
        const auto it = f->profiles.constFind(userID);
        // A user without a profile gives an empty result, which is how a person is told from a
        // bot.
        co_return it == f->profiles.cend() ? std::nullopt : std::optional<api::BotProfile>(*it);
    }
    static QCoro::Task<openim::Message> made(QString content, qint64 atMs)
    {
        openim::Message m = text(QStringLiteral("sent%1").arg(atMs), kMe, atMs, 1);
        m.textElem->content = content;
        co_return m;
    }
    static QCoro::Task<std::optional<openim::Message>> delivered(openim::Message copy)
    {
        copy.status = 2;
        co_return copy;
    }

    ChatPage& open(openim::ConversationInfo conversation = FakeChat::conversation())
    {
        // The page gets a raw pointer to these peers, so they are declared before it and outlive
        // it.
        peers = std::make_unique<bots::BotPeers>([this](QString id) { return lookUp(this, id); });
        ChatDeps deps = chat.deps();
        deps.bots = peers.get();
        deps.createText = [this](QString t) {
            // The text is recorded before the size is read: the first message uses at(1), the
            // second at(2), and made() derives the id from that time.
            sent << t;
            return made(t, at(int(sent.size())));
        };
        deps.submit = [](openim::ConversationInfo, openim::Message m) { return delivered(m); };
        page = std::make_unique<ChatPage>(std::move(conversation), deps);
        page->resize(480, 720);
        page->show();
        return *page;
    }
    bool loaded() const { return page && !page->state().firstLoad; }
};

} // namespace kesh::ui::chat::testing
