// alice's chat page with bob over the real IM stack: a quote of a message
// that is revoked shows the revoke notice, not the revoked text.
#include "tests/ui_chat_stack/page_stack_fixture.h"

namespace kesh::test {
namespace {

using ui::chat::ChatPage;

// The content type of the message the drawn row of a message quotes; 0 when
// the row or its quote is missing.
qint64 drawnQuoteType(ChatPage& page, const QString& clientMsgID)
{
    page.state().flush();
    const ui::message::TimelineModel& model = *page.layoutView().model();
    const ui::message::MessageRow* row = model.rowAt(model.indexOf(clientMsgID));
    // 0 stands for a missing link anywhere in the chain, which lets the waits below treat it as a
    // quote not drawn yet.
    if (!row || !row->message.quoteElem || !row->message.quoteElem->quoteMessage)
        return 0;
    return row->message.quoteElem->quoteMessage->contentType.value_or(0);
}

using RevokedQuoteTest = PageStackTest;

TEST_F(RevokedQuoteTest, AQuoteOfARevokedMessageShowsTheNotice)
{
    constexpr qint64 kText = 101;
    constexpr qint64 kRevoked = 2101;
    enum class Order { quoteThenRevoke, revokeThenQuote, bothBeforeOpening };
    const std::pair<Order, const char*> orders[] = {
        {Order::quoteThenRevoke, "revoked while the quote is shown"},
        {Order::revokeThenQuote, "quoted after the revoke"},
        {Order::bothBeforeOpening, "quoted and revoked before the page opened"},
    };
    for (const auto& [order, name] : orders) {
        SCOPED_TRACE(name);
        // The case name gives each round its own text. The rounds share one chat, so rows are told
        // apart by message id.
        const QString quotedId = bob->sendText(QStringLiteral("quoted: ") + QLatin1String(name), kStackAlice);
        ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
        QJsonObject quotedJson;
        for (const QJsonValue& v : bob->history(kStackChat))
            if (v.toObject().value("clientMsgID").toString() == quotedId)
                quotedJson = v.toObject();
        ASSERT_FALSE(quotedJson.isEmpty());

        // quotedJson was fetched before this message is revoked, so even in revokeThenQuote the
        // quote is built from the original text message. EXPECT is used because the lambda returns
        // a value, while ASSERT needs a void function.
        const auto sendQuote = [&] {
            const QJsonObject quote = bob->create(QStringLiteral("create_quote_message"), {"replying", quotedJson});
            EXPECT_TRUE(bob->send(quote, kStackAlice).ok());
            return quote.value("clientMsgID").toString();
        };
        const auto revoke = [&] {
            ASSERT_TRUE(bob->call(QStringLiteral("revoke_message"), {kStackChat, quotedId}).ok());
        };
        QString quoteId;
        if (order == Order::bothBeforeOpening) {
            quoteId = sendQuote();
            revoke();
            // A later text arrives after the revoke.
            const QString after = bob->sendText(QStringLiteral("after the revoke"), kStackAlice);
            // The later text serves as a marker: once it is the record's latest message, alice's
            // side has caught up and the page opens on a chat where the quote and the revoke are
            // already past.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const std::optional<openim::ConversationInfo> c = record();
                    return c && c->latestMsg && c->latestMsg->clientMsgID.value_or(QString()) == after;
                },
                30000));
        }
        std::unique_ptr<ChatPage> page = openPageWith({});
        ASSERT_TRUE(firstPageIn(*page));
        // With both done before opening, the quoted message need not be drawn as a row, so that
        // case passes at once. The other two need it on the page before they go on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return drawnIds(*page).contains(quotedId) || order == Order::bothBeforeOpening; },
                                    30000));
        // Waiting until the page's state lists the revoke means that a quote sent next arrives at
        // a page that already knows of it.
        const auto revokeSeen = [&] {
            revoke();
            ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().revoked.contains(quotedId); }, 30000));
        };
        if (order == Order::quoteThenRevoke) {
            quoteId = sendQuote();
            // Nonzero means the quote is drawn. It must show the plain text type first, so that
            // the notice found at the end is a result of the revoke.
            ASSERT_TRUE(QTest::qWaitFor([&] { return drawnQuoteType(*page, quoteId) != 0; }, 30000));
            EXPECT_EQ(drawnQuoteType(*page, quoteId), kText);
            revokeSeen();
        } else if (order == Order::revokeThenQuote) {
            revokeSeen();
            quoteId = sendQuote();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return drawnQuoteType(*page, quoteId) == kRevoked; }, 30000))
            << "the quote still shows type " << drawnQuoteType(*page, quoteId);
    }
}

} // namespace
} // namespace kesh::test
