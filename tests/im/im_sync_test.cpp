// Im's background work over the core double: the debounced conversation
// cache, the prefetch and its ten-minute rule, and the unread fix-up's
// triggers.
#include "tests/im/im_service_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace kesh;
using namespace kesh::test;

namespace {

// Each test drives the service by hand: it remembers a user, sets the core's answers, calls
// start() and connectNow(), then fires core events and fake timers chosen by their interval in
// milliseconds. No one-second save or thirty-second tick passes in real time, and the prefetch's
// age is moved through the clock value. Work that finishes later is polled with waitFor, while
// checks that nothing happened come after the pending work has been let through. The two helpers
// read u1's cache from disk, so the saving test sees what was written and not what the service
// holds in memory.
class ImSync : public ImServiceTest {
protected:
    QString cacheFile() const { return cacheDir() + "/kesh-cache-u1.json"; }
    QJsonObject cacheDoc() const
    {
        QFile f(cacheFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
};

} // namespace

TEST_F(ImSync, TheListIsSavedOneSecondAfterChangesWhileReady)
{
    // No conversation list is set up, so the entries merged after the login are the ones expected
    // in the file.
    remember("u1");
    start();
    im->mergeConversations({openim::ConversationInfo::fromJsonText(R"({"conversationID":"early"})")});
    EXPECT_EQ(timers.armedCount(1000), 0);  // not ready yet
    connectNow();
    im->mergeConversations({openim::ConversationInfo::fromJsonText(R"({"conversationID":"a","latestMsgSendTime":2})")});
    im->mergeConversations({openim::ConversationInfo::fromJsonText(R"({"conversationID":"b","latestMsgSendTime":3})")});
    // Both merges share one pending save. A timer for each change would make this count 2 and
    // write the file twice.
    EXPECT_EQ(timers.armedCount(1000), 1);
    EXPECT_FALSE(QFile::exists(cacheFile()));
    timers.fire(1000);
    // Until the file exists, cacheDoc() gives an empty object and the size reads as 0, so the poll
    // simply goes on. Two entries also show that "early", merged before the login, was not saved.
    ASSERT_TRUE(waitFor([&] { return cacheDoc().value("conversations").toArray().size() == 2; }));
    // The saved list is newest first: b with time 3 comes before a with time 2.
    EXPECT_EQ(cacheDoc().value("conversations").toArray().at(0).toObject().value("conversationID"), "b");
}

TEST_F(ImSync, PrefetchLoadsTheRecentChatsOncePerTenMinutes)
{
    remember("u1");
    QStringList list;
    // The send times run from 100 for c0 to 119 for c19, so the fifteen most recent chats are c5
    // to c19 and c4 just misses.
    for (int i = 0; i < 20; ++i)
        list << QStringLiteral(R"({"conversationID":"c%1","latestMsgSendTime":%2})").arg(i).arg(100 + i);
    reply("get_all_conversation_list", ("[" + list.join(',') + "]").toStdString());
    // Every chat gets the same three messages. The one with status 1 must not be cached, which
    // leaves two, and the one with a sound causes one download per chat.
    reply("get_advanced_history_message_list",
          R"({"messageList":[{"clientMsgID":"ok","status":2,"sendID":"u2"},{"clientMsgID":"sending","status":1},
              {"clientMsgID":"v","status":2,"soundElem":{"sourceUrl":"https://127.0.0.1:9/v/a.m4a","dataSize":10}}]})");
    start();
    QStringList warmed;
    im->hooks.download = [&warmed](QString url, QString name) -> QCoro::Task<> {
        warmed << url + " " + name;
        co_return;
    };
    connectNow();
    fake.fireEvent("set_conversation_listener", 26, "");
    ASSERT_TRUE(waitFor([&] { return timers.armedCount(3000) == 1; }));
    timers.fire(3000);
    // Fifteen history loads and fifteen downloads are both awaited, as a download can only follow
    // the answer that names its sound.
    ASSERT_TRUE(waitFor([&] { return calls("get_advanced_history_message_list") == 15 && warmed.size() == 15; }));
    settle();
    // The oldest of the fifteen most recent first.
    const auto loads = fake.calls("get_advanced_history_message_list");
    EXPECT_NE(loads.front().args[2].text.find("c5"), std::string::npos);
    EXPECT_NE(loads.back().args[2].text.find("c19"), std::string::npos);
    EXPECT_EQ(warmed[0], "https://127.0.0.1:9/v/a.m4a voice.m4a");
    ASSERT_TRUE(waitFor([&] { return im->cachedMessages("c19").size() == 2; }));
    EXPECT_TRUE(im->cachedMessages("c4").isEmpty());

