/*
 * Checks the reaction routes of a development server: setting and taking back a reaction, and
 * querying the reactions of several messages in a chat. The tests send messages first and pass the
 * returned objects to the react and query helpers, which pick out the ids. A query returns a
 * version, and sending it back lets the server answer with just the changes, or with "same" when
 * there are none. The tests therefore compare versions taken before and after a change, and the
 * order of their requests matters.
 */
#include "tests/server_msgs/msgs_fixture.h"

namespace kesh::test {
namespace {

const QString kLike = QStringLiteral("\U0001F44D");
// The heart is two code points, U+2764 followed by the variation selector U+FE0F. Both are needed:
// the bare U+2764 is refused further down.
const QString kHeart = QStringLiteral("\u2764\uFE0F");
const QString kLaugh = QStringLiteral("\U0001F602");
const QString kPray = QStringLiteral("\U0001F64F");

// Adds request helpers for the two reaction routes. They return the raw answer, so a test can
// check a refusal as easily as a success.
class ReactionsTest : public MsgsServerTest {
protected:
    // Takes the message object as sendText returned it and copies id and seq from it unchanged.
    // Tests can pass a hand-made object with a wrong id or seq. An empty emoji takes the user's
    // reaction back.
    HttpAnswer react(const QString& user, const QString& c, const QJsonObject& message, const QString& emoji)
    {
        return biz(user, "POST", "/msgs/reaction",
                   {{"conversationID", c}, {"clientMsgID", message.value("clientMsgID")}, {"seq", message.value("seq")},
                    {"emoji", emoji}});
    }
    // An empty version asks for the full state, while an earlier one asks for what changed since.
    // "mine" requests the asking user's own choices as well.
    HttpAnswer query(const QString& user, const QString& c, const QList<QJsonObject>& messages, const QString& version,
                     bool mine)
    {
        QJsonArray ids;
        for (const QJsonObject& m : messages)
            ids.append(m.value("clientMsgID"));
        return biz(user, "POST", "/msgs/reactions/query",
                   {{"conversationID", c}, {"clientMsgIDs", ids}, {"version", version}, {"mine", mine}});
    }
    static QString id(const QJsonObject& m) { return m.value("clientMsgID").toString(); }
};

TEST_F(ReactionsTest, FullQueryThenIncrementalAnswers)
{
    const QString c = conv("alice", "bob");
    const QList<QJsonObject> sent{sendText("alice", "bob", "one"), sendText("bob", "alice", "two"),
                                  sendText("alice", "bob", "three")};
    ASSERT_EQ(react("alice", c, sent[0], kLike).status, 200);
    ASSERT_EQ(react("bob", c, sent[0], kHeart).status, 200);
    // The answer to a reaction describes that one message after the change, so the caller sees the
    // new counts without a query.
    const HttpAnswer set = react("bob", c, sent[1], kLike);
    ASSERT_EQ(set.status, 200);
    EXPECT_EQ(set.json().value("reactions").toObject(), (QJsonObject{{kLike, 1}}));
    EXPECT_EQ(set.json().value("mine").toString(), kLike);

    // The third message has no reactions and is absent from the answer instead of being listed
    // empty. Alice reacted to the first message alone, so "mine" has one entry.
    const QJsonObject full = query("alice", c, sent, {}, true).json();
    EXPECT_EQ(full.value("same"), QJsonValue(false));
    EXPECT_EQ(full.value("reactions").toObject(),
              (QJsonObject{{id(sent[0]), QJsonObject{{kLike, 1}, {kHeart, 1}}}, {id(sent[1]), QJsonObject{{kLike, 1}}}}));
    EXPECT_EQ(full.value("mine").toObject(), (QJsonObject{{id(sent[0]), kLike}}));
    const QString version = full.value("version").toString();
    ASSERT_FALSE(version.isEmpty());

    // Nothing changed: only the version comes back.
    const QJsonObject same = query("alice", c, sent, version, false).json();
    EXPECT_EQ(same, (QJsonObject{{"version", version}, {"same", true}}));

    // Bob moves his reaction on the first message and takes back the second.
    const HttpAnswer moved = react("bob", c, sent[0], kLaugh);
    ASSERT_EQ(moved.status, 200);
    EXPECT_EQ(moved.json().value("reactions").toObject(), (QJsonObject{{kLike, 1}, {kLaugh, 1}}));
    const HttpAnswer removed = react("bob", c, sent[1], "");
    ASSERT_EQ(removed.status, 200);
    EXPECT_EQ(removed.json().value("reactions").toObject(), QJsonObject());
    EXPECT_EQ(removed.json().value("mine").toString(), "");

    // This uses the version from before Bob's two changes. The first message comes with its
    // complete counts, including the like that was already there, so they are totals and not
    // differences. The second message, now without reactions, is not listed.
    const QJsonObject incremental = query("alice", c, sent, version, false).json();
    EXPECT_EQ(incremental.value("same"), QJsonValue(false));
    EXPECT_NE(incremental.value("version").toString(), version);
    EXPECT_EQ(incremental.value("reactions").toObject(),
              (QJsonObject{{id(sent[0]), QJsonObject{{kLike, 1}, {kLaugh, 1}}}}));
    EXPECT_FALSE(incremental.contains("mine")) << "mine is sent only when asked";

    // Bob's own full query sees his choice and not Alice's.
    const QJsonObject bobs = query("bob", c, sent, {}, true).json();
    // His reaction to the second message was taken back, so the moved one on the first is all that
    // remains of his.
    EXPECT_EQ(bobs.value("mine").toObject(), (QJsonObject{{id(sent[0]), kLaugh}}));
}

// The version must move on a real change and stay put on a request that changes nothing, because
// an unchanged version is what lets a query be answered with "same".
TEST_F(ReactionsTest, VersionRisesWithEveryChangeOnly)
{
    const QString c = conv("alice", "bob");
    const QJsonObject m = sendText("alice", "bob", "hello");
    const QJsonObject other = sendText("alice", "carol", "elsewhere");
    // Sends an empty version, so the call returns the chat's current version whatever was read
    // before.
    auto version = [&] { return query("alice", c, {m}, {}, true).json().value("version").toString(); };

    const QString start = version();
    ASSERT_EQ(react("alice", c, m, "").status, 200); // nothing to take back
    EXPECT_EQ(version(), start);
    ASSERT_EQ(react("alice", c, m, kPray).status, 200);
    const QString afterSet = version();
    EXPECT_NE(afterSet, start);
    ASSERT_EQ(react("alice", c, m, kPray).status, 200); // the same choice again
    EXPECT_EQ(version(), afterSet);
    // Bob picks the emoji Alice already chose. It is a new choice by another person, so the
    // version has to move even though no new emoji appears.
    ASSERT_EQ(react("bob", c, m, kPray).status, 200);
    const QString afterBob = version();
    EXPECT_NE(afterBob, afterSet);
    // A change in another conversation leaves this one's version alone.
    ASSERT_EQ(react("carol", conv("alice", "carol"), other, kLike).status, 200);
    EXPECT_EQ(version(), afterBob);
    // Taking back a stored reaction is a change, unlike the empty request at the start. Bob's pray
    // is left, so its count goes from 2 to 1.
    ASSERT_EQ(react("alice", c, m, "").status, 200);
    EXPECT_NE(version(), afterBob);
    EXPECT_EQ(query("alice", c, {m}, {}, true).json().value("reactions").toObject(), (QJsonObject{{id(m), QJsonObject{{kPray, 1}}}}));
}

// Collects the refusals of both routes. The final queries confirm what was stored, so a request
// that is refused but still saved would be noticed.
TEST_F(ReactionsTest, RefusesWhatIsNotAllowed)
{
    const QString c = conv("alice", "bob");
    const QJsonObject m = sendText("alice", "bob", "hello");
    const QString group = makeGroup("g1", "alice", {{"bob", 20}});
    const QJsonObject posted = sendText("bob", group, "in the group");

    // "what" names the case and is printed on failure, since several rows share a status.
    struct Case {
        const char* what;
        QString user;
        QString conversation;
        QJsonObject message;
        QString emoji;
        int status;
    };
    // An unknown id gives 404, but a real id with the wrong seq gives 400. The last row is
    // accepted on purpose: the same group, message and emoji work for Bob, so Dave's 403 comes
    // from his not being a member.
    const QList<Case> cases{
        {"emoji outside the set", "alice", c, m, QStringLiteral("\U0001F355"), 400},
        {"plain letters", "alice", c, m, "ok", 400},
        {"two emojis", "alice", c, m, kLike + kLike, 400},
        {"heart without its variation selector", "alice", c, m, QStringLiteral("\u2764"), 400},
        {"stranger to a one-to-one chat", "carol", c, m, kLike, 403},
        {"non-member of a group", "dave", group, posted, kLike, 403},
        {"unknown message", "alice", c, QJsonObject{{"clientMsgID", "nope"}, {"seq", 1}}, kLike, 404},
        {"seq of another message", "alice", c, QJsonObject{{"clientMsgID", m.value("clientMsgID")}, {"seq", 99}}, kLike, 400},
        {"not signed in", "", c, m, kLike, 401},
        {"group member", "bob", group, posted, kLike, 200},
    };
    for (const Case& k : cases)
        EXPECT_EQ(react(k.user, k.conversation, k.message, k.emoji).status, k.status) << k.what;

    // Reading is guarded like reacting: outsiders get 403 for the group and for the one-to-one
    // chat. A conversation id of an unknown form gives 400.
    EXPECT_EQ(query("dave", group, {posted}, {}, true).status, 403);
    EXPECT_EQ(query("carol", c, {m}, {}, true).status, 403);
    EXPECT_EQ(query("alice", "xx_bad", {m}, {}, true).status, 400);
    // The ids have to be a list, and its elements strings; numbers are not converted.
    EXPECT_EQ(biz("alice", "POST", "/msgs/reactions/query", {{"conversationID", c}, {"clientMsgIDs", "not a list"}}).status, 400);
    EXPECT_EQ(biz("alice", "POST", "/msgs/reactions/query", {{"conversationID", c}, {"clientMsgIDs", QJsonArray{1, 2}}}).status, 400);
    // The seq is correct in value but sent as a string, which is refused.
    EXPECT_EQ(biz("alice", "POST", "/msgs/reaction",
                  {{"conversationID", c}, {"clientMsgID", m.value("clientMsgID")}, {"seq", "1"}, {"emoji", kLike}})
                  .status,
              400);
    // This body is not valid JSON, so it goes through rawPost, which takes the bytes as written.
    EXPECT_EQ(rawPost("alice", "/msgs/reaction", "{not json").status, 400);
    // Nothing refused was stored.
    EXPECT_EQ(query("alice", c, {m}, {}, true).json().value("reactions").toObject(), QJsonObject());
    // The one accepted row of the table left exactly one like on the group message.
    EXPECT_EQ(query("alice", group, {posted}, {}, true).json().value("reactions").toObject(),
              (QJsonObject{{id(posted), QJsonObject{{kLike, 1}}}}));
}

} // namespace
} // namespace kesh::test
