/*
 * Checks messages that are stored now and sent later: the author schedules a record, may move,
 * delete or send it early, and the server delivers it when the clock reaches its time. The
 * record's id becomes the clientMsgID of the delivered message, and the tests use this link to
 * find the message and to show that it is not sent twice. A delivered record leaves the list, and
 * a failed one stays with its reason. The time is the fixture's clock, so a test moves that and
 * then waits for the server to act.
 */
#include "tests/server_msgs/msgs_fixture.h"

namespace kesh::test {
namespace {

class ScheduledTest : public MsgsServerTest {
protected:
    explicit ScheduledTest(bool persistent = false) : MsgsServerTest(persistent) {}

    // The content is the bare element without its "textElem" key; the server picks the key from
    // the content type when it delivers.
    QJsonObject textBody(const QString& c, qint64 at, const QString& text, const QString& ex = {})
    {
        return {{"conversationID", c}, {"at", iso(at)}, {"contentType", 101}, {"content", QJsonObject{{"content", text}}}, {"ex", ex}};
    }
    // Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
    // returns one. After a refusal the caller gets the error body.
    QJsonObject schedule(const QString& user, const QJsonObject& body)
    {
        const HttpAnswer a = biz(user, "POST", "/msgs/scheduled", body);
        EXPECT_EQ(a.status, 200) << a.body.constData();
        return a.json();
    }
    QJsonArray list(const QString& user, const QString& c)
    {
        return biz(user, "GET", "/msgs/scheduled?conv=" + c).json().value("scheduled").toArray();
    }
    // Empty until the record with this id has been delivered into the conversation.
    std::optional<QJsonObject> delivered(const QString& c, const QString& id)
    {
        return im().store().messageByClientId(c, id);
    }
};

// Asks for persistent data, since the records have to outlive the stop of the server.
class ScheduledRestartTest : public ScheduledTest {
protected:
    ScheduledRestartTest() : ScheduledTest(true) {}
};

TEST_F(ScheduledTest, AMessageGoesOutAtItsTimeAsItsAuthor)
{
    const QString c = conv("alice", "bob");
    const QJsonObject record = schedule("alice", textBody(c, now + 120000, "later"));
    const QString id = record.value("id").toString();
    EXPECT_EQ(record.value("status").toString(), "pending");
    EXPECT_EQ(record.value("at").toString(), iso(now + 120000));
    EXPECT_EQ(record.value("content").toObject(), (QJsonObject{{"content", "later"}}));

    // Only the time is sent, so the text has to stay as it was. The delivery below still expects
    // "later".
    const HttpAnswer moved = biz("alice", "PUT", "/msgs/scheduled/" + id, {{"at", iso(now + 180000)}});
    ASSERT_EQ(moved.status, 200);
    const QJsonArray listed = list("alice", c);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.at(0).toObject().value("at").toString(), iso(now + 180000));
    // Bob belongs to the chat, but a message that is still waiting is shown to its author alone.
    EXPECT_TRUE(list("bob", c).isEmpty());

    // Lands exactly on the new time, so a record is due when the clock equals its time. The wait
    // then gives the server real time to notice.
    now += 180000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered(c, id).has_value(); }, 10000));
    const QJsonObject sent = *delivered(c, id);
    EXPECT_EQ(sent.value("sendID").toString(), "alice");
    EXPECT_EQ(sent.value("textElem").toObject().value("content").toString(), "later");
    EXPECT_TRUE(list("alice", c).isEmpty());
}

