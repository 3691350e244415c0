// The chat page over the real IM stack: opening, paging, live messages,
// read state and the draft.
#include "tests/ui_chat_stack/chat_stack_fixture.h"

namespace kesh::test {
namespace {

namespace ev = openim::events;
using ui::chat::ChatPage;
using ui::chat::ChatTimeline;

TEST_F(ChatPageStack, OpeningShowsTheCachedCopyThenTheServersFirstPage)
{
    const QStringList sent = bobSends(3, QStringLiteral("hello "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));

    // An earlier session's copy: one row the server still has, one it lost.
    const QJsonArray history = bob->history(kStackChat);
    ASSERT_EQ(idsOf(history), sent);
    openim::Message kept = openim::Message::fromJson(history[0].toObject());
    openim::Message gone = kept;
    gone.clientMsgID = QStringLiteral("gone-from-server");
    gone.textElem.emplace().content = QStringLiteral("stale");
    im->cacheMessages(kStackChat, {gone, kept});

    // The copy is drawn at once, before any answer of the core.
    std::unique_ptr<ChatPage> page = openPage();
    EXPECT_TRUE(page->state().cached);
    EXPECT_EQ(drawnIds(*page), (QStringList{QStringLiteral("gone-from-server"), sent[0]}));

    // The first page replaces it.
    ASSERT_TRUE(firstPageIn(*page));
    EXPECT_EQ(idsOf(page->state().messages), sent);
    EXPECT_EQ(drawnIds(*page), sent);
    EXPECT_TRUE(page->state().atEnd) << "three messages are the whole chat";
    EXPECT_FALSE(page->state().loadFailed);

    // The page's rows become the next opening's copy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idsOf(im->cachedMessages(kStackChat)) == sent; }, 10000));
}

TEST_F(ChatPageStack, OlderPagesEnterAtTheTopOnceEachUntilTheStart)
{
    const int total = ChatTimeline::kPageSize + 7;
    const QStringList sent = bobSends(total, QStringLiteral("line "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));

    std::unique_ptr<ChatPage> page = openPage();
    ASSERT_TRUE(firstPageIn(*page));
    EXPECT_EQ(idsOf(page->state().messages), sent.mid(total - ChatTimeline::kPageSize));
    EXPECT_FALSE(page->state().atEnd);

    // Scrolling to the top asks for the older page.
    QScrollBar* bar = page->layoutView().list()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 10000));
    bar->setValue(bar->minimum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().atEnd && !page->state().loading; }, 30000));
    EXPECT_EQ(idsOf(page->state().messages), sent);
    EXPECT_EQ(drawnIds(*page), sent);

    // Another ask at the start fetches nothing and changes nothing.
    const ui::chat::PageStep step = await(page->state().timeline().loadMore(), 30000);
    EXPECT_FALSE(step.fetched);
    EXPECT_FALSE(step.more);
    EXPECT_EQ(idsOf(page->state().messages), sent);
}

TEST_F(ChatPageStack, APeersMessageArrivesLiveAndItsReadReachesThePeer)
{
    bobSends(1, QStringLiteral("first "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
    std::unique_ptr<ChatPage> page = openPage();
    ASSERT_TRUE(firstPageIn(*page));
    bob->clearEvents();

    const QString id = bob->sendText(QStringLiteral("are you there?"), kStackAlice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnIds(*page).contains(id); }, 30000));
    EXPECT_EQ(drawnIds(*page).size(), 2);

    // Alice has the chat in front: bob hears that she read it.
    const auto receipt = bob->waitEvent(ev::RecvC2CReadReceipt, [&](const QJsonValue& v) {
        for (const QJsonValue& r : v.toArray())
            if (r.toObject().value("msgIDList").toArray().contains(id))
                return true;
        return false;
    });
    ASSERT_TRUE(receipt.has_value()) << "no read receipt for the live message";

    // The read position reaches the business side too: bob's message counts as read by one of one.
    const qint64 seq = bob->history(kStackChat).last().toObject().value("seq").toInteger();
    ASSERT_GT(seq, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.pending(kStackChat); }, 10000));
    const api::HttpResponse counts = bizAs(kStackBob, "POST", QStringLiteral("/msgs/read-counts"),
                                           QJsonObject{{"conversationID", kStackChat}, {"seqs", QJsonArray{seq}}});
    ASSERT_EQ(counts.status, 200) << counts.body.toStdString();
    const QJsonObject data = QJsonDocument::fromJson(counts.body).object();
    EXPECT_EQ(data.value("total").toInt(), 1) << counts.body.toStdString();
    EXPECT_EQ(data.value("counts").toObject().value(QString::number(seq)).toInt(), 1) << counts.body.toStdString();
}

TEST_F(ChatPageStack, TheDraftIsKeptAcrossClosingAndOpeningTheChat)
{
    bobSends(1, QStringLiteral("hi "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
    {
        std::unique_ptr<ChatPage> page = openPage();
        ASSERT_TRUE(firstPageIn(*page));
        ui::composer::Composer* composer = page->wiring().composer();
        ASSERT_NE(composer, nullptr);
        composer->field()->setFocus();
        QTest::keyClicks(composer->field(), QStringLiteral("half a thought"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return record() && record()->draftText == QStringLiteral("half a thought"); },
                                30000))
        << "the draft was not stored";

    std::unique_ptr<ChatPage> again = openPage();
    ASSERT_NE(again->wiring().composer(), nullptr);
    EXPECT_EQ(again->wiring().composer()->text(), QStringLiteral("half a thought"));

    // Emptied and closed, the chat has no draft any more.
    again->wiring().composer()->setText(QString());
    again.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return record() && record()->draftText.value_or(QString()).isEmpty(); }, 30000));
}

} // namespace
} // namespace kesh::test
