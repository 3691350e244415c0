/*
 * Exercises the lock around a private chat space, the store of its chat groups, and the lists and
 * unread counts derived from membership. The fake servers keep calls pending, and a test answers
 * or fails them by index, so it can switch users or sign out while a call is still open.
 * Preferences live in a temporary directory, where tests seed cached JSON before a load and read
 * it back afterwards. Indexes start at 0 for each queue and run on through a test, so an added
 * request shifts the ones after it.
 */
#include "src/i18n/i18n.h"
#include "src/im/us/circle_store.h"
#include "src/im/us/us_lock.h"
#include "src/im/us/us_members.h"
#include "src/platform/preferences.h"
#include "tests/social_stores/fake_calls.h"
#include "src/util/app_error.h"
#include "tests/support/await.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesh;
using namespace kesh::im;
using kesh::api::CircleGroup;

namespace {

// Text that fails to parse, or that holds no object, becomes an empty object, so a typo in a
// test's JSON shows up as default values and not as a parse error.
QJsonValue json(const char* text) { return QJsonDocument::fromJson(text).object(); }

TEST(UsLockRules, StatePinFormAndFailureMapping)
{
    // An autoLock of 120 is not accepted and falls back to 60, while 0 and 300 (also written
    // 300.0) are kept. The text "0" is mistyped and gives 60 as well.
    EXPECT_EQ(UsLockState::fromJson(json(R"({"on":true,"autoLock":120})")).autoLock, 60);
    EXPECT_EQ(UsLockState::fromJson(json(R"({"on":true,"autoLock":300.0})")).autoLock, 300);
    EXPECT_EQ(UsLockState::fromJson(json(R"({"on":true,"autoLock":0})")).autoLock, 0);
    EXPECT_EQ(UsLockState::fromJson(json(R"({"on":true,"autoLock":"0"})")).autoLock, 60);
    // The hidden flag counts only together with a lock that is on.
    EXPECT_FALSE(UsLockState::fromJson(json(R"({"on":false,"hidden":true})")).hidden);
    EXPECT_TRUE(UsLockState::fromJson(json(R"({"on":true,"hidden":true,"updatedAt":7.9})")).hidden);
    // A text "true" does not turn the lock on, and the fraction of updatedAt is cut: 7.9 becomes
    // 7.
    EXPECT_EQ(UsLockState::fromJson(json(R"({"on":"true","updatedAt":7.9})")), (UsLockState{false, false, 60, 7}));
    EXPECT_EQ(UsLockState::fromJson(QJsonValue(3)), UsLockState{});
    const UsLockState s{true, true, 300, 9};
    EXPECT_EQ(UsLockState::fromJson(s.toJson()), s);

    for (const char* ok : {"1234", "123456"})
        EXPECT_TRUE(validUsPin(ok)) << ok;
    // Arabic-Indic digits are refused although Unicode counts them as decimal digits, so a check
    // built on QChar::isDigit would fail here. The leading space shows that this check does not
    // trim; a caller taking typed text has to do that first.
    for (const char* bad : {"123", "1234567", "12a4", "١٢٣٤", " 1234", ""})
        EXPECT_FALSE(validUsPin(QString::fromUtf8(bad))) << bad;

    // 403 means a wrong PIN, with the tries left cut to a whole number (2.5 gives 2) or absent
    // without a body. 429 means waiting, 60 when the wait is not a number. The 500 becomes an
    // error that carries the message.
    EXPECT_EQ(pinResultOf(403, json(R"({"left":2.5})"), "x"), PinResult::wrong(2));
    EXPECT_EQ(pinResultOf(403, QJsonValue(), "x"), PinResult::wrong());
    EXPECT_EQ(pinResultOf(429, json(R"({"wait":30})"), "x"), PinResult::waitFor(30));
    EXPECT_EQ(pinResultOf(429, json(R"({"wait":"30"})"), "x"), PinResult::waitFor(60));
    EXPECT_EQ(pinResultOf(500, json("{}"), "boom"), PinResult::error("boom"));
}

// Stands in for the lock's server. off(), set() and reset() share the queue "changes", so their
// indexes count together: a turnOff() after two setPin() calls is answered as number 2.
class FakeLockApi : public UsLockApi {
public:
    test::FakeCalls<QJsonValue> gets;
    test::FakeCalls<PinResult> verifies;
    test::FakeCalls<PinReply> changes;
    test::FakeCalls<QJsonValue> updates;
    // The PIN of each verifying or changing call, in call order and noted before any answer. For
    // reset() that is the second argument. An empty list proves that nothing was sent.
    QStringList pins;