TEST_F(ScheduledTest, SendingStampsTheBurnTimeInForce)
{
    const QString c = conv("alice", "bob");
    // The burn time belongs to the pair and either person may set it. Bob's request in the loop
    // replaces the value set here.
    ASSERT_EQ(biz("alice", "PUT", "/burn/bob", {{"seconds", 30}}).status, 200);
    // The value in force wins over the one in the request: 5 becomes 30, and an empty extension
    // text gains the entry. With burning off the entry is taken out, and the caption beside it
    // must survive.
    const struct {
        qint64 burn;
        const char* ex;
        QJsonObject expected;
    } cases[] = {
        {30, R"({"burn":5})", {{"burn", 30}}},
        {30, "", {{"burn", 30}}},
        {0, R"({"burn":5,"caption":"x"})", {{"caption", "x"}}},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(biz("bob", "PUT", "/burn/alice", {{"seconds", k.burn}}).status, 200);
        const QString id = schedule("alice", textBody(c, now + 120000, "hot", k.ex)).value("id").toString();
        // Sends at once, with the clock still two minutes before the due time, so the message can
        // be read right after the answer.
        ASSERT_EQ(biz("alice", "POST", "/msgs/scheduled/" + id + "/send").status, 200);
        const auto sent = delivered(c, id);
        ASSERT_TRUE(sent);
        // Compared as an object, so the order of keys in the text does not matter.
        EXPECT_EQ(QJsonDocument::fromJson(sent->value("ex").toString().toUtf8()).object(), k.expected) << k.ex;
    }
    // A group message carries no burn time.
    const QString group = makeGroup("g1", "alice", {{"bob", 20}});
    const QString id = schedule("alice", textBody(group, now + 120000, "all")).value("id").toString();
    ASSERT_EQ(biz("alice", "POST", "/msgs/scheduled/" + id + "/send").status, 200);
    ASSERT_TRUE(delivered(group, id));
    EXPECT_EQ(delivered(group, id)->value("ex").toString(), "");
}

TEST_F(ScheduledTest, ARecordSentBeforeACrashIsNotSentTwice)
{
    const QString c = conv("alice", "bob");
    const QString id = schedule("alice", textBody(c, now + 120000, "once")).value("id").toString();
    // The message went out but the record stayed behind.
    sendText("alice", "bob", "once");
    // Gives the delivered message the id of the record, which is the state after a crash between
    // delivering and removing the record.
    im().store().run("UPDATE im_messages SET client_msg_id = ? WHERE conversation_id = ? AND seq = 1", {id, c});
    ASSERT_EQ(biz("alice", "POST", "/msgs/scheduled/" + id + "/send").status, 200);
    // The highest seq is still 1, so the server found the id and added no second message. The
    // request succeeds all the same and clears the record away.
    EXPECT_EQ(im().store().maxSeq(c), 1);
    EXPECT_TRUE(list("alice", c).isEmpty());
}

TEST_F(ScheduledTest, AFailedSendStaysAsFailedWithItsReason)
{
    const QString c = conv("alice", "bob");
    const QString id = schedule("alice", textBody(c, now + 120000, "blocked")).value("id").toString();
    // Bob blocks Alice after the message was scheduled, so the refusal comes up at sending.
    im().store().run("INSERT INTO im_blacks (owner_id, block_id, create_time) VALUES ('bob', 'alice', 0)", {});
    EXPECT_EQ(biz("alice", "POST", "/msgs/scheduled/" + id + "/send").status, 409);
    QJsonObject record = list("alice", c).at(0).toObject();
    EXPECT_EQ(record.value("status").toString(), "failed");
    EXPECT_FALSE(record.value("err").toString().isEmpty());
    EXPECT_FALSE(delivered(c, id));

    // A new time makes a failed record pending again and clears the old reason.
    ASSERT_EQ(biz("alice", "PUT", "/msgs/scheduled/" + id, {{"at", iso(now + 300000)}}).status, 200);
    record = list("alice", c).at(0).toObject();
    EXPECT_EQ(record.value("status").toString(), "pending");
    EXPECT_EQ(record.value("err").toString(), "");

    // A member who is no administrator does not post into a channel, also not later.
    const QString channel = makeGroup("c1", "alice", {{"bob", 20}});
    // The channel flag in the group's extension text limits posting to owner and administrators.
    im().store().run("UPDATE im_groups SET ex = '{\"channel\":true}' WHERE group_id = 'c1'", {});
    // Scheduling succeeds for Bob, as schedule() expects 200. The right to post is checked when
    // the message is sent.
    const QString post = schedule("bob", textBody(channel, now + 120000, "not mine to post")).value("id").toString();
    EXPECT_EQ(biz("bob", "POST", "/msgs/scheduled/" + post + "/send").status, 409);
    EXPECT_EQ(list("bob", channel).at(0).toObject().value("status").toString(), "failed");
    EXPECT_FALSE(delivered(channel, post));
}

