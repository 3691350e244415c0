// alice's chat page with bob over the real IM stack: rows still sending or
// refused when the server's first page comes, and read marks while the
// application is in the background.
#include "tests/ui_chat_stack/page_stack_fixture.h"

#include <stdexcept>

#include "src/im/msg/message_kinds.h"
#include "src/util/one_shot.h"

namespace kesh::test {
namespace {

namespace ev = openim::events;
using HistoryFn = decltype(ui::chat::ChatDeps::history);

// The history once the gate opens.
QCoro::Task<openim::AdvancedMessage> historyAfterGate(OneShot<bool> gate, HistoryFn history, QString cid,
                                                      QString start, int count)
{
    auto opening = gate.wait();
    co_await std::move(opening);
    auto fetching = history(cid, start, count);
    const openim::AdvancedMessage page = co_await std::move(fetching);
    co_return page;
}

// The id of the page's row with that text, empty when there is none.
QString idOfText(ui::chat::ChatPage& page, const QString& text)
{
    for (const openim::Message& m : page.state().messages)
        if (m.textElem && m.textElem->content.value_or(QString()) == text)
            return m.clientMsgID.value_or(QString());
    return {};
}

class RowsAndReadsTest : public PageStackTest {
protected:
    // Holds the page's history calls until opened.
    OneShot<bool> historyGate;

    void TearDown() override
    {
        historyGate.fail(std::make_exception_ptr(std::runtime_error("the test ended")));
        PageStackTest::TearDown();
    }

    int statusOf(ui::chat::ChatPage& page, const QString& id)
    {
        const openim::Message* m = rowOf(page, id);
        return m ? int(m->status.value_or(0)) : -1;
    }
};

TEST_F(RowsAndReadsTest, SendingAndRefusedRowsStayWhenTheFirstPageReplacesTheCachedCopy)
{
    namespace MsgStatus = im::msg::MsgStatus;
    const QStringList sent = bobSends(2, QStringLiteral("hello "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
    QList<openim::Message> copy;
    for (const QJsonValue& v : bob->history(kStackChat))
        copy << openim::Message::fromJson(v.toObject());
    ASSERT_EQ(idsOf(copy), sent);
    im->cacheMessages(kStackChat, copy);

    // The page shows its cached copy; the server's first page waits.
    const OneShot<bool> gate = historyGate;
    std::unique_ptr<ui::chat::ChatPage> page = openPageWith([gate](ui::chat::ChatDeps& d) {
        d.history = [gate, history = d.history](QString cid, QString start, int count) {
            return historyAfterGate(gate, history, std::move(cid), std::move(start), count);
        };
    });
    ASSERT_TRUE(page->state().cached);
    ASSERT_EQ(drawnIds(*page), sent);

    // Bob blocks alice: the server refuses her text.
    ASSERT_TRUE(bob->call(QStringLiteral("add_black"), {kStackAlice, QString()}).ok());
    typeAndSend(*page, QStringLiteral("refused"));
    QString refused;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(refused = idOfText(*page, QStringLiteral("refused"))).isEmpty() &&
                     statusOf(*page, refused) == MsgStatus::failed; },
        30000))
        << "the refused text did not fail";
    const QString reason = page->state().failureReasons.value(refused);

    // The network is cut: the next text stays sending.
    ASSERT_TRUE(bob->call(QStringLiteral("remove_black"), {kStackAlice}).ok());
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !im->online().value(); }, 30000));
    typeAndSend(*page, QStringLiteral("while cut"));
    QString sending;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(sending = idOfText(*page, QStringLiteral("while cut"))).isEmpty(); },
                                10000));
    EXPECT_EQ(statusOf(*page, sending), MsgStatus::sending);

    // The first page replaces the copy; both rows stay, newest last.
    historyGate.complete(true);
    ASSERT_TRUE(firstPageIn(*page));
    EXPECT_FALSE(page->state().loadFailed);
    const QStringList expected = sent + QStringList{refused, sending};
    EXPECT_EQ(idsOf(page->state().messages), expected);
    EXPECT_EQ(drawnIds(*page), expected);
    EXPECT_EQ(statusOf(*page, refused), MsgStatus::failed);
    EXPECT_EQ(page->state().failureReasons.value(refused), reason);
    EXPECT_EQ(statusOf(*page, sending), MsgStatus::sending);

    // Back online, the waiting text goes out and reaches bob; the refused one stays failed.
    server.restart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(*page, idOfText(*page, QStringLiteral("while cut"))) ==
                                             MsgStatus::sent; },
                                60000))
        << "the text sent while cut never went out";
    EXPECT_EQ(statusOf(*page, refused), MsgStatus::failed);
    EXPECT_TRUE(bob->waitEvent(ev::RecvNewMessage, [](const QJsonValue& v) {
                       return v.toObject().value("textElem").toObject().value("content").toString() ==
                              QStringLiteral("while cut");
                   }).has_value());
}

TEST_F(RowsAndReadsTest, AMessageArrivingInTheBackgroundIsMarkedReadOnlyOnceTheAppIsBack)
{
    bobSends(1, QStringLiteral("first "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unread() == 1; }, 30000));
    // How often the page asked whether it is in front, and marked the chat read.
    int asked = 0;
    int marks = 0;
    std::unique_ptr<ui::chat::ChatPage> page = openPageWith([&](ui::chat::ChatDeps& d) {
        d.inFront = [&asked, inFront = d.inFront] {
            ++asked;
            return inFront();
        };
        d.markConversationRead = [&marks, mark = d.markConversationRead](QString cid) {
            ++marks;
            return mark(std::move(cid));
        };
    });
    ASSERT_TRUE(firstPageIn(*page));
    // In front, opening marks the chat read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return marks == 1 && unread() == 0; }, 30000));

    ui::AppLifecycle::I().set(ui::Lifecycle::Paused);
    bob->clearEvents();
    asked = 0;
    const QString id = bob->sendText(QStringLiteral("are you there?"), kStackAlice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnIds(*page).contains(id); }, 30000));
    // The read mark ran, found the application away and marked nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 0; }, 10000));
    // The chat's unread count follows the drawn row a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return unread() == 1; }, 10000)) << "unread " << unread();
    EXPECT_EQ(marks, 1);

    // Back in front, the chat is marked read and bob hears of it.
    ui::AppLifecycle::I().set(ui::Lifecycle::Resumed);
    const auto receipt = bob->waitEvent(ev::RecvC2CReadReceipt, [&](const QJsonValue& v) {
        for (const QJsonValue& r : v.toArray())
            if (r.toObject().value("msgIDList").toArray().contains(id))
                return true;
        return false;
    });
    ASSERT_TRUE(receipt.has_value()) << "no read receipt once the application was back";
    EXPECT_EQ(marks, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return unread() == 0; }, 30000));
}

} // namespace
} // namespace kesh::test
