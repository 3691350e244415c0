/*
 * Checks which group chats are picked for a read count and how GroupReads keeps the answers.
 * readsToCheck and seqLookups are tested on lists built with group(). For GroupReads, each refresh
 * gets a callback that waits on a OneShot, so the test decides when and in what order answers or
 * failures arrive, and settled() runs the event loop until the callbacks are through.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "src/im/home/group_reads.h"
#include "src/util/one_shot.h"

using namespace kesh;
using namespace kesh::home;

namespace {

const QString kMe = QStringLiteral("me");

// The defaults make a message that counts: group("g1", kMe, 7) is picked as {"g1", 7}. Each test
// changes an argument or a field to get a chat that must be left out. The message ID is "m-" plus
// the chat's ID, which is the key used for known numbers.
openim::ConversationInfo group(const QString& id, const QString& sender, qint64 seq, qint64 status = 2,
                               qint64 type = 101)
{
    openim::ConversationInfo c;
    c.conversationID = id;
    c.conversationType = 3;
    openim::Message m;
    m.clientMsgID = "m-" + id;
    m.sendID = sender;
    m.seq = seq;
    m.status = status;
    m.contentType = type;
    c.latestMsg = m;
    return c;
}

TEST(GroupReads, AsksOnlyAboutOwnSentMessagesWithANumber)
{
    openim::ConversationInfo single = group("single", kMe, 5);
    single.conversationType = 1;
    // Has no latest message at all, so the selection must cope with latestMsg being unset.
    openim::ConversationInfo empty;
    empty.conversationID = "empty";
    empty.conversationType = 3;
    const Conversations list{group("g1", kMe, 7),        group("other", "bob", 3),   group("sending", kMe, 4, 1),
                             group("failed", kMe, 4, 3), group("tip", kMe, 4, 2, 1501), group("noseq", kMe, 0),
                             single,                     empty,                      group("g2", kMe, 9)};
    const ReadItems items = readsToCheck(list, kMe, {});
    EXPECT_EQ(items, (ReadItems{{"g1", 7}, {"g2", 9}}));
    EXPECT_TRUE(readsToCheck(list, QString(), {}).isEmpty());

    // A looked-up number makes the unnumbered message count.
    const ReadItems withKnown = readsToCheck(list, kMe, {{"m-noseq", 11}});
    // The result follows the order of the list, so "noseq" comes between g1 and g2.
    EXPECT_EQ(withKnown, (ReadItems{{"g1", 7}, {"noseq", 11}, {"g2", 9}}));
    EXPECT_NE(readsSignature(items), readsSignature(withKnown));
    EXPECT_EQ(readsSignature(items), readsSignature(readsToCheck(list, kMe, {})));
    EXPECT_TRUE(readsSignature({}).isEmpty());
}

TEST(GroupReads, LooksUpOnlyUnnumberedOwnSentMessages)
{
    const Conversations list{group("numbered", kMe, 7), group("fresh", kMe, 0),   group("theirs", "bob", 0),
                             group("sending", kMe, 0, 1), group("tip", kMe, 0, 2, 1501), group("known", kMe, 0)};
    using Lookups = QList<std::pair<QString, QString>>;
    // "known" has seq 0 too, but its number is already in the map, so only "fresh" is left. Each
    // pair holds the chat's ID and then the message's ID.
    EXPECT_EQ(seqLookups(list, kMe, {{"m-known", 3}}), (Lookups{{"fresh", "m-fresh"}}));
    EXPECT_TRUE(seqLookups(list, QString(), {}).isEmpty());
    Conversations many;
    for (int i = 0; i < 60; ++i)
        many.append(group(QString::number(i), kMe, 0));
    // One round of lookups stops at 50, even with 60 chats waiting.
    EXPECT_EQ(seqLookups(many, kMe, {}).size(), 50);
}

TEST(GroupReads, CutsAtFiftyInListOrder)
{
    Conversations list;
    for (int i = 0; i < 60; ++i)
        list.append(group(QString::number(i), kMe, i + 1));
    const ReadItems items = readsToCheck(list, kMe, {});
    ASSERT_EQ(items.size(), 50);
    EXPECT_EQ(items.first().first, "0");
    EXPECT_EQ(items.last().first, "49");
}

using Answer = QHash<QString, api::GroupRead>;

// Waits for the shot; *done is set as the answer goes back to the refresh.
QCoro::Task<Answer> waitFor(OneShot<Answer> shot, std::shared_ptr<int> done)
{
    // shot and done are taken by value, so they live in the coroutine's frame while it is
    // suspended, after the caller's temporaries are gone.
    auto waiting = shot.wait();
    try {
        Answer a = co_await std::move(waiting);
        ++*done;
        co_return a;
    } catch (...) {
        // Failures are counted as well, or settled() would wait in vain for a request that fails.
        // The rethrow passes the error on to refresh.
        ++*done;
        throw;
    }
}

// count is the total since the test began, not the number of new answers, so a second wait asks
// for 2. Gives false after 5000 ms.
bool settled(const std::shared_ptr<int>& done, int count)
{
    return QTest::qWaitFor([&] { return *done >= count; }, 5000);
}

TEST(GroupReads, NewestRequestWinsWhateverOrderAnswersArrive)
{
    GroupReads reads;
    OneShot<Answer> first, second;
    auto done = std::make_shared<int>(0);
    reads.refresh({{"g", 1}}, [first, done](ReadItems) { return waitFor(first, done); });
    // Starts while the first request is still open, so both are waiting when the answers come in
    // reverse order.
    reads.refresh({{"g", 2}}, [second, done](ReadItems) { return waitFor(second, done); });

    second.complete({{"g", api::GroupRead{2, 3, 4}}});
    ASSERT_TRUE(settled(done, 1));
    ASSERT_EQ(reads.reads().map.value("g").seq, 2);
    first.complete({{"g", api::GroupRead{1, 1, 4}}});  // stale: dropped
    ASSERT_TRUE(settled(done, 2));
    EXPECT_EQ(reads.reads().map.value("g").seq, 2);
    EXPECT_EQ(reads.reads().map.value("g").read, 3);
}

TEST(GroupReads, FailureKeepsTheAnswerAndOldSeqsDoNotCount)
{
    GroupReads reads;
    OneShot<Answer> ok, bad;
    auto done = std::make_shared<int>(0);
    reads.refresh({{"g", 7}}, [ok, done](ReadItems) { return waitFor(ok, done); });
    ok.complete({{"g", api::GroupRead{7, 2, 5}}});
    ASSERT_TRUE(settled(done, 1));
    reads.refresh({{"g", 7}}, [bad, done](ReadItems) { return waitFor(bad, done); });
    bad.fail(std::make_exception_ptr(std::runtime_error("down")));
    ASSERT_TRUE(settled(done, 2));
    // Still the 2 from GroupRead{7, 2, 5}: the failed request did not clear the map.
    EXPECT_EQ(reads.reads().map.value("g").read, 2);

    openim::Message latest;
    latest.clientMsgID = "c";
    latest.seq = 7;
    ASSERT_TRUE(reads.readFor("g", latest).has_value());
    latest.seq = 8;  // a newer message: the answer was about the older one
    EXPECT_FALSE(reads.readFor("g", latest).has_value());
    latest.seq = 0;
    // With seq 0 the number is looked up by clientMsgID: "c" gives 7, which matches the stored
    // answer again.
    reads.knownSeqs.insert("c", 7);
    EXPECT_TRUE(reads.readFor("g", latest).has_value());
}

} // namespace
