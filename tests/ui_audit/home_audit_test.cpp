/*
 * Checks how a bot's username is looked up through BotPeers, with auditBotFetch playing the
 * server. A known bot gives its name; a plain user, a failed request and absent peers all give an
 * empty string.
 */
#include <gtest/gtest.h>

#include "src/im/bots/bot_peers.h"
#include "src/ui/me/links/link_router.h"
#include "tests/support/await.h"

using namespace kesh;

namespace {

// The bot store's answers by user.
QCoro::Task<std::optional<api::BotProfile>> auditBotFetch(QString userID)
{
    if (userID == QStringLiteral("u_bot")) {
        api::BotProfile p;
        p.id = userID;
        p.username = QStringLiteral("helperbot");
        co_return p;
    }
    if (userID == QStringLiteral("u_down"))
        throw std::runtime_error("server down");
    co_return std::nullopt;
}

TEST(RouterBotLookup, BotUsernameComesFromThePeers)
{
    bots::BotPeers peers(&auditBotFetch);
    const struct {
        // May be null: the last case asks for the same u_bot as the first, and only the absent
        // peers turn "helperbot" into an empty name.
        bots::BotPeers* peers;
        const char* user;
        const char* username;
    } cases[] = {
        {&peers, "u_bot", "helperbot"},
        {&peers, "u_plain", ""},
        {&peers, "u_down", ""},  // a failed request counts as no bot
        {nullptr, "u_bot", ""},
    };
    for (const auto& c : cases) {
        auto asking = ui::links::botUsernameOf(c.peers, QString::fromLatin1(c.user));
        EXPECT_EQ(test::await(std::move(asking)), QString::fromLatin1(c.username)) << c.user;
    }
}

} // namespace
