// The chat page's search and pin bar on the real IM stack against the
// in-process development server, with bob writing through the server.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include "src/api/messages/messages_client.h"
#include "src/api/translation/translation_client.h"
#include "src/api/http_client.h"
#include "src/im/im.h"
#include "src/im/search/msg_pager.h"
#include "src/im/tr.h"
#include "src/platform/preferences.h"
#include "src/ui/chat/chat_extras_host.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/chat/chat_pins.h"
#include "src/ui/chat/chat_search.h"
#include "src/ui/chat/chat_search_view.h"
#include "src/ui/message/pin_bar.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"
#include "tests/support/listener_events.h"

namespace kesh::test {
namespace {

const QString barsAlice = QStringLiteral("alice");
const QString barsBob = QStringLiteral("bob");

// Turns a task with a JSON result into one without a result, the form Tr's callbacks take. A
// failure of the inner task still reaches the caller through the co_await.
QCoro::Task<> barsNoValue(QCoro::Task<QJsonValue> task)
{
    co_await std::move(task);
}

class BarsFullStack : public ::testing::Test, protected ImStack {
protected:
    BarsFullStack() : ImStack(false) {}

    std::unique_ptr<im::Tr> tr;
    openim::ConversationInfo chat;
    std::unique_ptr<ui::chat::ChatPage> page;

    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({barsAlice, barsBob}));
        // The instances set here and below are plain pointers to objects of this fixture. They are
        // in place before bootIm(), so code that asks for them while starting finds the test's
        // objects.
        Preferences::setInstanceForTesting(prefs.get());
        remember(barsAlice);
        makeIm(imDeps(), true);
        im::Tr::Deps trDeps;
        // The callbacks capture the fixture and look up im on each call, so they hold no pointer
        // of their own into the client.
        trDeps.getSettings = [this] { return im->biz().translation().getTranslate(); };
        trDeps.putSettings = [this](QJsonObject o) { return barsNoValue(im->biz().translation().putTranslate(o)); };
        trDeps.putAuto = [this](QString id, bool on) { return barsNoValue(im->biz().translation().putTranslateAuto(id, on)); };
        tr = std::make_unique<im::Tr>(trDeps);
        im::Tr::setInstanceForTesting(tr.get());
        bootIm();
        ASSERT_TRUE(connectIm());
        chat = await(im->conversationFor(std::nullopt, barsBob), 30000);
    }

    void TearDown() override
    {
        // The page goes first because it works on the client and the translations. Each shared
        // instance pointer is also cleared, for Tr before its object is freed, so that no later
        // code reaches a dead one.
        page.reset();
        im::Tr::setInstanceForTesting(nullptr);
        tr.reset();
        stopStack();
        Preferences::setInstanceForTesting(nullptr);
    }

    // bob writes a text to alice through the server.
    void bobSays(const QString& id, const QString& text)
    {
        const QJsonObject message{{"clientMsgID", id}, {"contentType", 101}, {"sessionType", 1}, {"recvID", barsAlice},
                                  {"textElem", QJsonObject{{"content", text}}}};
        // The message is posted with bob's token over HTTP, so alice's client gets it from the
        // server as it would from a real partner and not through a local shortcut.
        api::HttpRequest r;
        r.method = "POST";
        r.url = QUrl(server.httpsBase() + "/im-api/msg/send_msg");
        r.headers = {{"token", tokens[barsBob].toUtf8()}, {"Content-Type", "application/json"}};
        r.body = QJsonDocument(QJsonObject{{"message", message}}).toJson(QJsonDocument::Compact);
        const api::HttpResponse answer = await(api::sharedHttpClient().send(r));
        // The default of -1 makes an unreadable body or a missing errCode fail as well. The
        // assertion only leaves this helper, so the calling test goes on.
        ASSERT_EQ(QJsonDocument::fromJson(answer.body).object().value("errCode").toInt(-1), 0) << answer.body.toStdString();
    }

    ui::chat::ChatExtrasHost& openPage()
    {
        page = std::make_unique<ui::chat::ChatPage>(chat, ui::chat::ChatDeps::fromIm(*im));
        page->resize(480, 760);
        page->show();
        // EXPECT instead of ASSERT, as a fatal assertion needs a function returning void. The
        // reference returned below belongs to the page and ends with it.
        EXPECT_TRUE(waitUntil([&] { return !page->state().firstLoad && !page->state().messages.isEmpty(); }, 30000));
        return *page->wiring().extras();
    }

    bool highlighted(const QString& id, int ms = 30000)
    {
        return waitUntil([&] { return page->state().highlighted == id; }, ms);
    }

    qint64 seqOf(const QString& id)
    {
        for (const openim::Message& m : page->state().messages)
            if (m.clientMsgID == id)
                return m.seq.value_or(0);
        // 0 means that the message is not loaded or has no seq yet, so callers can wait for a
        // value above 0.
        return 0;
    }
};