    QCoro::Task<QJsonValue> get() override { return getOp(); }
    QCoro::Task<PinResult> verify(QString pin) override
    {
        pins << pin;
        return verifyOp();
    }
    QCoro::Task<PinReply> off(QString pin) override
    {
        pins << pin;
        return changeOp();
    }
    QCoro::Task<PinReply> set(QString pin, std::optional<QString>) override
    {
        pins << pin;
        return changeOp();
    }
    QCoro::Task<PinReply> reset(QString, QString pin) override
    {
        pins << pin;
        return changeOp();
    }
    QCoro::Task<QJsonValue> update(std::optional<bool>, std::optional<qint64>) override { return updateOp(); }

private:
    // Members are initialised in declaration order, so these must stay below the queues whose op()
    // they call.
    std::function<QCoro::Task<QJsonValue>()> getOp = gets.op();
    std::function<QCoro::Task<PinResult>()> verifyOp = verifies.op();
    std::function<QCoro::Task<PinReply>()> changeOp = changes.op();
    std::function<QCoro::Task<QJsonValue>()> updateOp = updates.op();
};

// The declaration order matters: the directory exists before the preferences file in it, and the
// preferences, the fake and the clock exist before the lock that uses them. Destruction runs the
// other way round.
class UsLockTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Preferences prefs{dir.filePath("prefs.json")};
    std::shared_ptr<FakeLockApi> api = std::make_shared<FakeLockApi>();
    // Milliseconds, while autoLock is in seconds: the tests add 60'000 to reach an autoLock of 60.
    qint64 now = 1'000'000;
    UsLock lock{api, prefs, [this] { return now; }};

    // Loads the user with a lock that is on, answered by the server.
    void loadOn(const QString& user, const char* state = R"({"on":true,"autoLock":60})")
    {
        lock.load(user);
        // Answers the newest get(), which relies on load() having sent its request before it
        // returns.
        api->gets.answer(api->gets.count() - 1, json(state));
    }
    // Needs a well-formed PIN. A malformed one sends no call, and count() - 1 would then point at
    // an older call or at none.
    void unlockWith(const QString& pin)
    {
        lock.unlock(pin);
        api->verifies.answer(api->verifies.count() - 1, PinResult::ok());
    }
};

TEST_F(UsLockTest, LoadShowsTheCacheThenTheServerAndStartsLocked)
{
    prefs.setString("usLock.amy", R"({"on":true,"hidden":true,"autoLock":0,"updatedAt":1})");
    lock.load("amy");
    EXPECT_TRUE(lock.locked());
    EXPECT_TRUE(lock.hidden());
    api->gets.answer(0, json(R"({"on":true,"autoLock":300})"));
    // The server's answer replaces the cached state as a whole. It names neither hidden nor
    // updatedAt, so these drop to false and 0 and do not keep their cached values, and the saved
    // copy follows.
    EXPECT_FALSE(lock.hidden());
    EXPECT_EQ(QJsonDocument::fromJson(prefs.getString("usLock.amy")->toUtf8()).object(),
              (UsLockState{true, false, 300, 0}).toJson());

    unlockWith("1234");
    EXPECT_FALSE(lock.locked());
    loadOn("amy"); // the same user again: stays open
    EXPECT_FALSE(lock.locked());
    loadOn("bob"); // another user starts locked
    EXPECT_TRUE(lock.locked());
    lock.load("carl"); // server down: the default state
    api->gets.fail(api->gets.count() - 1);
    EXPECT_EQ(lock.state.value(), UsLockState{});
}

