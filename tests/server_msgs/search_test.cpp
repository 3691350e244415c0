/*
 * Checks the search over one conversation: which texts and kinds it matches, how it pages, what it
 * hides, and whom it refuses. Messages are sent in a fixed order into a new chat, so the expected
 * results are plain lists of seq numbers, newest first. The parameters travel in the query string,
 * and the search cases write their escapes themselves. The last test reads a channel preview,
 * which has to give its posts in the same row format.
 */
#include "tests/server_msgs/msgs_fixture.h"

namespace kesh::test {
namespace {

class SearchTest : public MsgsServerTest {
protected:
    // Keeps the order of the answer, so each comparison also checks the sorting. An answer without
    // messages gives an empty list.
    QList<qint64> seqsOf(const HttpAnswer& a)
    {
        QList<qint64> out;
        for (const QJsonValue& row : a.json().value("messages").toArray())
            out << row.toObject().value("seq").toInteger();
        return out;
    }

    // The conversation is encoded here, but rest is added as it stands, because it holds several
    // parameters. A caller writes "%25" to search for "%".
    HttpAnswer search(const QString& user, const QString& conversation, const QString& rest)
    {
        return biz(user, "GET", "/msgs/search?conv=" + QUrl::toPercentEncoding(conversation) + "&" + rest);
    }
};

TEST_F(SearchTest, FindsByTextCaptionFileNameKindAndSticker)
{
    const auto text = [&](const QString& t, const QString& ex = {}) { return sendText("alice", "bob", t, ex); };
    text("Hello World");                                                                        // 1
    text("see https://example.org/page");                                                       // 2
    // The caption is stored in the extension text and not in the picture element, so the search
    // has to look there as well.
    send("bob", "alice", 102, "pictureElem", {{"sourcePicture", QJsonObject{{"url", "/m/1"}}}},
         R"({"caption":"Beach Sunset"})");                                                      // 3
    send("alice", "bob", 104, "videoElem", {{"videoUrl", "/m/2"}});                             // 4
    send("alice", "bob", 105, "fileElem", {{"sourceUrl", "/m/3"}, {"fileName", "Report-2026.PDF"}}); // 5
    send("alice", "bob", 103, "soundElem", {{"sourceUrl", "/m/4"}});                            // 6
    text("[Hug]", R"({"sticker":"ruv/hug"})");                                                  // 7
    text("[OK]", R"({"quickReply":"awkward"})");                                                // 8
    text(QStringLiteral("中文消息测试"));                                                         // 9
    text("100% sure_thing");                                                                    // 10
    send("alice", "bob", 109, "locationElem", {{"description", "Hello World"}});                // 11, not searchable

    // Case is ignored, and a part of a word is enough. A sticker or quick reply widens a text
    // search: "q=world&st=hug" gives 7 for the sticker and 1 for the text. A kind narrows it:
    // "sunset" among media gives 3, and among files nothing. Several sticker names are joined by
    // commas, and one match is enough.
    const struct {
        const char* query;
        QList<qint64> seqs;
    } cases[] = {
        {"q=world", {1}},
        {"q=WOR", {1}},
        {"q=wo", {1}},
        {"q=sunset", {3}},
        {"q=report-2026.pdf", {5}},
        {"q=%E6%B6%88%E6%81%AF", {9}},            // two characters
        {"q=%E6%81%AF%E6%B5%8B%E8%AF%95", {9}},   // three characters
        {"q=%25", {10}},                          // "%" is literal
        {"q=_", {10}},                            // "_" is literal
        {"q=a%22%20OR%20%22b", {}},               // quotes are text, not query syntax
        {"q=nothing-like-this", {}},
        {"kind=media", {4, 3}},
        {"kind=file", {5}},
        {"kind=link", {2}},
        {"kind=voice", {6}},
        {"st=hug", {7}},
        {"st=smile,hug", {7}},
        {"qr=awkward", {8}},
        {"q=world&st=hug", {7, 1}},
        {"kind=media&q=sunset", {3}},
        {"kind=file&q=sunset", {}},
    };
    for (const auto& c : cases) {
        // Both people have to find the same messages, whoever sent them.
        for (const char* user : {"alice", "bob"}) {
            const HttpAnswer a = search(user, conv("alice", "bob"), c.query);
            ASSERT_EQ(a.status, 200) << c.query << " " << a.body.constData();
            EXPECT_EQ(seqsOf(a), c.seqs) << c.query << " as " << user;
        }
    }
}

TEST_F(SearchTest, PagesNewestFirstWithCursorAndReadableRows)
{
    // Odd numbers come from Alice and even ones from Bob, all in the same conversation.
    for (int i = 1; i <= 7; ++i)
        sendText(i % 2 ? "alice" : "bob", i % 2 ? "bob" : "alice", QStringLiteral("note %1").arg(i));
    // before is exclusive, and 0 starts at the newest. next is the lowest seq of the page and goes
    // into the following request: after {7, 6, 5} it is 5, which gives {4, 3, 2}. A next of 0 says
    // that nothing older is left.
    const struct {
        qint64 before;
        QList<qint64> seqs;
        qint64 next;
    } pages[] = {{0, {7, 6, 5}, 5}, {5, {4, 3, 2}, 2}, {2, {1}, 0}};
    for (const auto& p : pages) {
        const HttpAnswer a = search("alice", conv("alice", "bob"), QStringLiteral("q=note&limit=3&before=%1").arg(p.before));
        ASSERT_EQ(a.status, 200);
        EXPECT_EQ(seqsOf(a), p.seqs) << p.before;
        EXPECT_EQ(a.json().value("next").toInteger(), p.next) << p.before;
    }

    // "%207" is a space and the digit 7, so just the last note matches. It has an odd number,
    // which makes Alice the sender.
    const QJsonObject row = search("alice", conv("alice", "bob"), "q=note%207").json().value("messages").toArray().at(0).toObject();
    EXPECT_EQ(row.value("contentType").toInt(), 101);
    // The content is JSON text inside a string, so it is parsed once more.
    EXPECT_EQ(QJsonDocument::fromJson(row.value("content").toString().toUtf8()).object().value("content").toString(), "note 7");
    EXPECT_EQ(row.value("sendID").toString(), "alice");
    // The fixture's nickname in capitals shows that the name was looked up and is not the user id.
    EXPECT_EQ(row.value("senderNickname").toString(), "ALICE");
    EXPECT_EQ(row.value("sendTime").toInteger(), now);
    EXPECT_FALSE(row.value("clientMsgID").toString().isEmpty());
    EXPECT_FALSE(row.contains("ex"));
}

TEST_F(SearchTest, LeavesOutDeletedAndRevokedMessages)
{
    sendText("alice", "bob", "keep this word");
    const QJsonObject revoked = sendText("alice", "bob", "revoke this word");
    sendText("alice", "bob", "delete this word");
    const QString c = conv("alice", "bob");

    const HttpAnswer revoke = http.im(fixture.httpsBase(), "msg/revoke_msg",
                                      {{"conversationID", c}, {"clientMsgID", revoked.value("clientMsgID")}}, tokens["alice"]);
    // This interface reports failure through errCode in the body, so the code is checked and not
    // the HTTP status.
    ASSERT_EQ(revoke.json().value("errCode").toInt(), 0) << revoke.body.constData();
    // Without "both" the deletion holds for Bob alone.
    ASSERT_EQ(biz("bob", "POST", "/msgs/delete", {{"conversationID", c}, {"seqs", QJsonArray{3}}}).status, 200);

    EXPECT_EQ(seqsOf(search("bob", c, "q=word")), (QList<qint64>{1}));
    // Bob's deletion is his own: Alice still finds the message.
    EXPECT_EQ(seqsOf(search("alice", c, "q=word")), (QList<qint64>{3, 1}));
}

TEST_F(SearchTest, RefusesStrangersAndBadParameters)
{
    sendText("alice", "bob", "secret plan");
    const QString group = makeGroup("g1", "alice", {{"bob", 20}});
    const QString c = conv("alice", "bob");
    // The empty user sends no token and gets 401, while a known user outside the chat gets 403.
    // Bob's row at the end has no matches, as the group is empty, and still gives 200. So the
    // group exists, and Carol's 403 comes from not being a member.
    const struct {
        const char* user;
        QString conversation;
        const char* query;
        int status;
    } cases[] = {
        {"", c, "q=plan", 401},
        {"carol", c, "q=plan", 403},
        {"carol", group, "q=plan", 403},
        {"alice", "xx_alice_bob", "q=plan", 400},
        {"alice", "", "q=plan", 400},
        {"alice", c, "kind=photo", 400},
        {"alice", c, "limit=0", 400},
        {"alice", c, "limit=101", 400},
        {"alice", c, "before=-1", 400},
        {"alice", c, "before=abc", 400},
        {"bob", group, "q=plan", 200},
    };
    for (const auto& k : cases) {
        const HttpAnswer a = search(k.user, k.conversation, k.query);
        EXPECT_EQ(a.status, k.status) << k.user << " " << k.conversation.toStdString() << " " << k.query;
        // A refusal has to explain itself in an "error" text as well as in the status.
        if (k.status >= 400) {
            EXPECT_TRUE(a.json().value("error").isString()) << a.body.constData();
        }
    }
    // One character over 200, which is refused and not cut short.
    const HttpAnswer tooLong = search("alice", c, "q=" + QString(201, 'x'));
    EXPECT_EQ(tooLong.status, 400);
}

TEST_F(SearchTest, AChannelPreviewGivesItsPostsAsSearchRows)
{
    // Made through the endpoint and not with makeGroup(), because the preview finds the channel by
    // its public username.
    const HttpAnswer made = biz("alice", "POST", "/channels", {{"name", "News"}, {"public", true}, {"username", "daily_news"}});
    ASSERT_EQ(made.status, 200) << made.body.constData();
    // The answer holds the bare group id; the prefix turns it into the conversation that send()
    // recognises as a group.
    const QString channel = "sg_" + made.json().value("id").toString();
    sendText("alice", channel, "first post");

    // Carol has not joined the channel. The public name is enough for her to read the preview.
    const HttpAnswer preview = biz("carol", "GET", "/channel-names/daily_news/preview");
    ASSERT_EQ(preview.status, 200) << preview.body.constData();
    const QJsonArray rows = preview.json().value("messages").toArray();
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows.at(0).toObject();
    EXPECT_EQ(row.value("contentType").toInt(), 101);
    EXPECT_EQ(QJsonDocument::fromJson(row.value("content").toString().toUtf8()).object(), (QJsonObject{{"content", "first post"}}));
    EXPECT_EQ(row.value("sendID").toString(), "alice");
    EXPECT_EQ(biz("carol", "GET", "/channel-names/no_such_name/preview").status, 404);
}

} // namespace
} // namespace kesh::test
