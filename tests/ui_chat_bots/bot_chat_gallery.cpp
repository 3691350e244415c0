/*
 * Builds three bot chat scenes and hands each finished window to the caller's save callback under
 * a scene name. botChatGallery prepares the profile and messages of a scene. botGalleryPage then
 * puts a ChatPage on top of them, types any text, lets the page settle, saves the window and
 * deletes it. The profile and the history are canned and reach the page through small coroutines
 * that finish without suspending, so their answers never depend on a server.
 */
#include "tests/ui_chat_bots/bot_chat_gallery.h"
#include "tests/ui/gallery_settle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "src/im/bots/bot_peers.h"
#include "src/theme/build_theme.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_deps.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/composer/composer.h"

namespace kesh::test {

namespace {

// The list is taken by value, so the coroutine frame owns its copy and does not lean on the lambda
// that called it. isEnd marks the answer as the last page.
QCoro::Task<openim::AdvancedMessage> botGalleryHistory(QList<openim::Message> list)
{
    openim::AdvancedMessage page;
    page.messageList = list;
    page.isEnd = true;
    co_return page;
}

QCoro::Task<std::optional<api::BotProfile>> botGalleryProfile(api::BotProfile profile) { co_return profile; }

api::BotProfile botGalleryWeather()
{
    api::BotProfile p;
    p.id = QStringLiteral("weatherbot");
    p.name = QStringLiteral("Weather Bot");
    p.description = QStringLiteral("Forecasts for any city: today, tomorrow and the week ahead. Send /help to see "
                                   "everything I can do.");
    // The pairs hold plain char pointers that go through fromLatin1, so text added here has to
    // stay within Latin-1.
    for (const auto& [command, text] : {std::pair{"today", "Today's forecast for your city"},
                                        std::pair{"tomorrow", "Tomorrow's forecast"},
                                        std::pair{"week", "The next seven days at a glance"},
                                        std::pair{"help", "What this bot can do"}}) {
        api::BotCommand c;
        c.command = QString::fromLatin1(command);
        c.description = QString::fromLatin1(text);
        p.commands.append(c);
    }
    return p;
}

// One bot chat page in a themed window; typed goes into the composer.
void botGalleryPage(Brightness b, const api::BotProfile& profile, QList<openim::Message> history, const QString& typed,
                    const QString& name, const std::function<void(QWidget*, const QString&)>& save)
{
    // Static because deps keeps only its address; every page built here shares this one user.
    static Observable<std::optional<QString>> me{std::optional<QString>(QStringLiteral("me"))};
    // The lambda ignores the asked id and answers with this scene's profile for anyone. peers is a
    // local whose address goes into deps, so the window has to be deleted before this function
    // returns.
    bots::BotPeers peers([profile](QString) { return botGalleryProfile(profile); });
    ui::chat::ChatDeps deps;
    deps.userID = &me;
    deps.bots = &peers;
    // Only a request without a start message gets the history. A request for older messages gets
    // an empty list, so the same messages cannot come in twice.
    deps.history = [history](QString, QString start, int) {
        return botGalleryHistory(start.isEmpty() ? history : QList<openim::Message>());
    };
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("si_me_") + profile.id;
    c.conversationType = 1;
    c.userID = profile.id;
    c.showName = profile.name;
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(560, 760);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* page = new ui::chat::ChatPage(c, deps, win);
    lay->addWidget(page);
    win->show();
    kesh::test::settleGallery(30);
    // Real key events, sent only after the window is shown and settled, make the composer react as
    // it would to a user.
    if (!typed.isEmpty())
        QTest::keyClicks(page->wiring().composer()->field(), typed);
    page->state().flush();
    kesh::test::settleGallery(30);
    save(win, name);
    // The page is a child of the window and goes with it, while peers is still alive. save must
    // therefore be done with the widget when it returns.
    delete win;
}

} // namespace

void botChatGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    const api::BotProfile weather = botGalleryWeather();
    botGalleryPage(b, weather, {}, QString(), QStringLiteral("bot-chat-empty"), save);

    openim::Message hello;
    hello.clientMsgID = QStringLiteral("b1");
    hello.sendID = QStringLiteral("me");
    hello.recvID = weather.id;
    hello.sessionType = 1;
    hello.contentType = 101;
    hello.status = 2;
    hello.sendTime = QDateTime(QDate::currentDate(), QTime(9, 12)).toMSecsSinceEpoch();
    hello.textElem.emplace().content = QStringLiteral("/start");
    // The copy already has its textElem filled, which is why the answer can write through it below
    // without another emplace.
    openim::Message answer = hello;
    answer.clientMsgID = QStringLiteral("b2");
    answer.sendID = weather.id;
    answer.recvID = QStringLiteral("me");
    // Two seconds after the greeting, 9:12:02, so the two messages have distinct times in the
    // right order.
    answer.sendTime = hello.sendTime.value_or(0) + 2000;
    answer.textElem->content = QStringLiteral("Hi! Which city should I watch for you?");
    // "/t" fits today and tomorrow but not week or help, so the picture shows a filtered list.
    botGalleryPage(b, weather, {hello, answer}, QStringLiteral("/t"), QStringLiteral("bot-chat-commands"), save);

    api::BotProfile manager;
    manager.id = QStringLiteral("botmanager");
    manager.name = QStringLiteral("Bot Manager");
    manager.description = QStringLiteral("Create and manage your bots.");
    manager.manager = true;
    botGalleryPage(b, manager, {}, QString(), QStringLiteral("bot-chat-manager"), save);
}

} // namespace kesh::test