TEST_F(UsLockTest, InvalidPinsNeverReachTheServer)
{
    loadOn("amy");
    for (const char* pin : {"123", "1234567", "abcd", "١٢٣٤"}) {
        // The wait ends although no fake call is answered, because the refusal is decided locally.
        const PinResult r = test::await(lock.unlock(QString::fromUtf8(pin)));
        EXPECT_EQ(r, PinResult::wrong()) << pin;
    }
    EXPECT_TRUE(api->pins.isEmpty());
}

TEST_F(UsLockTest, AutoLockAfterLeaving)
{
    loadOn("amy");
    unlockWith("1234");
    lock.entered(); // without leaving first: nothing
    EXPECT_FALSE(lock.locked());
    lock.left();
    // 59 s is still below the autoLock of 60, so returning finds the space open.
    now += 59'000;
    lock.entered();
    EXPECT_FALSE(lock.locked());
    lock.left();
    // Staying away for the full 60 s locks it: reaching the limit is enough.
    now += 60'000;
    lock.entered();
    EXPECT_TRUE(lock.locked());

    // With autoLock 0 there is no grace period: left() locks by itself, without waiting for
    // entered(), and so does background().
    loadOn("amy", R"({"on":true,"autoLock":0})");
    unlockWith("1234");
    lock.left();
    EXPECT_TRUE(lock.locked());
    unlockWith("1234");
    lock.background();
    EXPECT_TRUE(lock.locked());
}

// Each part starts a call, switches the user and only then answers. The late reply must not touch
// the lock, the state or the saved copy of whoever is loaded by then.
TEST_F(UsLockTest, APinAnswerAfterASwitchUnlocksNothing)
{
    loadOn("amy");
    lock.unlock("1234");
    loadOn("bob");
    api->verifies.answer(0, PinResult::ok()); // amy's answer
    EXPECT_TRUE(lock.locked());

    lock.setPin("5678", std::nullopt);
    loadOn("amy");
    api->changes.answer(0, {PinResult::ok(), json(R"({"on":true,"autoLock":0})")}); // bob's new PIN
    EXPECT_TRUE(lock.locked());
    EXPECT_EQ(lock.state.value().autoLock, 60);
    // Bob's late answer carried autoLock 0. A 0 here would mean it had been saved under amy's key.
    EXPECT_EQ(QJsonDocument::fromJson(prefs.getString("usLock.amy")->toUtf8()).object().value("autoLock"), 60);

    lock.setHidden(true);
    loadOn("bob");
    api->updates.answer(0, json(R"({"on":true,"hidden":true})"));
    EXPECT_FALSE(lock.hidden());
}

TEST_F(UsLockTest, PinChangesApplyOnlyOnSuccess)
{
    loadOn("amy", R"({"on":false})");
    lock.setPin("1234", std::nullopt);
    // A refused change brings no state, so the lock stays off as loaded.
    api->changes.answer(0, {PinResult::wrong(3), std::nullopt});
    EXPECT_FALSE(lock.state.value().on);
    lock.setPin("1234", std::nullopt);
    api->changes.answer(1, {PinResult::ok(), json(R"({"on":true})")});
    EXPECT_TRUE(lock.state.value().on);
    EXPECT_FALSE(lock.locked()); // who set the PIN is inside
    lock.turnOff("1234");
    api->changes.answer(2, {PinResult::ok(), json(R"({"on":false})")});
    EXPECT_FALSE(lock.state.value().on);
    // Turning the lock off clears the unlocked flag too, so it does not outlive the lock it
    // belonged to.
    EXPECT_FALSE(lock.unlocked.value());
}

TEST_F(UsLockTest, SignOutLocksTheSpace)
{
    loadOn("amy");
    unlockWith("1234");
    lock.signOut();
    EXPECT_TRUE(lock.locked());
    EXPECT_FALSE(lock.user());
    // Loading the same user again normally keeps an open space open. After a sign-out it must not,
    // so amy starts locked like a new user.
    loadOn("amy");
    EXPECT_TRUE(lock.locked());
}

