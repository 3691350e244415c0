/*
 * Fills a small chat history from three signed-in users, then searches it through alice's core and
 * compares the hits with a table of expected results. The messages differ in kind (text, file,
 * picture, card) and in conversation, and one is revoked before the searches start. Each table row
 * holds a filter, the total and the ids it should give; a second pass walks the same hits page by
 * page.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

namespace ev = openim::events;

namespace kesh::test {
namespace {

using SearchTest = ImCoreTest;

// The result groups hits by conversation, so this flattens the groups into one list of ids. The
// list is sorted, which drops the order of the hits; whatever it is compared with must be sorted
// too.
QStringList foundIds(const QJsonObject& result)
{
    QStringList ids;
    for (const QJsonValue& item : result.value("searchResultItems").toArray()) {
        for (const QJsonValue& m : item.toObject().value("messageList").toArray())
            ids << m.toObject().value("clientMsgID").toString();
    }
    ids.sort();
    return ids;
}

TEST_F(SearchTest, LocalSearchMatchesWhatTheFilterAsksFor)
{
    signIn(alice);
    signIn(bob);
    signIn(carol);
    CoreClient& b = *bob.core;
    QJsonObject picture = b.create("create_image_message_by_url", "", R"({"url":"https://h/p.png","width":2,"height":2})", "", "");
    // The caption sits in the ex field, outside the picture's own data. The "caption" row finds
    // the message by the word "sunset" from here.
    picture["ex"] = R"({"caption":"beach sunset"})";
    const QJsonObject revoked = b.create("create_text_message", "lunch?");
    const QList<QJsonObject> fromBob = {
        b.create("create_text_message", "Quarterly report"),
        b.create("create_file_message_by_url", R"({"sourceUrl":"https://h/f","fileName":"budget-2026.xlsx","fileSize":3})"),
        picture,
        b.create("create_card_message", R"({"userID":"dora","nickname":"Dora"})"),
        revoked,
    };
    for (const QJsonObject& m : fromBob)
        ASSERT_TRUE(b.send(m, alice.id, {}).ok());
    const QJsonObject mine = alice.core->create("create_text_message", "report ready");
    ASSERT_TRUE(alice.core->send(mine, bob.id, {}).ok());
    const QJsonObject elsewhere = carol.core->create("create_text_message", "another report");
    ASSERT_TRUE(carol.core->send(elsewhere, alice.id, {}).ok());
    // The search runs on what alice's core has received, so carol's message must have arrived
    // before the table is run.
    ASSERT_TRUE(alice.core->waitEvent(ev::RecvNewMessage, withClientMsgId(elsewhere.value("clientMsgID").toString())));
    const QByteArray bobChat = single(alice.id, bob.id).toUtf8();
    ASSERT_TRUE(b.call("revoke_message", bobChat.constData(), revoked.value("clientMsgID").toString().toUtf8().constData()).ok());
    // Without this wait the "lunch" row could run while alice still has the text.
    ASSERT_TRUE(alice.core->waitEvent(ev::NewRecvMessageRevoked));

    const auto id = [](const QJsonObject& m) { return m.value("clientMsgID").toString(); };
    struct Case {
        const char* name;
        QByteArray filter;
        int total;
        QStringList found;
    };
    // The fragment ends in a comma, so rows using it must put "{" before it and another field
    // after it.
    const QByteArray inBob = R"("conversationID":")" + bobChat + R"(",)";
    // "REPORT" matches three texts, so case is ignored. With keywordListMatchType 1 one message
    // must hold all the words: "quarterly" and "ready" are in different messages and give 0, while
    // without it they give 2.
    const Case cases[] = {
        {"keyword anywhere", R"({"keywordList":["REPORT"]})", 3, {id(elsewhere), id(mine), id(fromBob[0])}},
        {"one conversation", "{" + inBob + R"("keywordList":["report"]})", 2, {id(mine), id(fromBob[0])}},
        {"one sender", R"({"keywordList":["report"],"senderUserIDList":["bob"]})", 1, {id(fromBob[0])}},
        {"all keywords", R"({"keywordList":["quarterly","report"],"keywordListMatchType":1})", 1, {id(fromBob[0])}},
        {"all keywords, none has both", R"({"keywordList":["quarterly","ready"],"keywordListMatchType":1})", 0, {}},
        {"any keyword", R"({"keywordList":["quarterly","ready"]})", 2, {id(mine), id(fromBob[0])}},
        {"file name", R"({"keywordList":["budget"]})", 1, {id(fromBob[1])}},
        {"caption", R"({"keywordList":["sunset"]})", 1, {id(fromBob[2])}},
        {"card name", R"({"keywordList":["dora"]})", 1, {id(fromBob[3])}},
        {"content type only", "{" + inBob + R"("messageTypeList":[105,102]})", 2, {id(fromBob[2]), id(fromBob[1])}},
        {"revoked text is gone", R"({"keywordList":["lunch"]})", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CoreResult r = alice.core->call("search_local_messages", c.filter.constData());
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        const QJsonObject result = r.json().toObject();
        EXPECT_EQ(result.value("totalCount").toInt(), c.total);
        QStringList expected = c.found;
        expected.sort();
        EXPECT_EQ(foundIds(result), expected);
    }
    // Pages of one hit each cover every hit once.
    QStringList paged;
    // Pages count from 1. With three hits and one hit a page, pages 1 to 3 hold one id and page 4
    // is empty, while totalCount stays 3 throughout.
    for (int page = 1; page <= 4; ++page) {
        const QByteArray filter = R"({"keywordList":["report"],"count":1,"pageIndex":)" + QByteArray::number(page) + "}";
        const QJsonObject result = alice.core->call("search_local_messages", filter.constData()).json().toObject();
        EXPECT_EQ(result.value("totalCount").toInt(), 3);
        const QStringList ids = foundIds(result);
        EXPECT_EQ(ids.size(), page <= 3 ? 1 : 0);
        paged += ids;
    }
    // Lists are compared, not sets, so a hit that came up on two pages would fail the check.
    paged.sort();
    QStringList all{id(elsewhere), id(mine), id(fromBob[0])};
    all.sort();
    EXPECT_EQ(paged, all);
    // The filter must be a JSON object; an array is refused as a bad argument.
    EXPECT_EQ(alice.core->call("search_local_messages", "[]").code, 1001);
}

} // namespace
} // namespace kesh::test
