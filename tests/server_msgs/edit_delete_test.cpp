/*
 * Runs the edit, delete and read endpoints over HTTPS against a live test server and checks three
 * things: the status of each answer, the notice pushed to connected devices, and what the store or
 * the search gives afterwards. Messages are put in through the fixture, so their seq numbers
 * follow from the order of the send calls and the requests name them by number. Refusals are kept
 * in tables whose rows run in order on one server, so a row that succeeds changes what later rows
 * find. The time limits are tested by moving the fixture's clock, not by waiting.
 */
#include "tests/server_msgs/msgs_fixture.h"

#include <QFile>

namespace kesh::test {
namespace {

using EditDeleteTest = MsgsServerTest;

TEST_F(EditDeleteTest, AnEditIsStoredSearchableAndToldToEveryMember)
{
    // Both devices are logged in before the edit, because a listener holds just the notices that
    // reached its own socket.
    NoticeListener bobDevice(fixture, tokens["bob"]);
    NoticeListener aliceDevice(fixture, tokens["alice"]);
    ASSERT_TRUE(bobDevice.ready() && aliceDevice.ready());
    const QJsonObject sent = sendText("alice", "bob", "first draft");
    const QString c = conv("alice", "bob");
    const QString id = sent.value("clientMsgID").toString();

    const HttpAnswer edit = biz("alice", "POST", "/msgs/edit", {{"conversationID", c}, {"seq", 1}, {"text", "second thought"}});
    ASSERT_EQ(edit.status, 200) << edit.body.constData();
    // The editor's own device is told as well, so that a second client of Alice can show the new
    // text. The notice names the message by clientMsgID, not by the seq used in the request.
    for (NoticeListener* device : {&bobDevice, &aliceDevice}) {
        const auto notice = device->waitNotice("renka.edit");
        ASSERT_TRUE(notice);
        EXPECT_EQ(*notice, (QJsonObject{{"conversationID", c}, {"clientMsgID", id}, {"text", "second thought"}}));
    }

    // The answer maps each clientMsgID to its current text. An id without an edit is left out and
    // does not fail the request.
    const HttpAnswer edits = biz("bob", "POST", "/msgs/edits", {{"conversationID", c}, {"clientMsgIDs", QJsonArray{id, "unknown"}}});
    EXPECT_EQ(edits.json().value("edits").toObject(), (QJsonObject{{id, "second thought"}}));
    EXPECT_EQ(biz("carol", "POST", "/msgs/edits", {{"conversationID", c}, {"clientMsgIDs", QJsonArray{id}}}).status, 403);
    EXPECT_EQ(biz("bob", "POST", "/msgs/edits", {{"conversationID", c}, {"clientMsgIDs", "x"}}).status, 400);

    // Searches as Bob, the receiver. The old word has to vanish from the results as the new one
    // appears, so an edit replaces the searchable text and does not add to it.
    const auto found = [&](const char* q) {
        return biz("bob", "GET", "/msgs/search?conv=" + c + "&q=" + q).json().value("messages").toArray().size();
    };
    EXPECT_EQ(found("thought"), 1);
    EXPECT_EQ(found("draft"), 0);
}

TEST_F(EditDeleteTest, OnlyTheSenderEditsEditableKindsWithinTheWindow)
{
    // The clock stands still during the sends, so all five messages carry this send time and the
    // offsets below count from it.
    const qint64 start = now;
    sendText("alice", "bob", "mine");                                                              // 1
    sendText("bob", "alice", "his");                                                               // 2
    sendText("alice", "bob", "[Hug]", R"({"sticker":"ruv/hug"})");                                 // 3
    send("alice", "bob", 102, "pictureElem", {{"sourcePicture", QJsonObject{{"url", "/m/1"}}}});  // 4
    send("alice", "bob", 109, "locationElem", {{"description", "here"}});                         // 5
    // Five minutes are 300000 ms and the last one still counts: an edit at +300000 is accepted,
    // one at +300001 is refused.
    const qint64 window = 5 * 60000;
    // Each emoji is one code point but two UTF-16 units, so this string has a size() of 2048. It
    // is accepted for the picture while 1025 plain letters are not, which shows that the limit of
    // 1024 counts code points.
    const QString emoji1024 = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(1024);
    // The second row follows a successful edit made one millisecond earlier and is still refused,
    // so an edit does not restart the window. Wrong sender and late edit give 403, a kind that has
    // no editable text or a malformed value gives 400, and a seq that does not exist gives 404.
    const struct {
        const char* user;
        QJsonValue seq;
        QJsonValue text;
        qint64 after;
        int status;
    } cases[] = {
        {"alice", 1, "edited", window, 200},
        {"alice", 1, "late", window + 1, 403},
        {"bob", 1, "not his", 0, 403},
        {"alice", 2, "not hers", 0, 403},
        {"carol", 1, "stranger", 0, 403},
        {"alice", 3, "sticker", 0, 400},
        {"alice", 5, "location", 0, 400},
        {"alice", 4, emoji1024, 0, 200},
        {"alice", 4, QString(1025, 'a'), 0, 400},
        {"alice", 99, "missing", 0, 404},
        {"alice", 1, "  ", 0, 400},
        {"alice", 1, 7, 0, 400},
        {"alice", "1", "text", 0, 400},
        {"alice", 1, QString(10001, 'a'), 0, 400},
    };
    for (const auto& k : cases) {
        // Set from start and not added up, so a row does not inherit the offset of the one before.
        // The clock runs backwards after the second row.
        now = start + k.after;
        const HttpAnswer a = biz(k.user, "POST", "/msgs/edit",
                                 {{"conversationID", conv("alice", "bob")}, {"seq", k.seq}, {"text", k.text}});
        EXPECT_EQ(a.status, k.status) << k.user << " " << k.seq.toVariant().toString().toStdString() << " +" << k.after;
    }

    // The window is the configured one.
    QFile config(fixture.dataDir() + "/config.json");
    // WriteOnly truncates, so this text becomes the whole configuration. The server is not
    // restarted: the requests below have to see the new value.
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"edit":{"enabled":true,"minutes":1}})");
    // Closing flushes the buffered text. Without it the next request could read an empty file.
    config.close();
    // With one minute configured the edge moves to 60000 ms, and again the edge itself is still
    // inside.
    for (const auto& [after, status] : {std::pair{60000LL, 200}, std::pair{60001LL, 403}}) {
        now = start + after;
        EXPECT_EQ(biz("alice", "POST", "/msgs/edit", {{"conversationID", conv("alice", "bob")}, {"seq", 1}, {"text", "again"}}).status,
                  status)
            << after;
    }
}

