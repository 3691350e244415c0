// The per-user cache file on real files, the notice book, the typing board
// and the late re-sync.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <qcoro/qcorotimer.h>

#include "src/im/late_sync.h"
#include "src/im/local_cache.h"
#include "src/im/notifier/notice_book.h"
#include "src/im/typing_board.h"
#include "tests/im/fake_timers.h"
#include "tests/support/await.h"

using namespace kesh::im;
using kesh::test::await;
using kesh::test::FakeTimers;

namespace {

// The cache tests save through LocalCache into a temporary directory, then look at the raw JSON
// with readFile, so they check the disk apart from what the cache remembers. Saves are queued and
// run in order, so awaiting the last one also covers those started before it. The notice book,
// typing board and late re-sync are checked in memory, the last two with fake timers fired by
// their interval. The bounded steps at the end run on real timers and need a running event loop. A
// file that is missing or holds no JSON object reads as an empty object here.
QJsonObject readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Both ends are included: msgs(1, 120) gives 120 messages with the IDs "1" to "120", and msgs(i,
// i) gives one.
QList<QJsonObject> msgs(int from, int to)
{
    QList<QJsonObject> out;
    for (int i = from; i <= to; ++i)
        out.append(QJsonObject{{"clientMsgID", QString::number(i)}});
    return out;
}

class LocalCacheTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // This has to stay below dir, as members are initialised in the order they are declared and
    // the path comes from dir.
    std::shared_ptr<FileBackend> backend = std::make_shared<FileBackend>(dir.filePath("cache"), "u1");
};

} // namespace

TEST(CacheFileName, EveryOtherCharacterBecomesAnUnderscore)
{
    EXPECT_EQ(FileBackend::fileNameFor("a/b.c"), "kesh-cache-a_b_c.json");
    // Letters, digits, the underscore and the hyphen are kept as they are.
    EXPECT_EQ(FileBackend::fileNameFor("Az09_-"), "kesh-cache-Az09_-.json");
    // Two dots and the slash give three underscores and the space gives one more, so no path
    // separator is left in the name.
    EXPECT_EQ(FileBackend::fileNameFor("../x y"), "kesh-cache-___x_y.json");
    // The letter is two bytes in UTF-8 but one QString character, so it becomes a single
    // underscore.
    EXPECT_EQ(FileBackend::fileNameFor(QString::fromUtf8("é")), "kesh-cache-_.json");
}

