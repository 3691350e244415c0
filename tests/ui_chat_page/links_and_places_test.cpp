// Links, places and contact cards in messages open what they point to: the
// browser, the application's own pages, the map application or the profile.
#include "tests/ui_chat_page/chat_page_fixture.h"

#include "src/i18n/i18n.h"

namespace kesh::test {
namespace {

using ui::chat::ChatPage;
using ui::message::ZoneKind;

// The Link zones of a row (text links first, then a preview card's).
int linkZones(ChatPage& page, const QString& id)
{
    // Changes still waiting must reach the model first, or the row may be missing or its layout
    // out of date.
    page.state().flush();
    ui::message::TimelineView& view = *page.layoutView().list();
    const QModelIndex index = page.layoutView().model()->index(page.layoutView().model()->indexOf(id));
    // The layout is asked for at the row's real width, so the zones counted are the ones a tap
    // would meet.
    const auto layout = view.messageDelegate()->layoutFor(index, view.rowRect(id).width());
    return int(std::count_if(layout->zones.cbegin(), layout->zones.cend(),
                             [](const ui::message::Zone& z) { return z.kind == ZoneKind::Link; }));
}

TEST_F(ChatPageUser, LinksInBobsMessagesOpenInTheBrowserOrInTheApplication)
{
    const QString site = QStringLiteral("https://example.org/page");
    // This address and the square below share the server's base, yet they end differently: the
    // tapped preview card goes to the browser, the square opens as a page inside the application.
    const QString profile = server.httpsBase() + QStringLiteral("/u/bob");
    const QString square = server.httpsBase() + QStringLiteral("/bot-square");
    const QString plain = bob->sendText(QStringLiteral("see ") + site + QStringLiteral(" now"), kStackAlice);
    const QString withCard = bob->sendText(profile, kStackAlice);
    const QString own = bob->sendText(QStringLiteral("bots: ") + square, kStackAlice);
    ChatPage& page = openBob();
    ASSERT_TRUE(drawn(page, plain) && drawn(page, withCard) && drawn(page, own));
    // The preview card comes when the server answers for the address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return linkZones(page, withCard) == 2; }, 30000)) << "no preview card";

    struct Case {
        const char* name;
        // A function and not a point, so the position is worked out just before the tap, when the
        // rows have their current places.
        std::function<QPoint()> where;
        QString opened; // in the browser
    } cases[] = {
        {"a link in the text", [&] { return textAt(page, plain, QStringLiteral("example.org")); }, site},
        {"the preview card under a link", [&] { return zoneAt(page, withCard, ZoneKind::Link, 1); }, profile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that an address left from the one before can neither end the
        // wait early nor spoil the comparison.
        launcher->opened.clear();
        tap(page, c.where());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !launcher->opened.isEmpty(); }, 5000));
        // Compares the whole list, so a link opened twice fails as well as a wrong one.
        EXPECT_EQ(launcher->opened, QStringList{c.opened});
        EXPECT_EQ(pushedPage(), nullptr);
    }

    // The application's own links open their page over the chat.
    launcher->opened.clear();
    // Only the path's text is looked for, since the server's base address can differ between runs.
    tap(page, textAt(page, own, QStringLiteral("bot-square")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pushedPage() != nullptr; }, 5000)) << "nothing opened";
    EXPECT_EQ(pushedPage()->property("pageName").toString(), QStringLiteral("botSquare"));
    // The page must open instead of the browser, not in addition to it.
    EXPECT_TRUE(launcher->opened.isEmpty());
}