    // Within ten minutes no second prefetch; after them, one.
    clock += 599000;
    // The clock now stands 599 seconds on, one second short of the ten minutes.
    fake.fireEvent("set_conversation_listener", 26, "");
    // The event has to be fully handled before the zero below means anything; checked at once, it
    // would pass even if a prefetch were about to be armed.
    fake.waitIdle();
    settle();
    EXPECT_EQ(timers.armedCount(3000), 0);
    // 599000 + 2000 is 601000 ms, just past the limit of 600000, so the same event arms the timer
    // again.
    clock += 2000;
    fake.fireEvent("set_conversation_listener", 26, "");
    ASSERT_TRUE(waitFor([&] { return timers.armedCount(3000) == 1; }));
}

TEST_F(ImSync, AnUnfinishedPrefetchWritesNothingIntoTheNextAccount)
{
    // Both users need a remembered session, because the test later switches from u1 to u2.
    remember("u2");
    remember("u1");
    reply("get_all_conversation_list", R"([{"conversationID":"c1","latestMsgSendTime":1}])");
    start();
    connectNow();
    fake.fireEvent("set_conversation_listener", 26, "");
    ASSERT_TRUE(waitFor([&] { return timers.armedCount(3000) == 1; }));
    // The answer is held back, so u1's prefetch is still waiting for it when the account changes.
    reply("get_advanced_history_message_list", R"({"messageList":[{"clientMsgID":"m","status":2}]})", 0, "",
          fake_openim::Answer::Hold);
    timers.fire(3000);
    ASSERT_TRUE(waitFor([&] { return fake.heldCount() == 1; }));
    // From here on history answers are empty, so a message found in c1 at the end could only have
    // come from the held answer.
    reply("get_advanced_history_message_list", R"({"messageList":[]})");
    reply("get_self_user_info", userJson("u2"));
    EXPECT_TRUE(await(im->switchAccount("u2")));
    // Released only after the switch, u1's late answer arrives while u2 is signed in, which is the
    // moment under test.
    fake.release();
    fake.waitIdle();
    settle();
    EXPECT_TRUE(im->cachedMessages("c1").isEmpty());
    EXPECT_FALSE(QFile::exists(cacheDir() + "/kesh-cache-u2.json"));
}

TEST_F(ImSync, UnreadFixUpTriggers)
{
    remember("u1");
    start();
    connectNow();
    // The 30-second tick asks only while something is unread.
    ASSERT_EQ(timers.armedCount(30000), 1);
    // The unread total is still zero, so this tick arms no 2-second fix-up but does arm the next
    // tick.
    timers.fire(30000);
    EXPECT_EQ(timers.armedCount(2000), 0);
    EXPECT_EQ(timers.armedCount(30000), 1);
    im->unreadTotal.set(3);
    timers.fire(30000);
    EXPECT_EQ(timers.armedCount(2000), 1);

    // Nothing unread in the list: no query, the total is read again.
    reply("get_total_unread_msg_count", "0");
    // Connecting has already read the total, so the test compares with the count so far and not
    // with a fixed number.
    const int before = calls("get_total_unread_msg_count");
    timers.fire(2000);
    ASSERT_TRUE(waitFor([&] { return im->unreadTotal() == 0; }));
    EXPECT_EQ(calls("get_total_unread_msg_count"), before + 1);

    // With unread chats, a failed query ends the fix-up before the total.
    im->mergeConversations({openim::ConversationInfo::fromJsonText(R"({"conversationID":"a","unreadCount":2})")});
    im->unreadTotal.set(2);
    const int again = calls("get_total_unread_msg_count");
    // Both outcomes are turned into a normal end, so a failure does not throw out of await and the
    // checks below can run.
    await(im->clearReadElsewhere().then([] {}, [](const std::exception&) {}));
    EXPECT_EQ(calls("get_total_unread_msg_count"), again);
    // When the query fails, no chat may be marked as read and the total of 2 has to stay as it
    // was.
    EXPECT_EQ(calls("mark_conversation_message_as_read"), 0);
    EXPECT_EQ(im->unreadTotal(), 2);
}