TEST_F(EditDeleteTest, DeleteForEveryoneFollowsTheSendersRight)
{
    NoticeListener aliceDevice(fixture, tokens["alice"]);
    NoticeListener carolDevice(fixture, tokens["carol"]);
    ASSERT_TRUE(aliceDevice.ready() && carolDevice.ready());
    sendText("alice", "bob", "one-to-one");
    const QString c = conv("alice", "bob");

    // Either person of a one-to-one chat deletes any of its messages for both.
    ASSERT_EQ(biz("bob", "POST", "/msgs/delete", {{"conversationID", c}, {"seqs", QJsonArray{1}}, {"both", true}}).status, 200);
    const auto notice = aliceDevice.waitNotice("renka.delete");
    ASSERT_TRUE(notice);
    // The whole object is compared, so the notice must carry the conversation and the seqs and no
    // other field.
    EXPECT_EQ(*notice, (QJsonObject{{"conversationID", c}, {"seqs", QJsonArray{1}}}));
    EXPECT_TRUE(im().store().messagesBySeq(c, "alice", 1, 1).isEmpty());
    EXPECT_TRUE(im().store().messagesBySeq(c, "bob", 1, 1).isEmpty());

    // Role 20 is an ordinary member. Unlike in the one-to-one chat above, it gives no right to
    // delete what others wrote.
    const QString group = makeGroup("g1", "alice", {{"bob", 20}, {"carol", 20}});
    sendText("alice", group, "from the owner");  // 1
    sendText("bob", group, "from bob");          // 2
    // The accepted row has to stay last: it removes message 2, which the rows of Dave and of the
    // mixed list still need. In the mixed list {1, 2} Bob owns just message 2, and the one foreign
    // message makes the server refuse the whole request.
    const struct {
        const char* user;
        QJsonObject body;
        int status;
    } cases[] = {
        {"bob", {{"conversationID", group}, {"seqs", QJsonArray{1}}, {"both", true}}, 403},
        {"dave", {{"conversationID", group}, {"seqs", QJsonArray{2}}, {"both", true}}, 403},
        {"bob", {{"conversationID", group}, {"seqs", QJsonArray{9}}, {"both", true}}, 404},
        {"bob", {{"conversationID", group}, {"seqs", QJsonArray{}}}, 400},
        {"bob", {{"conversationID", group}, {"seqs", QJsonArray{"2"}}}, 400},
        {"bob", {{"conversationID", group}, {"seqs", QJsonArray{2}}, {"both", "yes"}}, 400},
        {"bob", {{"conversationID", group}, {"seqs", QJsonArray{1, 2}}, {"both", true}}, 403},
        {"bob", {{"conversationID", group}, {"seqs", QJsonArray{2}}, {"both", true}}, 200},
    };
    for (const auto& k : cases)
        EXPECT_EQ(biz(k.user, "POST", "/msgs/delete", k.body).status, k.status) << k.user << " " << QJsonDocument(k.body).toJson().constData();
    // Carol listens here because she is not in the one-to-one chat. waitNotice matches on the key
    // alone, so on Alice's device it could return the earlier deletion.
    const auto groupNotice = carolDevice.waitNotice("renka.delete");
    ASSERT_TRUE(groupNotice);
    EXPECT_EQ(*groupNotice, (QJsonObject{{"conversationID", group}, {"seqs", QJsonArray{2}}}));
    // Refused requests deleted nothing.
    EXPECT_EQ(im().store().messagesBySeq(group, "carol", 1, 2).size(), 1);
    EXPECT_EQ(im().store().messagesBySeq(group, "bob", 1, 1).size(), 1);
}

