// A chat with a bot on the chat page: the profile card and the start bar of
// an empty chat, the commands offered while typing a slash, the manager bot's
// panel, and none of these in a chat with a person.
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_bot_panels.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/composer/composer.h"
#include "src/ui/message/bot_panels.h"
#include "src/ui/message/timeline_view.h"
#include "tests/ui_chat_bots/bot_chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

// The bottom bar is a stack of widgets, and its current one tells whether the chat offers the
// composer or the start bar.
QWidget* shownBottom(ChatPage& page) { return page.layoutView().bottomBar()->currentWidget(); }

// Follows an empty bot chat through its first message: card and start bar, a click on the bar,
// "/start" sent, then the ordinary list and composer again.
TEST(BotChatPageTest, AnEmptyBotChatShowsTheCardAndTheStartBarWhichSendsStart)
{
    BotChat f;
    // The description has blanks and a line break at its ends on purpose: the card is expected to
    // show it trimmed.
    f.profiles.insert(kBob, botProfile(QStringLiteral("Weather"), QStringLiteral("  Forecasts on demand \n"),
                                       {botCommand(QStringLiteral("today"), QStringLiteral("Today's weather"))}));
    ChatPage& page = f.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.loaded(); }, 5000));

    auto* intro = qobject_cast<message::BotIntro*>(page.layoutView().areaPage());
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->title(), QStringLiteral("Weather"));
    EXPECT_EQ(intro->description(), QStringLiteral("Forecasts on demand"));
    // The bar is waited for rather than checked once, since it need not be there as soon as
    // loading is done. The cast gives null for another widget, which counts as not yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<message::BotStartBar*>(shownBottom(page)); }, 5000));
    auto* start = qobject_cast<message::BotStartBar*>(shownBottom(page));
    EXPECT_TRUE(start->isVisible());

    QTest::mouseClick(start->button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.state().messages.isEmpty(); }, 5000));
    EXPECT_EQ(f.sent, QStringList{QStringLiteral("/start")});
    // Once the chat holds a message the composer and the list are back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownBottom(page) == page.wiring().composer(); }, 5000));
    // The cast brings both sides to the same pointer type for the comparison.
    EXPECT_EQ(page.layoutView().areaPage(), static_cast<QWidget*>(page.layoutView().list()));
}

// Each row sets up one chat and states what the bottom bar, the message area and the composer
// should hold. Start bar, card and manager panel are separate expectations, because the manager
// bot has a card and a panel but no start bar.
TEST(BotChatPageTest, WhatABotChatShowsFollowsTheBotAndTheChat)
{
    struct Case {
        const char* name;
        std::optional<api::BotProfile> profile; // none: bob is a person
        bool withHistory;
        QString conversationName;
        bool startBar;
        std::optional<QString> introTitle; // none: no card
        bool managerPanel;
    };
    const Case cases[] = {
        {"a person", std::nullopt, false, QStringLiteral("Bob"), false, std::nullopt, false},
        {"a bot chat with messages", botProfile(QStringLiteral("Weather"), QStringLiteral("x")), true,
         QStringLiteral("Bob"), false, std::nullopt, false},
        {"a bot without a name takes the chat's name", botProfile(QString(), QString()), false,
         QStringLiteral("Bob's bot"), true, QStringLiteral("Bob's bot"), false},
        {"the manager bot never gets the start bar", botProfile(QStringLiteral("Bots"), QStringLiteral("x"), {}, true),
         false, QStringLiteral("Bob"), false, QStringLiteral("Bots"), true},
        {"the manager bot with messages", botProfile(QStringLiteral("Bots"), QStringLiteral("x"), {}, true), true,
         QStringLiteral("Bob"), false, std::nullopt, true},
    };
    // A new BotChat for each row keeps profiles, history and sent messages from leaking into the
    // next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotChat f;
        // With no profile inserted, bob has nothing that would make him a bot.
        if (c.profile)
            f.profiles.insert(kBob, *c.profile);
        if (c.withHistory)
            f.chat.history = texts(3);
        openim::ConversationInfo conversation = FakeChat::conversation();
        conversation.showName = c.conversationName;
        ChatPage& page = f.open(conversation);
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.loaded(); }, 5000));
        // Several rows expect something to be absent, which cannot be waited for. Running the
        // queued events first gives a wrongly shown widget the chance to appear.
        QCoreApplication::processEvents();

        composer::Composer* composer = page.wiring().composer();
        // Checked from both sides: the composer gives way exactly when the start bar takes its
        // place, so no third widget can pass unnoticed.
        EXPECT_EQ(shownBottom(page) != composer, c.startBar);
        EXPECT_EQ(qobject_cast<message::BotStartBar*>(shownBottom(page)) != nullptr, c.startBar);
        auto* intro = qobject_cast<message::BotIntro*>(page.layoutView().areaPage());
        EXPECT_EQ(intro != nullptr, c.introTitle.has_value());
        // EXPECT does not stop the test, so a missing card has to be guarded against here. Each
        // row with a card title also has a profile, which makes the access to c.profile below
        // valid.
        if (intro && c.introTitle) {
            EXPECT_EQ(intro->title(), *c.introTitle);
            if (c.profile->description.isEmpty()) {
                EXPECT_EQ(intro->description(), t(QStringLiteral("bot.noDescription")));
            }
        }
        // For a person the empty chat keeps its ordinary placeholder, recognised by its object
        // name.
        if (!c.profile && !c.withHistory) {
            EXPECT_EQ(page.layoutView().areaPage()->objectName(), QStringLiteral("chatEmpty"));
        }
        // The panel is searched for inside the composer, not in the message area, which is why the
        // manager bot keeps it once the chat has messages.
        auto* panel = composer->findChild<message::BotManagerPanel*>();
        EXPECT_EQ(panel != nullptr, c.managerPanel);
        if (panel) {
            for (const char* path : {"/my-bots/new", "/my-bots", "/bot-square", "/bots"}) {
                EXPECT_NE(panel->tile(QString::fromLatin1(path)), nullptr) << path;
            }
        }
    }
}

