// Burn-after-reading on the chat page: messages vanish after they were read,
// a kept message stops its countdown and the peer hears of it, and a burned
// message closes its open menu and leaves the picks.
#include "tests/ui_chat_page/chat_page_fixture.h"

#include <QLabel>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/ui/chat/chat_actions.h"
#include "src/ui/chat/chat_burn.h"

namespace kesh::test {
namespace {

namespace ev = openim::events;
using ui::chat::ChatPage;

class BurnPage : public ChatPageUser {
protected:
    // Bob sets the chat's burn time as his client does; the server tells both.
    void burnFor(qint64 seconds)
    {
        const api::HttpResponse r = bizAs(kStackBob, "PUT", QStringLiteral("/burn/") + kStackAlice, {{"seconds", seconds}});
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
    }

    // The title's burn banner as shown, empty when hidden.
    static QString banner(ChatPage& page)
    {
        auto* label = page.findChild<QLabel*>(QStringLiteral("burn-banner"));
        return label && label->isVisible() ? label->text() : QString();
    }

    // The burn mark beside a row, empty without one.
    static QString mark(ChatPage& page, const QString& id)
    {
        page.state().flush();
        const ui::message::TimelineModel& model = *page.layoutView().model();
        const ui::message::MessageRow* row = model.rowAt(model.indexOf(id));
        return row ? row->burnLabel : QString();
    }

    // A burn text from bob; its client id.
    QString bobBurns(const QString& text, qint64 seconds)
    {
        return bobSends(bob->create("create_text_message", {text}), {{"burn", seconds}});
    }

    // Waits for a custom message from alice to bob whose data holds needle.
    bool bobGetsTip(const QString& needle)
    {
        return bob->waitEvent(ev::RecvNewMessage, [&](const QJsonValue& v) {
            const QJsonObject m = v.toObject();
            return m.value("contentType").toInt() == 110
                && m.value("customElem").toObject().value("data").toString() == needle;
        }).has_value();
    }
};

TEST_F(BurnPage, BobsBurnMessageVanishesOnceAliceHasReadIt)
{
    burnFor(2);
    ChatPage& page = openBob();
    // The chat's burn time is loaded with the page: the title says so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return banner(page).contains(im::burnLabel(2)); }, 10000))
        << banner(page).toStdString();
    bob->clearEvents();

    const QString id = bobBurns(QStringLiteral("self-destructs"), 2);
    ASSERT_TRUE(drawn(page, id));
    // Shown in front: bob hears of the read, alice sees the countdown.
    EXPECT_TRUE(bob->waitEvent(ev::RecvC2CReadReceipt, [&](const QJsonValue& v) {
        for (const QJsonValue& r : v.toArray())
            if (r.toObject().value("msgIDList").toArray().contains(id))
                return true;
        return false;
    }).has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return mark(page, id).contains(QLatin1Char('1')); }, 10000))
        << mark(page, id).toStdString();

    // Its time up, the row goes and alice's device forgets it; bob's own copy
    // is his to burn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !aliceHistory().contains(id); }, 30000)) << "not deleted";
    EXPECT_FALSE(drawnIds(page).contains(id));
    EXPECT_TRUE(idsOf(bob->history(kStackChat)).contains(id));
}

TEST_F(BurnPage, AlicesBurnMessageVanishesOnceBobHasReadIt)
{
    burnFor(2);
    ChatPage& page = openBob();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !banner(page).isEmpty(); }, 10000));
    bob->clearEvents();

    typeAndSend(page, QStringLiteral("read me once"));
    // Bob gets it stamped with the chat's time, and reads it.
    const auto got = bob->waitEvent(ev::RecvNewMessage, [](const QJsonValue& v) {
        return v.toObject().value("textElem").toObject().value("content").toString() == QLatin1String("read me once");
    });
    ASSERT_TRUE(got.has_value());
    const openim::Message received = openim::Message::fromJson(got->json().toObject());
    EXPECT_EQ(im::burnSecondsOf(received), 2);
    const QString id = received.clientMsgID.value_or(QString());
    ASSERT_TRUE(drawn(page, id));
    ASSERT_TRUE(bob->call("mark_conversation_message_as_read", {kStackChat}).ok());

    // Alice's copy burns on her side once the read arrives, and stays gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !aliceHistory().contains(id); }, 30000)) << "not deleted";
    EXPECT_FALSE(drawnIds(page).contains(id));
}

TEST_F(BurnPage, KeepingABurningMessageStopsItsCountdownAndTellsBob)
{
    burnFor(60);
    ChatPage& page = openBob();
    const QString id = bobBurns(QStringLiteral("keep me"), 60);
    ASSERT_TRUE(drawn(page, id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mark(page, id).contains(QLatin1Char('5')); }, 10000));
    bob->clearEvents();

    struct Step {
        const char* entry;
        bool kept;
    } steps[] = {{"keep", true}, {"unkeep", false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.entry);
        ASSERT_TRUE(choose(page, id, QString::fromLatin1(s.entry)))
            << menuAnswers(openMenu(page, id)).join(' ').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return mark(page, id).contains(t(QStringLiteral("chat.burn.kept"))) == s.kept; },
                                    5000))
            << mark(page, id).toStdString();
        EXPECT_EQ(im->burn().remaining(id).has_value(), !s.kept);
        EXPECT_TRUE(bobGetsTip(im::burnKeepData(id, s.kept))) << "bob heard nothing of it";
    }
}

TEST_F(BurnPage, ABurnedMessageClosesItsMenuAndLeavesThePicks)
{
    burnFor(6);
    ChatPage& page = openBob();
    const QString stays = bob->sendText(QStringLiteral("stays"), kStackAlice);
    ASSERT_TRUE(drawn(page, stays));

    struct Case {
        const char* name;
        std::function<void(ChatPage&, const QString&)> before;
        std::function<void(ChatPage&)> after;
    } cases[] = {
        {"its menu open",
         [](ChatPage& p, const QString& id) { ASSERT_NE(openMenu(p, id), nullptr); },
         [](ChatPage& p) { EXPECT_EQ(p.window()->findChild<ui::message::MessageMenuLayer*>(), nullptr); }},
        {"picked in selection mode",
         [stays](ChatPage& p, const QString& id) {
             ASSERT_TRUE(choose(p, stays, QStringLiteral("select")));
             ASSERT_TRUE(QTest::qWaitFor([&] { return p.state().selecting; }, 5000));
             tap(p, list(p).rowRect(id).center());
             ASSERT_TRUE(QTest::qWaitFor([&] { return p.state().picked.contains(id); }, 5000));
         },
         [stays](ChatPage& p) {
             EXPECT_EQ(p.state().picked, QSet<QString>{stays});
             EXPECT_TRUE(p.state().selecting);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = bobBurns(QString::fromLatin1(c.name), 6);
        ASSERT_TRUE(drawn(page, id));
        c.before(page, id);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !drawnIds(page).contains(id); }, 30000)) << "never burned";
        c.after(page);
        page.wiring().menus()->actions().stopSelect();
    }
}

} // namespace
} // namespace kesh::test
