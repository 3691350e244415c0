/*
 * Runs ChatReactions against a scripted server and checks which messages it asks about, how it
 * merges the answers and how a pick behaves before and after its reply. A refresh is either full,
 * with no version and my own reactions included, or incremental from the stored version; which one
 * depends on whether the loaded messages were all asked about before. Each query uses up one
 * scripted answer, and running out of answers plays the part of a lost connection. A gate can hold
 * a query open, so that a second refresh meets the first one still running. The version and the
 * held reactions carry over between steps, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTest>

#include "src/im/reactions/chat_reactions.h"
#include "src/util/one_shot.h"
#include "tests/support/await.h"

namespace kesh::reactions {
namespace {

const QString kLike = QStringLiteral("\U0001F44D");
// Two code points: the heart and the variation selector U+FE0F. Emoji are map keys here and
// QString compares code units, so a heart without the selector would be a different key.
const QString kHeart = QStringLiteral("\u2764\uFE0F");
const QString kFire = QStringLiteral("\U0001F525");

// Both ends are included: sent(10, 12) gives m10, m11 and m12, all with status 2 and type 101.
QList<RxMessage> sent(int from, int to)
{
    QList<RxMessage> out;
    for (int i = from; i <= to; ++i)
        out << RxMessage{QStringLiteral("m%1").arg(i), i, 2, 101};
    return out;
}

struct Query {
    QStringList ids;
    bool mine = false;
    QString version;
};

// Scripted answers; a gate holds queries while closed.
struct FakeServer {
    QList<Query> queries;
    // Taken from the front, one for each query. With none left the query throws.
    QList<QJsonObject> answers;
    QList<QString> reactsSent;
    std::optional<QJsonObject> reactAnswer;
    OneShot<bool> gate;

    // The gate starts open, so only a test that replaces it has its queries held.
    FakeServer() { gate.complete(true); }

    static QCoro::Task<QJsonObject> query(FakeServer* s, QStringList ids, bool mine, QString version)
    {
        // Recorded before the gate, so a test can count a query that is still waiting.
        s->queries << Query{ids, mine, version};
        auto open = s->gate.wait();
        co_await std::move(open);
        if (s->answers.isEmpty())
            throw std::runtime_error("offline");
        co_return s->answers.takeFirst();
    }
    static QCoro::Task<QJsonObject> react(FakeServer* s, QString emoji)
    {
        s->reactsSent << emoji;
        // No answer set means that the server refuses the reaction.
        if (!s->reactAnswer)
            throw std::runtime_error("refused");
        co_return *s->reactAnswer;
    }
    ChatReactions::Api api()
    {
        ChatReactions::Api a;
        // The lambdas drop the arguments that no test looks at and hand the rest by value to a
        // static coroutine, whose frame then owns them.
        a.query = [this](QString, QStringList ids, bool mine, QString version) {
            return query(this, std::move(ids), mine, std::move(version));
        };
        a.react = [this](QString, QString, qint64, QString emoji) { return react(this, std::move(emoji)); };
        return a;
    }
};

TEST(ChatReactionsTest, OnlySentMessagesAndTheNewestHundredAreQueried)
{
    QList<RxMessage> loaded = sent(1, 150);
    loaded.insert(10, RxMessage{"sending", 0, 1, 101});
    loaded.insert(20, RxMessage{"failed", 0, 3, 101});
    loaded.insert(30, RxMessage{"notice", 200, 2, 1501});
    loaded.insert(40, RxMessage{"", 201, 2, 101});
    // Stands at the very end to show that filtering comes before the cut: taking the last hundred
    // first and filtering then would leave 99.
    loaded << RxMessage{"unsent-newest", 0, 1, 101};
    const QStringList ids = reactionIDs(loaded);
    ASSERT_EQ(ids.size(), 100);
    // 150 messages qualify and the newest 100 remain, so the first is number 150 - 100 + 1 = 51.
    EXPECT_EQ(ids.first(), "m51");
    EXPECT_EQ(ids.last(), "m150");
}

TEST(ChatReactionsTest, FullThenIncrementalAndFullAgainAfterOlderHistory)
{
    FakeServer server;
    ChatReactions rx("si_a_b", server.api());
    const QList<RxMessage> page = sent(10, 12);
    server.answers << QJsonObject{{"version", "7"},
                                  {"reactions", QJsonObject{{"m10", QJsonObject{{kLike, 2}}}, {"m11", QJsonObject{{kHeart, 1}}}}},
                                  {"mine", QJsonObject{{"m10", kLike}}}};
    kesh::test::await(rx.refresh(page));
    ASSERT_EQ(server.queries.size(), 1);
    EXPECT_TRUE(server.queries[0].mine);
    EXPECT_EQ(server.queries[0].version, "");
    EXPECT_EQ(server.queries[0].ids, (QStringList{"m10", "m11", "m12"}));
    EXPECT_EQ(rx.of("m10")->mine, kLike);
    // m12 was asked about but had no reactions in the answer, and such a message gets no entry.
    EXPECT_EQ(rx.all().size(), 2);

    // Incremental: the stored version, no mine asked, held mine kept; counts
    // that drop to nothing remove the entry.
    server.answers << QJsonObject{{"version", 8}, {"same", false},
                                  {"reactions", QJsonObject{{"m10", QJsonObject{{kLike, 3}}}, {"m11", QJsonObject{{kHeart, 0}}}}}};
    kesh::test::await(rx.refresh(page));
    EXPECT_FALSE(server.queries[1].mine);
    EXPECT_EQ(server.queries[1].version, "7");
    EXPECT_EQ(rx.of("m10")->count(kLike), 3);
    EXPECT_EQ(rx.of("m10")->mine, kLike);
    EXPECT_FALSE(rx.of("m11"));
    EXPECT_EQ(rx.version(), "8");

    // "same": nothing changes, the version is stored.
    server.answers << QJsonObject{{"version", "9"}, {"same", true}};
    kesh::test::await(rx.refresh(page));
    EXPECT_EQ(rx.version(), "9");
    EXPECT_EQ(rx.of("m10")->count(kLike), 3);

    // Older history in front of asked messages: a full query again.
    const QList<RxMessage> more = sent(5, 12);
    // m5 to m9 have not been asked about. An incremental answer reports what changed since a
    // version, so it could leave out their older reactions.
    EXPECT_TRUE(rx.needsFull(more));
    server.answers << QJsonObject{{"version", "9"}, {"reactions", QJsonObject{{"m5", QJsonObject{{kFire, 1}}}}}, {"mine", QJsonObject()}};
    kesh::test::await(rx.refresh(more));
    EXPECT_TRUE(server.queries[3].mine);
    EXPECT_EQ(server.queries[3].version, "");
    EXPECT_FALSE(rx.needsFull(more));
    EXPECT_FALSE(rx.of("m10")) << "a full answer without the message clears it";
    EXPECT_EQ(rx.of("m5")->count(kFire), 1);

    // A failed step changes nothing and frees the next one.
    kesh::test::await(rx.refresh(more));
    EXPECT_FALSE(rx.busy());
    EXPECT_EQ(rx.of("m5")->count(kFire), 1);
}

TEST(ChatReactionsTest, AStepWhileOneRunsIsDropped)
{
    FakeServer server;
    // Replaces the open gate with a closed one before the first query.
    server.gate = OneShot<bool>();
    ChatReactions rx("si_a_b", server.api());
    server.answers << QJsonObject{{"version", "1"}};
    bool done = false;
    QObject context;
    // Starts the refresh without waiting for it; the query is recorded and then hangs at the gate.
    QCoro::connect(rx.refresh(sent(1, 3)), &context, [&done] { done = true; });
    EXPECT_TRUE(rx.busy());
    // Returns while the gate is still closed, which shows that the second step is dropped and does
    // not wait for the first.
    kesh::test::await(rx.refresh(sent(1, 3)));
    EXPECT_EQ(server.queries.size(), 1);
    server.gate.complete(true);
    // The first refresh resumes through the event loop, so the test has to let it run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_FALSE(rx.busy());
    EXPECT_EQ(rx.version(), "1");
}

TEST(ChatReactionsTest, PicksShowAtOnceTakeTheAnswerAndRollBackOnFailure)
{
    FakeServer server;
    ChatReactions rx("si_a_b", server.api());
    server.answers << QJsonObject{{"version", "1"}, {"reactions", QJsonObject{{"m1", QJsonObject{{kLike, 2}}}}},
                                  {"mine", QJsonObject{{"m1", kLike}}}};
    kesh::test::await(rx.refresh(sent(1, 1)));

    // Moving my reaction: heart is sent, the answer is taken.
    server.reactAnswer = QJsonObject{{"reactions", QJsonObject{{kLike, 1}, {kHeart, 1}}}, {"mine", kHeart}};
    kesh::test::await(rx.pick("m1", 1, kHeart));
    EXPECT_EQ(server.reactsSent, QList<QString>{kHeart});
    EXPECT_EQ(rx.of("m1")->mine, kHeart);

    // Tapping my own emoji sends an empty one; on failure the old state is back.
    server.reactAnswer.reset();
    const api::Reactions before = *rx.of("m1");
    bool optimisticSeen = false;
    // The state shown before the reply can be seen only from inside the signal, because pick() has
    // put the old one back by the time it throws. Taking my heart away brings its count from 1 to
    // 0.
    QObject::connect(&rx, &ChatReactions::changed, &rx, [&] {
        if (rx.of("m1") && rx.of("m1")->mine.isEmpty() && rx.of("m1")->count(kHeart) == 0)
            optimisticSeen = true;
    });
    EXPECT_THROW(kesh::test::await(rx.pick("m1", 1, kHeart)), std::runtime_error);
    // An empty emoji is how a reaction is taken back.
    EXPECT_EQ(server.reactsSent.last(), QString());
    EXPECT_TRUE(optimisticSeen);
    EXPECT_EQ(*rx.of("m1"), before);

    // A failed first reaction on a message leaves no entry.
    EXPECT_THROW(kesh::test::await(rx.pick("m2", 2, kFire)), std::runtime_error);
    EXPECT_FALSE(rx.of("m2"));
}

} // namespace
} // namespace kesh::reactions