TEST_F(ScheduledTest, RefusesStrangersBadTimesAndBadContent)
{
    const QString c = conv("alice", "bob");
    const QString id = schedule("alice", textBody(c, now + 120000, "mine")).value("id").toString();
    // 31536000000 ms, which does not fit into 32 bits, hence the LL on the first factor.
    const qint64 year = 365LL * 24 * 3600 * 1000;
    // An extension text nested n objects deep.
    const auto nested = [](int n) { return QString("{\"a\":").repeated(n) + "1" + QString("}").repeated(n); };
    // A valid body with one field replaced, so a refusal can be put down to that field.
    const auto with = [&](const char* key, const QJsonValue& v) {
        QJsonObject b = textBody(c, now + 120000, "x");
        b[key] = v;
        return b;
    };
    // A time one year ahead is accepted, and one 61 seconds beyond that is not. Depth 10 in the
    // extension text passes and depth 300 is refused. The last row is a file with a name but no
    // source. Accepted rows leave records behind, which is harmless, as the checks below use the
    // id of the first one.
    const struct {
        const char* user;
        QJsonObject body;
        int status;
    } adds[] = {
        {"carol", textBody(c, now + 120000, "x"), 403},
        {"alice", textBody(c, now - 1, "x"), 400},
        {"alice", textBody(c, now + year + 61000, "x"), 400},
        {"alice", textBody(c, now + year, "x"), 200},
        {"alice", with("at", "tomorrow"), 400},
        {"alice", with("at", 123), 400},
        {"alice", with("contentType", 110), 400},
        {"alice", with("contentType", "101"), 400},
        {"alice", with("content", "text"), 400},
        {"alice", with("content", QJsonObject{{"content", ""}}), 400},
        {"alice", with("ex", "not json"), 400},
        {"alice", with("ex", 1), 400},
        {"alice", with("ex", nested(300)), 400},
        {"alice", with("ex", nested(10)), 200},
        {"alice", {{"conversationID", c}, {"at", iso(now + 120000)}, {"contentType", 102}, {"content", QJsonObject{{"sourcePicture", QJsonObject{{"url", "/m/1"}}}}}}, 200},
        {"alice", {{"conversationID", c}, {"at", iso(now + 120000)}, {"contentType", 105}, {"content", QJsonObject{{"fileName", "a"}}}}, 400},
    };
    for (const auto& k : adds)
        EXPECT_EQ(biz(k.user, "POST", "/msgs/scheduled", k.body).status, k.status) << k.user << " " << QJsonDocument(k.body).toJson().constData();

    EXPECT_EQ(biz("carol", "GET", "/msgs/scheduled?conv=" + c).status, 403);
    // Bob may read the chat but is not the author. He gets 404, the same as for an id that does
    // not exist, while Carol as an outsider gets 403.
    EXPECT_EQ(biz("bob", "DELETE", "/msgs/scheduled/" + id).status, 404);
    EXPECT_EQ(biz("bob", "POST", "/msgs/scheduled/" + id + "/send").status, 404);
    EXPECT_EQ(biz("bob", "PUT", "/msgs/scheduled/" + id, {{"at", iso(now + 200000)}}).status, 404);
    // The current moment is already too early to be chosen as a new time.
    EXPECT_EQ(biz("alice", "PUT", "/msgs/scheduled/" + id, {{"at", iso(now)}}).status, 400);
    EXPECT_EQ(biz("alice", "DELETE", "/msgs/scheduled/" + id).status, 200);
    EXPECT_EQ(biz("alice", "DELETE", "/msgs/scheduled/" + id).status, 404);
}

TEST_F(ScheduledRestartTest, AnOverdueMessageGoesOutAfterARestart)
{
    const QString c = conv("alice", "bob");
    ASSERT_EQ(biz("alice", "PUT", "/burn/bob", {{"seconds", 60}}).status, 200);
    const QString id = schedule("alice", textBody(c, now + 120000, "survives")).value("id").toString();

    fixture.stop();
    // The clock passes the due time by eight minutes while no server is running, so the message is
    // overdue at the start.
    now += 600000;
    fixture.restart();
    ASSERT_TRUE(fixture.ok());
    // Only the clock is set again; the users come from the persistent data. By the real time the
    // message would not be due yet, so it is this clock that sends it.
    fixture.server().setClock([this] { return now; });

    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered(c, id).has_value(); }, 10000));
    const QJsonObject sent = *delivered(c, id);
    EXPECT_EQ(sent.value("sendID").toString(), "alice");
    // The send time is the moment of delivery, not the time that was planned.
    EXPECT_EQ(sent.value("sendTime").toInteger(), now);
    EXPECT_EQ(QJsonDocument::fromJson(sent.value("ex").toString().toUtf8()).object(), (QJsonObject{{"burn", 60}}));
    EXPECT_TRUE(list("alice", c).isEmpty());
}

} // namespace
} // namespace kesh::test