// Types prefixes into the composer, checks which commands are offered after each, then picks one
// with the mouse and expects it to be sent without a further step.
TEST(BotChatPageTest, TypingASlashOffersTheBotsCommandsAndAPickSendsIt)
{
    BotChat f;
    // One command is spelled with a capital so that the "/T" below shows that matching ignores
    // case while the offered names keep their own spelling and order.
    f.profiles.insert(kBob, botProfile(QStringLiteral("Weather"), QStringLiteral("x"),
                                       {botCommand(QStringLiteral("today"), QStringLiteral("Today")),
                                        botCommand(QStringLiteral("Tomorrow"), QStringLiteral("Tomorrow")),
                                        botCommand(QStringLiteral("help"), QStringLiteral("Help"))}));
    f.chat.history = texts(2);
    ChatPage& page = f.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.loaded(); }, 5000));
    composer::Composer* composer = page.wiring().composer();
    ASSERT_EQ(shownBottom(page), composer);

    // Reads the offered commands anew on each call, so the same helper serves after every change
    // of the text.
    auto names = [&] {
        QStringList out;
        for (const api::BotCommand& c : composer->shownCommands())
            out << c.command;
        return out;
    };
    QTest::keyClicks(composer->field(), QStringLiteral("/T"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("today"), QStringLiteral("Tomorrow")}));
    // The field now holds "/To ". Both names still begin with "to", but the blank ends the command
    // and closes the offer.
    QTest::keyClicks(composer->field(), QStringLiteral("o "));
    EXPECT_TRUE(names().isEmpty());
    // Key clicks add to what is in the field, so it is emptied before the next prefix.
    composer->setText(QString());
    QTest::keyClicks(composer->field(), QStringLiteral("/he"));
    ASSERT_EQ(names(), QStringList{QStringLiteral("help")});

    auto* list = composer->findChild<message::BotCommandList*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 1);
    QWidget* row = list->rows().first();
    // The click aims at the centre of the row, which means something only once the row is visible
    // and has a height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isVisible() && row->height() > 0; }, 5000));
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.sent.isEmpty(); }, 5000));
    // The whole command goes out, not the typed "/he", and the field and the offer are cleared
    // after it.
    EXPECT_EQ(f.sent, QStringList{QStringLiteral("/help")});
    EXPECT_TRUE(composer->text().isEmpty());
    EXPECT_TRUE(names().isEmpty());
}

TEST(BotChatPageTest, AGroupChatAsksForNoBotProfile)
{
    BotChat f;
    // A profile for bob is there to be found, so if he stays unknown below it is because the group
    // chat did not ask, not because there was no answer.
    f.profiles.insert(kBob, botProfile(QStringLiteral("Weather"), QStringLiteral("x")));
    openim::ConversationInfo group = FakeChat::conversation();
    group.conversationType = 3;
    group.groupID = QStringLiteral("g1");
    // A group is addressed by its groupID; with userID unset there is no peer whose profile could
    // be looked up.
    group.userID.reset();
    ChatPage& page = f.open(group);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.loaded(); }, 5000));
    EXPECT_FALSE(f.peers->known(kBob));
    EXPECT_EQ(shownBottom(page), page.wiring().composer());
    EXPECT_EQ(page.layoutView().intro(), nullptr);
}

} // namespace
} // namespace kesh::ui::chat::testing