// A member chat is private while the lock is on and the space is either locked or hidden. With the
// lock off, even the partner's chat is an ordinary one.
TEST_F(UsLockTest, PrivateChatsFollowTheLock)
{
    const UsMembers members({{"g", "G", {"sg_1"}}}, {"bob"});
    loadOn("amy", R"({"on":false})");
    EXPECT_FALSE(usPrivateChatID(lock, members, "si_amy_bob", QString("bob")));
    loadOn("amy");
    EXPECT_TRUE(usPrivateChatID(lock, members, "si_amy_bob", QString("bob")));
    EXPECT_TRUE(usPrivateChatID(lock, members, "sg_1", std::nullopt));
    EXPECT_FALSE(usPrivateChatID(lock, members, "sg_2", std::nullopt));
    unlockWith("1234");
    EXPECT_FALSE(usPrivateChatID(lock, members, "sg_1", std::nullopt)); // open and not hidden
    // The same user is loaded again, so the earlier unlock still holds and only the hidden flag
    // can make the chat private.
    loadOn("amy", R"({"on":true,"hidden":true})");
    EXPECT_TRUE(usPrivateChatID(lock, members, "sg_1", std::nullopt)); // hidden stays private when open
}

TEST_F(UsLockTest, SearchEntryOpensOnlyAHiddenSpace)
{
    loadOn("amy");
    // The PIN is well-formed once trimmed, yet nothing is sent: a space that is not hidden cannot
    // be entered through the search field.
    EXPECT_FALSE(test::await(usSearchEntry(&lock, " 1234 ")));
    EXPECT_TRUE(api->pins.isEmpty());
    loadOn("amy", R"({"on":true,"hidden":true})");
    // Too short to be a PIN, so it ends without a verify() call, and the next attempt is still
    // call 0.
    EXPECT_FALSE(test::await(usSearchEntry(&lock, "12")));
    auto entry = usSearchEntry(&lock, " 1234 ");
    api->verifies.answer(0, PinResult::ok());
    EXPECT_TRUE(test::await(std::move(entry)));
    EXPECT_EQ(api->pins, QStringList{"1234"});
    // The successful entry left the space open; it is locked again before the wrong PIN is tried.
    lock.lock();
    auto wrong = usSearchEntry(&lock, "9999");
    api->verifies.answer(1, PinResult::wrong(4));
    EXPECT_FALSE(test::await(std::move(wrong)));
}

// Answers are given as the server's JSON and read as the business client reads them.
QCoro::Task<QList<CircleGroup>> circleOf(QCoro::Task<QJsonValue> reply)
{
    // The task is taken by value so that it lives in the coroutine frame. The callers pass a
    // temporary, and a reference to it would dangle once this coroutine is suspended. A failed
    // call's exception passes through to the caller.
    co_return kesh::api::parseCircle(co_await std::move(reply));
}

// put(), moveIn() and moveOut() share the queue "writes" and so one run of indexes. What was asked
// for is recorded at the call, before any answer.
class FakeCircleApi : public CircleApi {
public:
    test::FakeCalls<QJsonValue> gets;
    test::FakeCalls<QJsonValue> writes;
    QList<QList<CircleGroup>> puts;
    QStringList moves;

    QCoro::Task<QList<CircleGroup>> get() override { return circleOf(getOp()); }
    QCoro::Task<QList<CircleGroup>> put(QList<CircleGroup> groups) override
    {
        puts << groups;
        return circleOf(writeOp());
    }
    QCoro::Task<QList<CircleGroup>> moveIn(QString chat, QString group, QString name) override
    {
        // A move in is noted as "chat>group:name" and a move out as "chat<"; "si_c_d>g1:" is a
        // move into g1 with an empty name.
        moves << chat + ">" + group + ":" + name;
        return circleOf(writeOp());
    }
    QCoro::Task<QList<CircleGroup>> moveOut(QString chat) override
    {
        moves << chat + "<";
        return circleOf(writeOp());
    }

private:
    std::function<QCoro::Task<QJsonValue>()> getOp = gets.op();
    std::function<QCoro::Task<QJsonValue>()> writeOp = writes.op();
};

class CircleTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Preferences prefs{dir.filePath("prefs.json")};
    std::shared_ptr<FakeCircleApi> api = std::make_shared<FakeCircleApi>();
    CircleStore circle{api, prefs};
    const char* serverCircle = R"({"groups":[{"id":"g1","name":"Us","chats":["si_a_b"]},{"id":"g2","name":"","chats":[]}]})";
    // Shares no group or chat with the server's circle, so a single lookup tells which of the two
    // is shown.
    const char* cachedCircle = R"({"groups":[{"id":"old","name":"Old","chats":["sg_x"]}]})";
};

TEST_F(CircleTest, LoadShowsCacheThenServer)
{
    prefs.setString("circle.amy", cachedCircle);
    circle.load("amy");
    EXPECT_EQ(circle.groupOf("sg_x"), "old");
    api->gets.answer(0, json(serverCircle));
    EXPECT_FALSE(circle.contains("sg_x"));
    EXPECT_EQ(circle.groupOf("si_a_b"), "g1");
    // Both sides are parsed before comparing, so key order and spacing in the saved text do not
    // matter.
    EXPECT_EQ(kesh::api::parseCircle(json(prefs.getString("circle.amy")->toUtf8().constData())),
              kesh::api::parseCircle(json(serverCircle)));
}

// A put replaces the server's whole circle, so building one from a stale cache would wipe out
// groups. A write therefore fetches the server's copy first when only the cache is known, and
// fails if it can't.
TEST_F(CircleTest, WholeCircleWritesWaitForTheServersCopy)
{
    prefs.setString("circle.amy", cachedCircle);
    circle.load("amy");
    api->gets.fail(0); // only the cache is shown
    auto add = circle.addGroup("New");
    api->gets.fail(1);
    EXPECT_THROW(test::await(std::move(add)), std::exception);
    EXPECT_TRUE(api->puts.isEmpty()); // nothing written over the server's circle

    // An unknown id changes nothing, but the put shows what the write was built from: the server's
    // g1 and g2, without the cached "old".
    auto rename = circle.rename("nobody", "X");
    api->gets.answer(2, json(serverCircle));
    ASSERT_EQ(api->puts.size(), 1);
    EXPECT_EQ(api->puts[0], kesh::api::parseCircle(json(serverCircle))); // unchanged, from the server's copy
    api->writes.answer(0, json(serverCircle));
    test::await(std::move(rename));

    auto del = circle.deleteGroup("g2"); // the server's copy is known now: no second load
    EXPECT_EQ(api->gets.count(), 3u);
    ASSERT_EQ(api->puts.size(), 2);
    // Of g1 and g2 only g1 is sent; the deletion consists of leaving g2 out.
    EXPECT_EQ(api->puts[1].size(), 1);
    api->writes.answer(1, json(R"({"groups":[{"id":"g1","name":"Us","chats":["si_a_b"]}]})"));
    test::await(std::move(del));
    EXPECT_EQ(circle.groups.value().size(), 1);
}

TEST_F(CircleTest, AnswersForAFormerUserAreDroppedAndSignOutClears)
{
    circle.load("amy");
    api->gets.answer(0, json(serverCircle));
    // With no group named, the chat goes to g1, the first of the two.
    circle.moveIn("si_c_d");
    EXPECT_EQ(api->moves.last(), "si_c_d>g1:");
    circle.load("bob");
    api->gets.answer(1, json(R"({"groups":[]})"));
    api->writes.answer(0, json(serverCircle)); // amy's answer
    EXPECT_TRUE(circle.groups.value().isEmpty());
    // Bob's saved circle is still his own answer: amy's late reply reached neither the screen
    // state nor the cache.
    EXPECT_EQ(prefs.getString("circle.bob"), R"({"groups":[]})");

    circle.moveIn("si_e_f"); // an empty circle asks for "main"
    EXPECT_EQ(api->moves.last(), "si_e_f>main:");
    api->writes.answer(1, json(R"({"groups":[{"id":"main","chats":["si_e_f"]}]})"));
    EXPECT_TRUE(circle.contains("si_e_f"));

    circle.signOut();
    EXPECT_TRUE(circle.groups.value().isEmpty());
    EXPECT_TRUE(prefs.getString("circle.bob").has_value()); // the cache stays
    EXPECT_THROW(test::await(circle.addGroup("x")), std::exception);
}

