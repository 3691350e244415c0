/*
 * Checks pinned messages: who may pin for everyone or for themselves, how many pins fit, and how a
 * client learns that its list is out of date. A pin for everyone also posts a tip message into the
 * chat, which takes a seq of its own and has to be counted when a test works with seq numbers.
 * Queries return a version, and sending it back answers whether anything changed for that user.
 * The tests build on this by pinning, asking again with the old version and comparing the listed
 * seqs.
 */
#include "tests/server_msgs/msgs_fixture.h"

namespace kesh::test {
namespace {

class PinsTest : public MsgsServerTest {
protected:
    // Sends both clientMsgID and seq of the delivered message, since the server refuses a pair
    // that does not belong together.
    HttpAnswer pin(const QString& user, const QString& c, const QJsonObject& message, bool forAll)
    {
        return biz(user, "POST", "/msgs/pin",
                   {{"conversationID", c}, {"clientMsgID", message.value("clientMsgID")}, {"seq", message.value("seq")},
                    {"forAll", forAll}});
    }
    // An empty version stands for a client that holds no list yet. The status is dropped, so
    // refusals are tested through biz() directly.
    QJsonObject query(const QString& user, const QString& c, const QString& version = {})
    {
        return biz(user, "POST", "/msgs/pins/query", {{"conversationID", c}, {"version", version}, {"self", true}}).json();
    }
    // Keeps the order of the reply, so a comparison checks the sorting too.
    static QList<qint64> pinnedSeqs(const QJsonObject& reply)
    {
        QList<qint64> out;
        for (const QJsonValue& p : reply.value("pins").toArray())
            out << p.toObject().value("seq").toInteger();
        return out;
    }
};

TEST_F(PinsTest, PinsForEveryonePostATipAndKeepToTheLimit)
{
    NoticeListener bobDevice(fixture, tokens["bob"]);
    ASSERT_TRUE(bobDevice.ready());
    // The chat is new, so sent[i - 1] has seq i.
    QList<QJsonObject> sent;
    for (int i = 1; i <= 7; ++i)
        sent << sendText("alice", "bob", QStringLiteral("m%1").arg(i));
    const QString c = conv("alice", "bob");

    ASSERT_EQ(pin("alice", c, sent[0], true).status, 200);
    // Seven texts plus the tip. The answer to the pin request can arrive before the push, so the
    // tip has to be waited for, and it is then the last message in the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobDevice.messages.size() == 8; }, 10000));
    const QJsonObject tip = bobDevice.messages.last();
    EXPECT_EQ(tip.value("contentType").toInt(), 110);
    EXPECT_EQ(tip.value("sendID").toString(), "alice");
    // The custom element carries its data as JSON text inside a string, which needs a second
    // parse.
    const QJsonObject data = QJsonDocument::fromJson(tip.value("customElem").toObject().value("data").toString().toUtf8()).object();
    EXPECT_EQ(data, (QJsonObject{{"type", "kesh.pin"}, {"id", sent[0].value("clientMsgID")}, {"seq", 1}}));

    const QJsonObject first = query("bob", c);
    EXPECT_FALSE(first.value("same").toBool());
    EXPECT_TRUE(first.value("canPinAll").toBool());
    EXPECT_EQ(pinnedSeqs(first), (QList<qint64>{1}));
    const QJsonObject pinObject = first.value("pins").toArray().at(0).toObject();
    EXPECT_EQ(pinObject.value("forAll"), QJsonValue(true));
    EXPECT_EQ(pinObject.value("at").toInteger(), now);
    const QString bobVersion = first.value("version").toString();
    // With the current version in hand the answer is just "same".
    EXPECT_EQ(query("bob", c, bobVersion).value("same"), QJsonValue(true));

    // A pin for oneself changes only that user's version.
    const QString aliceVersion = query("alice", c).value("version").toString();
    // Gives Bob's pin a later time than the first one.
    now += 10;
    ASSERT_EQ(pin("bob", c, sent[1], false).status, 200);
    EXPECT_EQ(query("alice", c, aliceVersion).value("same"), QJsonValue(true));
    const QJsonObject changed = query("bob", c, bobVersion);
    EXPECT_EQ(changed.value("same"), QJsonValue(false));
    EXPECT_EQ(pinnedSeqs(changed), (QList<qint64>{1, 2}));

    // Even numbers are pinned by Bob and odd ones by Alice, as either person of a one-to-one chat
    // may pin for both. With message 1 this makes five pins for everyone, which is the limit.
    // Message 2 is now pinned twice, for Bob himself and for everyone.
    for (int i = 2; i <= 5; ++i)
        ASSERT_EQ(pin(i % 2 ? "alice" : "bob", c, sent[i - 1], true).status, 200) << i;
    // Bob's own pin of a message now pinned for everyone is listed once.
    EXPECT_EQ(pinnedSeqs(query("bob", c)), (QList<qint64>{1, 2, 3, 4, 5}));
    // The sixth is refused, and the answer names the limit so that a client can show it.
    const HttpAnswer over = pin("alice", c, sent[5], true);
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(over.json().value("max"), QJsonValue(5));
    // Pinning a pinned message again is no new pin.
    EXPECT_EQ(pin("alice", c, sent[0], true).status, 200);

    // Bob removes a pin that Alice set: in a one-to-one chat the right is not tied to who pinned.
    ASSERT_EQ(biz("bob", "POST", "/msgs/unpin", {{"conversationID", c}, {"clientMsgID", sent[0].value("clientMsgID")}, {"scope", "all"}}).status, 200);
    EXPECT_EQ(pinnedSeqs(query("alice", c)), (QList<qint64>{2, 3, 4, 5}));
    // Clears Bob's own pins alone. Message 2 stays in his list because its pin for everyone is a
    // separate one.
    ASSERT_EQ(biz("bob", "POST", "/msgs/unpin", {{"conversationID", c}, {"all", true}, {"scope", "self"}}).status, 200);
    EXPECT_EQ(pinnedSeqs(query("bob", c)), (QList<qint64>{2, 3, 4, 5}));
    // The same message was refused above. Four pins are left, so it now takes the fifth place.
    EXPECT_EQ(pin("alice", c, sent[5], true).status, 200);
}

TEST_F(PinsTest, OnlyOwnersAndAdministratorsPinForEveryoneInAGroup)
{
    // Role 60 is an administrator and role 20 an ordinary member.
    const QString group = makeGroup("g1", "alice", {{"bob", 60}, {"carol", 20}});
    const QJsonObject m = sendText("carol", group, "note this");
    // Dave is outside the group and may not pin even for himself, while Carol fails just with
    // forAll set.
    const struct {
        const char* user;
        bool forAll;
        int status;
    } pins[] = {{"carol", true, 403}, {"dave", false, 403}, {"carol", false, 200}, {"bob", true, 200}};
    for (const auto& p : pins)
        EXPECT_EQ(pin(p.user, group, m, p.forAll).status, p.status) << p.user << " " << p.forAll;
    // canPinAll has to agree with the answers above, as a client decides by it whether to offer
    // the choice.
    EXPECT_EQ(query("carol", group).value("canPinAll"), QJsonValue(false));
    EXPECT_EQ(query("bob", group).value("canPinAll"), QJsonValue(true));
    EXPECT_EQ(biz("carol", "POST", "/msgs/unpin", {{"conversationID", group}, {"all", true}, {"scope", "all"}}).status, 403);
    EXPECT_EQ(biz("dave", "POST", "/msgs/pins/query", {{"conversationID", group}, {"version", ""}}).status, 403);
}

TEST_F(PinsTest, RefusesMessagesThatCannotBePinnedAndBadBodies)
{
    const QString c = conv("alice", "bob");
    const QJsonObject text = sendText("alice", "bob", "plain");
    // The burn entry in the extension text is what makes this message impossible to pin.
    const QJsonObject burn = sendText("alice", "bob", "burning", R"({"burn":10})");
    ASSERT_EQ(pin("alice", c, text, true).status, 200);
    // The texts have seq 1 and 2, so the tip posted by the pin is number 3. The type is checked
    // first, or the row for tips below could be refused for another reason.
    const QJsonObject tip = im().store().messagesBySeq(c, "alice", 3, 3).at(0).toObject();
    ASSERT_EQ(tip.value("contentType").toInt(), 110);
    const QString id = text.value("clientMsgID").toString();
    // The third row joins the id of message 1 with seq 2, and the fifth leaves out forAll, which
    // has no default. An id that exists nowhere gives 404, unlike a known id with the wrong seq,
    // which gives 400.
    const struct {
        QJsonObject body;
        int status;
    } cases[] = {
        {{{"conversationID", c}, {"clientMsgID", burn.value("clientMsgID")}, {"seq", 2}, {"forAll", false}}, 400},
        {{{"conversationID", c}, {"clientMsgID", tip.value("clientMsgID")}, {"seq", 3}, {"forAll", false}}, 400},
        {{{"conversationID", c}, {"clientMsgID", id}, {"seq", 2}, {"forAll", false}}, 400},
        {{{"conversationID", c}, {"clientMsgID", id}, {"seq", "1"}, {"forAll", false}}, 400},
        {{{"conversationID", c}, {"clientMsgID", id}, {"seq", 1}}, 400},
        {{{"conversationID", c}, {"clientMsgID", "nope"}, {"seq", 1}, {"forAll", false}}, 404},
        {{{"conversationID", 5}, {"clientMsgID", id}, {"seq", 1}, {"forAll", false}}, 400},
    };
    for (const auto& k : cases)
        EXPECT_EQ(biz("alice", "POST", "/msgs/pin", k.body).status, k.status) << QJsonDocument(k.body).toJson().constData();
    // The scope has to be one of the known words; another one is refused and not read as a
    // default.
    EXPECT_EQ(biz("alice", "POST", "/msgs/unpin", {{"conversationID", c}, {"clientMsgID", id}, {"scope", "both"}}).status, 400);
    EXPECT_EQ(biz("alice", "POST", "/msgs/pins/query", {{"conversationID", c}, {"version", 3}}).status, 400);
    EXPECT_EQ(rawPost("alice", "/msgs/pin", "not json").status, 400);
}

} // namespace
} // namespace kesh::test