TEST_F(EditDeleteTest, ReadPositionsGiveReadCounts)
{
    const QString group = makeGroup("g1", "alice", {{"bob", 20}, {"carol", 20}});
    sendText("alice", group, "1");
    // The request names no seq: reading moves the position to the newest message, which is 1 at
    // this moment.
    ASSERT_EQ(biz("carol", "POST", "/msgs/read", {{"conversationID", group}}).json().value("hasReadSeq").toInteger(), 1);
    sendText("alice", group, "2");
    sendText("alice", group, "3");
    // Bob reads after all three messages, so his position is 3 while Carol's stays at 1.
    ASSERT_EQ(biz("bob", "POST", "/msgs/read", {{"conversationID", group}}).json().value("hasReadSeq").toInteger(), 3);

    // A message counts as read by a member whose position is at or above its seq. Message 1 is
    // covered by Carol (1) and Bob (3), which gives 2; messages 2 and 3 are covered by Bob alone.
    // The total is 2 in a group of three, as Alice, who sent them, is not counted.
    const HttpAnswer counts = biz("alice", "POST", "/msgs/read-counts", {{"conversationID", group}, {"seqs", QJsonArray{1, 2, 3}}});
    ASSERT_EQ(counts.status, 200);
    EXPECT_EQ(counts.json(), (QJsonObject{{"total", 2}, {"counts", QJsonObject{{"1", 2}, {"2", 1}, {"3", 1}}}}));
    EXPECT_EQ(biz("dave", "POST", "/msgs/read-counts", {{"conversationID", group}, {"seqs", QJsonArray{1}}}).status, 403);
    EXPECT_EQ(biz("dave", "POST", "/msgs/read", {{"conversationID", group}}).status, 403);
    EXPECT_EQ(biz("alice", "POST", "/msgs/read-counts", {{"conversationID", group}, {"seqs", 1}}).status, 400);
    // Valid JSON but an array. biz() takes an object, so this body has to go through rawPost().
    EXPECT_EQ(rawPost("alice", "/msgs/read", "[1]").status, 400);
}

} // namespace
} // namespace kesh::test