TEST_F(BarsFullStack, SearchStepsOlderAcrossPagesAndJumpsToEachHit)
{
    for (int i = 1; i <= 45; ++i) {
        bobSays(QStringLiteral("apple-%1").arg(i), QStringLiteral("an apple number %1").arg(i));
        // After every ninth apple comes a pear, five in all, so the hits do not lie side by side
        // in the history and the search has to leave messages out.
        if (i % 9 == 0)
            bobSays(QStringLiteral("pear-%1").arg(i), QStringLiteral("a pear"));
    }
    ui::chat::ChatExtrasHost& host = openPage();
    ui::chat::ChatSearch& search = host.search();

    // Ctrl+F opens the search bar in place of the title bar.
    QTest::keyClick(page.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(search.isOpen());
    EXPECT_TRUE(host.searchBar()->isVisible());
    QTest::keyClicks(host.searchBar()->field(), QStringLiteral("apple"));
    // The wait covers both the typing pause and the request. The loading check keeps the test from
    // reading the counts while a page is still on its way.
    ASSERT_TRUE(waitUntil([&] { return search.finder().hitCount() > 0 && !search.finder().loading(); }, 30000));
    EXPECT_EQ(search.query(), QStringLiteral("apple"));
    EXPECT_EQ(search.finder().hitCount(), 30); // one server page
    EXPECT_TRUE(host.searchResults()->isVisible());
    EXPECT_EQ(host.searchResults()->list()->count(), 31); // the hits and the loading row

    // The oldest hit of the first page, then one older: the next page is loaded first.
    search.pickResult(29);
    ASSERT_TRUE(highlighted(QStringLiteral("apple-16")));
    EXPECT_FALSE(host.searchResults()->isVisible());
    ui::chat::ChatSearchNav* nav = host.searchNav();
    ASSERT_TRUE(nav->olderButton()->isEnabled());
    // This click loads the second page before it moves. With hits counted from the newest, index
    // 29 was apple-16 and index 30 is apple-15, the first hit of the new page.
    nav->olderButton()->click();
    ASSERT_TRUE(highlighted(QStringLiteral("apple-15")));
    EXPECT_EQ(search.finder().hitCount(), 45);
    EXPECT_EQ(nav->label()->text(), QStringLiteral("31 / 45"));
    nav->newerButton()->click();
    ASSERT_TRUE(highlighted(QStringLiteral("apple-16")));

    // Escape closes the search and gives the title bar back.
    QTest::keyClick(host.searchBar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(search.isOpen());
    EXPECT_FALSE(host.searchBar()->isVisible());
}

TEST_F(BarsFullStack, ThePinBarCyclesThroughThePinsAndComesBackForANewerPin)
{
    for (int i = 1; i <= 4; ++i)
        bobSays(QStringLiteral("note-%1").arg(i), QStringLiteral("note %1").arg(i));
    ui::chat::ChatExtrasHost& host = openPage();
    // Pinning needs the seq of each message, so the test waits until the last one is loaded with
    // its seq.
    ASSERT_TRUE(waitUntil([&] { return seqOf(QStringLiteral("note-4")) > 0; }, 30000));
    const QString cid = chat.conversationID.value_or(QString());
    for (int i = 1; i <= 3; ++i) {
        const QString id = QStringLiteral("note-%1").arg(i);
        await(im->biz().messages().pinMessage(cid, id, seqOf(id), true), 30000);
    }
    // The pin tips the server posts make the page fetch the pins again.
    ui::message::PinBar* bar = host.pinBar();
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && host.pins().shownPins().size() == 3; }, 30000));
    EXPECT_EQ(bar->endButton(), ui::message::PinBar::EndButton::List);

    QStringList jumped;
    for (int tap = 0; tap < 4; ++tap) {
        const QString expected = QStringLiteral("note-%1").arg(tap % 3 + 1);
        // The old highlight is removed before the tap, so the wait below can only be met by the
        // jump of this tap.
        page->state().highlighted.reset();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 3, bar->height() / 2));
        EXPECT_TRUE(highlighted(expected)) << expected.toStdString();
        jumped << expected;
    }
    // Four taps over three pins: the bar has gone round once and moved one further, to index 1.
    EXPECT_EQ(host.pins().barIndex(), 1);

    // Hidden on this device until a newer pin arrives.
    host.pins().hideBar();
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(prefs->getInt(QStringLiteral("pin.hide.alice.") + cid).has_value());
    const qint64 hiddenAt = *prefs->getInt(QStringLiteral("pin.hide.alice.") + cid);
    // The new pin must have a time later than the stored one. The server runs in this process on
    // the same clock, so waiting until that millisecond has passed is enough.
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() > hiddenAt; }, 5000));
    // Pinned for alice alone, unlike the first three: such a pin brings the bar back too and
    // counts as the fourth.
    await(im->biz().messages().pinMessage(cid, QStringLiteral("note-4"), seqOf(QStringLiteral("note-4")), false), 30000);
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }, 30000));
    EXPECT_EQ(host.pins().barIndex(), 0);
    EXPECT_EQ(host.pins().shownPins().size(), 4);
}

} // namespace
} // namespace kesh::test