TEST_F(LocalCacheTest, BrokenOrForeignFilesReadEmptyAndAreOverwritten)
{
    // The three contents are valid JSON with the wrong root, JSON that does not parse, and an
    // empty file.
    for (const QByteArray& content : {QByteArray("[1,2]"), QByteArray("{broken"), QByteArray("")}) {
        // The test writes the file itself before any save has run, so it must create the directory
        // first.
        QDir().mkpath(dir.filePath("cache"));
        QFile f(backend->path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // Closing flushes the content, so the cache below reads all of it.
        f.close();
        LocalCache cache(backend);
        EXPECT_TRUE(cache.loadConversations().isEmpty());
        EXPECT_TRUE(cache.loadMessages("c").isEmpty());
        await(cache.saveConversations({QJsonObject{{"conversationID", "c"}}}));
        EXPECT_EQ(readFile(backend->path()).value("conversations").toArray().size(), 1) << content.constData();
    }
}

TEST_F(LocalCacheTest, WrongMembersReadAsEmptyAndEntriesThatAreNoObjectsAreSkipped)
{
    QDir().mkpath(dir.filePath("cache"));
    QFile f(backend->path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Of the conversations only the object counts, not 3 or "x". Chat c has a string where a list
    // belongs and reads as empty, d keeps one of its two entries, and the number under "chats"
    // counts as an empty list.
    f.write(R"({"conversations":[{"conversationID":"a"},3,"x"],"msgs":{"c":"no","d":[{"id":1},[2]]},"chats":5})");
    f.close();
    LocalCache cache(backend);
    EXPECT_EQ(cache.loadConversations().size(), 1);
    EXPECT_TRUE(cache.loadMessages("c").isEmpty());
    EXPECT_EQ(cache.loadMessages("d").size(), 1);
    EXPECT_TRUE(cache.loadMessages("never").isEmpty());
    await(cache.saveMessages("e", msgs(1, 1)));
    // The order list starts afresh with the chat just saved, in place of the unusable number.
    EXPECT_EQ(readFile(backend->path()).value("chats").toArray(), (QJsonArray{"e"}));
}

TEST_F(LocalCacheTest, KeepsTheLastFiftyMessagesAndThirtyChats)
{
    LocalCache cache(backend);
    // The oldest 70 of the 120 messages are dropped, so those kept run from 71 to 120.
    await(cache.saveMessages("c0", msgs(1, 120)));
    const auto kept = cache.loadMessages("c0");
    ASSERT_EQ(kept.size(), 50);
    EXPECT_EQ(kept.first().value("clientMsgID").toString(), "71");
    EXPECT_EQ(kept.last().value("clientMsgID").toString(), "120");

    // With c0 from above, these 29 chats fill the limit of thirty exactly.
    for (int i = 1; i < 30; ++i)
        cache.saveMessages(QStringLiteral("c%1").arg(i), msgs(i, i));
    // Saving a listed chat again moves it to the end.
    cache.saveMessages("c0", msgs(1, 2));
    // The order before this save is c1 to c29, then c0. Adding c30 makes 31, so c1 at the front is
    // dropped; c2 is then first, c0 stands at index 28 and c30 at 29.
    await(cache.saveMessages("c30", msgs(30, 30)));
    const QJsonObject file = readFile(backend->path());
    const QJsonArray chats = file.value("chats").toArray();
    ASSERT_EQ(chats.size(), 30);
    EXPECT_EQ(chats.first().toString(), "c2");
    EXPECT_EQ(chats.at(28).toString(), "c0");
    EXPECT_EQ(chats.last().toString(), "c30");
    EXPECT_FALSE(file.value("msgs").toObject().contains("c1"));
    // A save replaces a chat's messages and does not add to them: c0 had fifty and now has two.
    EXPECT_EQ(file.value("msgs").toObject().value("c0").toArray().size(), 2);
    EXPECT_TRUE(cache.loadMessages("c1").isEmpty());
}

TEST_F(LocalCacheTest, WritesRunInOrderEachWithItsOwnDocument)
{
    LocalCache cache(backend);
    cache.saveConversations({QJsonObject{{"conversationID", "first"}}});
    // Only the second save is awaited. If the two could change places, the file would end up with
    // "first".
    await(cache.saveConversations({QJsonObject{{"conversationID", "second"}}}));
    EXPECT_EQ(readFile(backend->path()).value("conversations").toArray().at(0).toObject().value("conversationID"),
              "second");
    EXPECT_FALSE(QFile::exists(backend->path() + ".tmp"));
    // A second cache over the same file reads what the first wrote.
    LocalCache again(std::make_shared<FileBackend>(dir.filePath("cache"), "u1"));
    // The second save replaced the whole list, so there is one conversation and not two.
    EXPECT_EQ(again.loadConversations().size(), 1);
}

TEST_F(LocalCacheTest, ClearDeletesTheFileEvenWithQueuedWrites)
{
    LocalCache cache(backend);
    await(cache.saveConversations({QJsonObject{{"conversationID", "a"}}}));
    ASSERT_TRUE(QFile::exists(backend->path()));
    // Queued, not yet written.
    cache.saveMessages("c", msgs(1, 3));
    cache.saveConversations({QJsonObject{{"conversationID", "b"}}});
    // Two saves are still queued here. One that ran after the deletion would create the file
    // again.
    await(cache.clear());
    EXPECT_FALSE(QFile::exists(backend->path()));
    // Clearing also ends writing through this cache object: later saves still complete, but they
    // leave no file behind.
    await(cache.saveConversations({QJsonObject{{"conversationID", "c"}}}));
    await(cache.saveMessages("c", msgs(1, 1)));
    EXPECT_FALSE(QFile::exists(backend->path()));
    EXPECT_TRUE(cache.loadConversations().isEmpty());
}

TEST_F(LocalCacheTest, OneUsersFileIsNotAnothers)
{
    LocalCache a(backend);
    await(a.saveConversations({QJsonObject{{"conversationID", "mine"}}}));
    LocalCache b(std::make_shared<FileBackend>(dir.filePath("cache"), "u2"));
    EXPECT_TRUE(b.loadConversations().isEmpty());
    // No file was ever written for u2, so clearing must also finish when there is nothing to
    // delete.
    await(b.clear());
    EXPECT_TRUE(QFile::exists(backend->path()));
}

// ---- notice book ----

TEST(NoticeBookTest, FiftyPerConversationAndRevokes)
{
    NoticeBook book;
    // The 51st notice pushes out the oldest, so m1 is no longer known and cannot be revoked.
    for (int i = 1; i <= 51; ++i)
        book.add("c", QStringLiteral("m%1").arg(i), QStringLiteral("body %1").arg(i));
    EXPECT_EQ(book.count("c"), 50);
    EXPECT_FALSE(book.revoke("m1"));
    // A revoke names only the message; the book finds its conversation. With m51 gone, the newest
    // notice left is m50, and 49 remain.
    const auto r = book.revoke("m51");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (NoticeBook::Revoked{"c", QStringLiteral("body 50"), 49}));
    EXPECT_FALSE(book.revoke("m51"));
    EXPECT_EQ(book.count("other"), 0);

    book.add("d", "only", "one");
    // When the last notice of a conversation goes, there is no body left to show, so the text is
    // absent and not an empty string.
    EXPECT_EQ(book.revoke("only"), (NoticeBook::Revoked{"d", std::nullopt, 0}));
    EXPECT_EQ(book.count("d"), 0);

    book.clear("c");
    EXPECT_EQ(book.count("c"), 0);
    // m2 was still held before the clear, so this shows that clearing a conversation also forgets
    // its message IDs.
    EXPECT_FALSE(book.revoke("m2"));
    book.add("e", "x", "y");
    book.clearAll();
    EXPECT_FALSE(book.revoke("x"));
}

// ---- typing board ----

TEST(TypingBoardTest, ExpiresFiveSecondsAfterTheLastShowAndStopsOnlyForItsUser)
{
    FakeTimers timers;
    TypingBoard board(timers.factory());
    int changes = 0;
    QObject::connect(&board, &TypingBoard::changed, &board, [&] { ++changes; });
    board.show("c", Typing{"u2", "Bo", "typing", true});
    board.show("c", Typing{"u2", "Bo", "record_voice", true});
    // The second show replaces the first and restarts the five seconds, so one timer is armed and
    // not two.
    EXPECT_EQ(timers.armed(), std::vector<int>{5000});
    // The entry belongs to u2, so a stop from u3 leaves both it and its timer alone.
    board.stop("c", QStringLiteral("u3"));
    ASSERT_TRUE(board.of("c"));
    EXPECT_EQ(board.of("c")->action, "record_voice");
    EXPECT_EQ(timers.fire(5000), 1);
    EXPECT_FALSE(board.of("c"));
    // Two shows and the expiry make three changes; the ignored stop adds none.
    EXPECT_EQ(changes, 3);

    board.show("d", Typing{"u2", "", "typing", false});
    board.stop("d", QStringLiteral("u2"));
    EXPECT_FALSE(board.of("d"));
    EXPECT_TRUE(timers.armed().empty());

    board.clear();
    // Showing and stopping d added two changes to the three before.
    EXPECT_EQ(changes, 5);  // clearing an empty board says nothing
    board.show("e", Typing{"u2", "", "typing", false});
    board.clear();
    // Showing e is the sixth change, and clearing a board that holds an entry is the seventh.
    EXPECT_EQ(changes, 7);
    EXPECT_TRUE(timers.armed().empty());
}

TEST(TypingBoardTest, LabelGetsTheNicknameOnlyInGroups)
{
    FakeTimers timers;
    TypingBoard board(timers.factory());
    board.setLabelFunction([](const QString& action, const std::optional<QString>& nick) {
        return action + "/" + nick.value_or("-");
    });
    // The last member decides: when it is true the label function gets the nickname, otherwise no
    // value, which this function prints as "-".
    EXPECT_EQ(board.label(Typing{"u", "Bo", "typing", true}), "typing/Bo");
    EXPECT_EQ(board.label(Typing{"u", "Bo", "typing", false}), "typing/-");
}

// ---- late re-sync ----

TEST(LateSyncTest, OnlyTheLastConnectArmsAtItsDelay)
{
    FakeTimers timers;
    int runs = 0;
    int delay = 10500;
    LateSync sync(
        [&]() -> QCoro::Task<> {
            ++runs;
            // A re-sync that fails must not let its error escape into the timer's caller.
            throw std::runtime_error("ignored");
            // This is never reached, but it makes the lambda a coroutine, so the exception above
            // is stored in the task and not thrown at the call.
            co_return;
        },
        [&] { return delay; }, timers.factory());
    sync.connected();
    // The delay is asked for on each connect, so the second one replaces the 10500 ms timer with
    // one of 12999 ms.
    delay = 12999;
    sync.connected();
    EXPECT_EQ(timers.armed(), std::vector<int>{12999});
    EXPECT_EQ(timers.fire(12999), 1);
    EXPECT_EQ(runs, 1);
    sync.connected();
    sync.cancel();
    EXPECT_FALSE(sync.pending());
    // Nothing is armed after the cancel, so no timer fires.
    EXPECT_EQ(timers.fire(12999), 0);
    // The delay is 10000 plus a random number below 3000: the highest pick, 2999, gives 12999, and
    // the lowest gives 10000.
    EXPECT_EQ(LateSync::defaultDelay([](int bound) { return bound - 1; }), 12999);
    EXPECT_EQ(LateSync::defaultDelay([](int) { return 0; }), 10000);
}

// ---- bounded steps ----

namespace {

// The flag is shared and passed by value, so the coroutine keeps it alive even when its caller has
// stopped waiting. It is set before the step fails or returns, and so marks the end of the wait in
// both cases.
QCoro::Task<int> after(int ms, int value, bool fail, std::shared_ptr<bool> ended = std::make_shared<bool>(false))
{
    QTimer timer;
    timer.setSingleShot(true);
    // The timer must be running before it is awaited, as awaiting an inactive one does not wait.
    timer.start(ms);
    co_await timer;
    *ended = true;
    if (fail)
        throw std::runtime_error("step failed");
    co_return value;
}

} // namespace

TEST(Bounded, GivesTheResultTheFailureOrATimeout)
{
    EXPECT_EQ(await(bounded(after(0, 7, false), 5000, QStringLiteral("quick"))), 7);
    EXPECT_THROW(await(bounded(after(0, 7, true), 5000, QStringLiteral("failing"))), std::runtime_error);
    // The slow step runs on after its time-out; the test waits for it to end.
    auto ended = std::make_shared<bool>(false);
    // The step needs 300 ms and is given 20, so the time-out comes first.
    EXPECT_THROW(await(bounded(after(300, 7, false, ended), 20, QStringLiteral("slow"))), TimeoutError);
    // qWaitFor keeps the event loop running, which the step's own timer needs in order to go off.
    EXPECT_TRUE(QTest::qWaitFor([&] { return *ended; }, 10000));
}