TEST_F(ChatPageUser, ABotsLinksButtonsAndCallbackAnswersOpenInTheBrowser)
{
    ChatPage& page = openChat(chatWith(QStringLiteral("demobot")));
    // Alice starts the bot through the composer; its answer carries a guide
    // link in the text, a link button and a button whose answer is an address.
    typeAndSend(page, QStringLiteral("/start"));
    // Filled by the polling below and captured by reference in the cases, which need the row's ID
    // to find their zones.
    QString answer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page.state().flush();
            const ui::message::TimelineModel& model = *page.layoutView().model();
            // Looks for a row with a keyboard, which Alice's own /start does not have. If several
            // match, the last one wins. A row without a message ID leaves the string empty, so the
            // polling goes on.
            for (int i = 0; i < model.rowCount(); ++i)
                if (const auto* row = model.rowAt(i); row && row->bot && !row->bot->keyboard.isEmpty())
                    answer = row->message.clientMsgID.value_or(QString());
            return !answer.isEmpty();
        },
        30000))
        << "the bot did not answer";

    // Zones are counted from 0 among those named button, so 0 is the first button and 3 the
    // fourth. A change in the order of the bot's keyboard breaks these cases.
    struct Case {
        const char* name;
        std::function<QPoint()> where;
        QString opened;
    } cases[] = {
        {"the guide link in the text", [&] { return textAt(page, answer, QStringLiteral("guide")); },
         QStringLiteral("https://example.com/guide")},
        {"the link button", [&] { return zoneAt(page, answer, ZoneKind::Content, 0, QLatin1String("button")); }, QStringLiteral("https://example.com/")},
        {"the button answered with an address", [&] { return zoneAt(page, answer, ZoneKind::Content, 3, QLatin1String("button")); },
         QStringLiteral("https://example.com/docs")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher->opened.clear();
        tap(page, c.where());
        // Waits longer than for plain links, because the last button has to send its callback and
        // get the address back before anything opens.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !launcher->opened.isEmpty(); }, 30000));
        EXPECT_EQ(launcher->opened, QStringList{c.opened});
    }
}

TEST_F(ChatPageUser, APlaceOpensInTheMapApplicationOrSaysThereIsNone)
{
    // The message takes the longitude first (8.5, then 47.3), while the geo link names the
    // latitude first, so the numbers change places in the expected link.
    const QJsonObject place =
        bob->create("create_location_message", {QStringLiteral(R"({"name":"Lake & Park","address":"Shore 1"})"), 8.5, 47.3});
    const QString id = bobSends(place);
    ChatPage& page = openBob();
    ASSERT_TRUE(drawn(page, id));
    // The name is percent-encoded: a bare & would end the q parameter, so "Lake & Park" becomes
    // Lake%20%26%20Park. The address "Shore 1" is not part of the link.
    const QString link = QStringLiteral("geo:47.3,8.5?q=47.3,8.5(Lake%20%26%20Park)");

    // The case without a toast comes first; the other way round, the message from the failed
    // attempt could still be on screen and be counted here.
    struct Case {
        const char* name;
        bool appTakesIt;
        bool toast;
    } cases[] = {
        {"a map application takes the link", true, false},
        {"no application takes it", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher->opened.clear();
        launcher->answer = c.appTakesIt;
        tapZone(page, id, ZoneKind::Content, 0, QLatin1String("place"));
        // The link is handed to the launcher in both cases; only its answer decides whether the
        // toast follows.
        EXPECT_EQ(launcher->opened, QStringList{link});
        EXPECT_EQ(toastsShown().contains(t(QStringLiteral("app.chat.richContent.noMapApp"))), c.toast);
    }
}

TEST_F(ChatPageUser, AContactCardOpensThePersonsProfile)
{
    const QString id =
        bobSends(bob->create("create_card_message", {QJsonObject{{"userID", kStackBob}, {"nickname", "BOB"}}}));
    ChatPage& page = openBob();
    ASSERT_TRUE(drawn(page, id));
    tapZone(page, id, ZoneKind::Content, 0, QLatin1String("card"));
    // Asserted because the next check reads a property through the page pointer, which is null
    // when nothing was pushed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pushedPage() != nullptr; }, 5000)) << "no profile opened";
    // The profile screens are not built yet: the registry's stand-in names the page.
    EXPECT_EQ(pushedPage()->property("pageName").toString(), QStringLiteral("userProfile"));
}

} // namespace
} // namespace kesh::test