// The message of the AppError the task ends with; empty when it ends otherwise.
QString refusal(QCoro::Task<QString> task)
{
    try {
        test::await(std::move(task));
    } catch (const AppError& e) {
        return e.message();
    } catch (...) {
    }
    // Reached on success and on other exceptions, so a match with a non-empty text proves that an
    // AppError was thrown.
    return {};
}

TEST_F(CircleTest, RefusedWritesSayWhyInTheUsersLanguage)
{
    // Signed out: nothing to write for.
    EXPECT_EQ(refusal(circle.addGroup("x")), t("im.app.notLoggedIn"));

    // The account changed while the server's copy was loading.
    circle.load("amy");
    api->gets.fail(0);
    // The failed load left no server copy, so addGroup() fetches one as call 1. Bob's load then
    // becomes call 2.
    auto add = circle.addGroup("x");
    circle.load("bob");
    api->gets.answer(1, json(serverCircle));
    api->gets.answer(2, json(serverCircle)); // amy's late copy
    EXPECT_EQ(refusal(std::move(add)), t("common.userChangedNotSaved"));
    EXPECT_TRUE(api->puts.isEmpty());
    // The comparisons above would also hold if t() gave back its key for a missing text, so this
    // rules that out.
    for (const char* key : {"im.app.notLoggedIn", "common.userChangedNotSaved"})
        EXPECT_NE(t(QString::fromLatin1(key)), QString::fromLatin1(key)) << key; // the pack has the text
}

// A null user and an opt of 0 leave their fields untouched, as in a conversation that lacks them.
openim::ConversationInfo conv(const char* id, qint64 type, const char* user, qint64 unread, qint64 opt = 0)
{
    openim::ConversationInfo c;
    c.conversationID = QString::fromLatin1(id);
    c.conversationType = type;
    if (user)
        c.userID = QString::fromLatin1(user);
    c.unreadCount = unread;
    if (opt)
        c.recvMsgOpt = opt;
    return c;
}

TEST(UsMembersTest, MembershipListsAndCounts)
{
    const UsMembers members({{"g", "G", {"sg_group1", "si_me_amy"}}}, {"bob"});
    const QList<openim::ConversationInfo> list = {
        conv("sg_group1", 3, nullptr, 4),     // listed group
        conv("sg_group2", 3, "bob", 5),       // a group is a member only when listed
        conv("si_me_bob", 1, "bob", 2),       // the partner's chat, listed nowhere
        conv("si_me_amy", 1, "amy", 7, 2),    // listed but muted
        conv("si_me_carl", 1, "carl", 10),
    };
    EXPECT_TRUE(members.has(list[0]));
    // The userID "bob" does not make a group the partner's chat; hasChat() below refuses it from
    // the ID alone, without a type.
    EXPECT_FALSE(members.has(list[1]));
    EXPECT_TRUE(members.has(list[2]));
    EXPECT_TRUE(members.hasChat("si_me_bob", QString("bob")));
    EXPECT_FALSE(members.hasChat("sg_group2", QString("bob")));
    // Without the user's ID the partner's chat is not recognised, since no group lists it.
    EXPECT_FALSE(members.hasChat("si_me_bob", std::nullopt));
    EXPECT_TRUE(members.hasChat("sg_group1", std::nullopt));

    EXPECT_EQ(chatListChats(list, members, false).size(), 5);
    const auto shown = chatListChats(list, members, true);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].conversationID, "sg_group2");
    EXPECT_EQ(shown[1].conversationID, "si_me_carl");
    // 4 from the listed group plus 2 from bob; the 7 of the muted chat are left out.
    EXPECT_EQ(usUnread(list, members), 6);
    // 28 - 6 = 22 when the member chats are taken out. With a total of 3 the difference would be
    // -3, and the result stops at 0.
    EXPECT_EQ(chatsUnread(28, list, members, true), 22);
    EXPECT_EQ(chatsUnread(28, list, members, false), 28);
    EXPECT_EQ(chatsUnread(3, list, members, true), 0);
}

} // namespace
