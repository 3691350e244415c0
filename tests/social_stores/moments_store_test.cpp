/*
 * Drives the moments store through a fake API and hand-set user, notice and friend sources. Reads
 * of badge, inbox, settings and tags stay open until a test answers or fails them by index, while
 * saves finish at once and are recorded. startAs() sets the user and starts the store, which
 * begins its first loads, so call 0 of a kind is the one made at sign-in. The tests then fail
 * loads, change users or deliver replies late, and check what the store shows and what it sent.
 */
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/platform/preferences.h"
#include "src/util/app_error.h"
#include "src/util/json_values.h"
#include "tests/social_stores/fake_calls.h"
#include "tests/support/await.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesh;
using namespace kesh::im;
using namespace kesh::api;

namespace {

// Text that is broken or holds no object gives an empty object, so a typing error here shows up as
// default values and not as a parse failure.
QJsonValue storeJson(const char* text) { return QJsonDocument::fromJson(text).object(); }
QJsonArray array(const char* text) { return QJsonDocument::fromJson(text).array(); }

// Answers are given as the server's JSON and read as the business client reads them.
QCoro::Task<MomentBadge> badgeOf(QCoro::Task<QJsonValue> reply)
{
    // The reply task is a parameter and so lives in this coroutine's frame while it waits. If the
    // call fails, the exception leaves through the co_await and reaches the store like a real API
    // error.
    co_return MomentBadge::fromJson((co_await std::move(reply)).toObject());
}
QCoro::Task<MomentSettings> settingsOf(QCoro::Task<QJsonValue> reply)
{
    co_return MomentSettings::fromJson((co_await std::move(reply)).toObject());
}
template <typename T>
QCoro::Task<QList<T>> listOf(QCoro::Task<QJsonArray> reply)
{
    co_return json::listOf<T>(co_await std::move(reply));
}

class FakeMomentsApi : public MomentsApi {
public:
    test::FakeCalls<QJsonValue> badges;
    test::FakeCalls<QJsonArray> inboxes;
    test::FakeCalls<QJsonValue> settingsCalls;
    test::FakeCalls<QJsonArray> tagCalls;
    QList<MomentSettings> savedSettings;
    QList<QList<MomentTag>> savedTags;
    int reads = 0;

    QCoro::Task<MomentBadge> badge() override { return badgeOf(badgeOp()); }
    QCoro::Task<QList<MomentNote>> inbox(int) override { return listOf<MomentNote>(inboxOp()); }
    QCoro::Task<QJsonValue> readInbox() override
    {
        ++reads;
        co_return QJsonValue();
    }
    QCoro::Task<MomentSettings> settings() override { return settingsOf(settingsOp()); }
    QCoro::Task<MomentSettings> saveSettings(MomentSettings s) override
    {
        // Handing the argument back plays a server that accepts the settings unchanged. The list
        // shows what was really sent, which the tests use to prove that nothing was.
        savedSettings << s;
        co_return s;
    }
    QCoro::Task<QList<MomentTag>> tags() override { return listOf<MomentTag>(tagOp()); }
    QCoro::Task<QList<MomentTag>> saveTags(QList<MomentTag> tags) override
    {
        savedTags << tags;
        co_return tags;
    }

private:
    // These are initialised from the call lists above, so they must stay declared after them.
    std::function<QCoro::Task<QJsonValue>()> badgeOp = badges.op();
    std::function<QCoro::Task<QJsonArray>()> inboxOp = inboxes.op();
    std::function<QCoro::Task<QJsonValue>()> settingsOp = settingsCalls.op();
    std::function<QCoro::Task<QJsonArray>()> tagOp = tagCalls.op();
};

QCoro::Task<QList<openim::FriendInfo>> friendPage(int* calls, int total, int offset, int count)
{
    ++*calls;
    QList<openim::FriendInfo> out;
    // Gives the part of f0, f1 and so on that the page covers, and an empty page once the offset
    // reaches the total.
    for (int i = offset; i < std::min(total, offset + count); ++i) {
        openim::FriendInfo f;
        f.userID = QStringLiteral("f%1").arg(i);
        if (i == 0)
            f.nickname = "Nick";
        // f1 has a remark that is set but empty, f0 has none at all, and from f2 on there is
        // neither nickname nor remark. This lets the name lookup be tried on each fallback.
        if (i == 1) {
            f.nickname = "Nick1";
            f.remark = "";
        }
        out.append(f);
    }
    co_return out;
}

QCoro::Task<QList<openim::PublicUserInfo>> usersInfo(QStringList* asked, QStringList ids)
{
    *asked += ids;
    // The ids were noted before this point, so a test can see who was looked up and who was not.
    QList<openim::PublicUserInfo> out;
    for (const QString& id : ids) {
        openim::PublicUserInfo u;
        u.userID = id;
        u.nickname = "P" + id;
        out.append(u);
    }
    co_return out;
}

class MomentsStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Preferences prefs{dir.filePath("prefs.json")};
    std::shared_ptr<FakeMomentsApi> api = std::make_shared<FakeMomentsApi>();
    Observable<QString> userID;
    // Ready from the start, so signing in is enough to set off the loads.
    Observable<bool> ready{true};
    Observable<int> contacts;
    Broadcast<QString> notices;
    int friendCalls = 0;
    int friendTotal = 2;
    QStringList asked;
    // Declared last so that it is destroyed first, while the observables and preferences it was
    // given still exist.
    Moments store;

    // The store's waiting steps hold the api: open calls end before the fixture does.
    void TearDown() override
    {
        api->badges.failOpen();
        api->inboxes.failOpen();
        api->settingsCalls.failOpen();
        api->tagCalls.failOpen();
    }

    void startAs(const QString& user)
    {
        // Set before the store starts, so the first user is already there and does not arrive as a
        // change.
        userID.set(user);
        MomentsSeams s;
        // An empty id stands for signed out and is passed on as no user.
        s.userID = [this]() -> std::optional<QString> {
            if (userID.value().isEmpty())
                return std::nullopt;
            return userID.value();
        };
        s.userChanged = &userID;
        s.ready = [this] { return ready.value(); };
        s.readyChanged = &ready;
        s.contactsTick = &contacts;
        s.momentsNotices = &notices;
        s.friendPage = [this](int offset, int count) { return friendPage(&friendCalls, friendTotal, offset, count); };
        s.usersInfo = [this](QStringList ids) { return usersInfo(&asked, ids); };
        s.api = api;
        s.prefs = &prefs;
        store.start(s);
    }
};

TEST_F(MomentsStoreTest, SavingTagsAfterAFailedLoadSendsNothing)
{
    startAs("amy");
    api->tagCalls.fail(0); // the load at sign-in
    // No server copy of the tags is known, so the save first loads them again as call 1. When that
    // fails too, the save fails with it.
    auto save = store.saveTags({{"t1", "Only", {"x"}}});
    api->tagCalls.fail(1);
    EXPECT_THROW(test::await(std::move(save)), std::exception);
    EXPECT_TRUE(api->savedTags.isEmpty());

    // The server has tags the empty local copy did not know: nothing is sent,
    // the server's tags are shown for the user to edit again.
    auto stale = store.saveTags({{"t1", "Only", {"x"}}});
    api->tagCalls.answer(2, array(R"([{"id":"t9","name":"Kept","members":[]}])"));
    // The plain try block lets the error's text be checked. ADD_FAILURE is needed because a save
    // that went through would otherwise pass unnoticed.
    try {
        test::await(std::move(stale));
        ADD_FAILURE() << "a stale copy was saved";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), t("moments.staleTags"));
        EXPECT_NE(e.message(), "moments.staleTags"); // the pack has the text
    }
    EXPECT_TRUE(api->savedTags.isEmpty());
    // The refused save still left its mark: the server's tag t9 is now the local copy.
    ASSERT_EQ(store.tags.value().size(), 1);

    // This edit starts from the server's copy, so the save goes out without a further load. One
    // that waited for another load would find no answer here.
    QList<MomentTag> next = store.tags.value();
    next.append({"t2", "New", {}});
    test::await(store.saveTags(next));
    ASSERT_EQ(api->savedTags.size(), 1);
    EXPECT_EQ(store.tags.value().size(), 2);
}

TEST_F(MomentsStoreTest, SettingsSaveWaitsForTheServersCopyAndIgnoresFormerUsers)
{
    startAs("amy");
    api->settingsCalls.answer(0, storeJson(R"({"hideFrom":["x"],"range":"3d"})"));
    // Changing a copy of the loaded settings keeps hideFrom, which is checked in what was sent.
    MomentSettings s = store.settings.value();
    s.range = "1m";
    test::await(store.saveSettings(s)); // the server's copy is known: sent at once
    ASSERT_EQ(api->savedSettings.size(), 1);
    EXPECT_EQ(api->savedSettings[0].hideFrom, QStringList{"x"});
    EXPECT_EQ(store.settings.value().range, "1m");

    // Changing the user drops amy's settings at once and starts bob's own loads, the settings one
    // being call 1.
    userID.set("bob");
    EXPECT_EQ(store.settings.value(), MomentSettings{});
    api->tagCalls.answer(0, array(R"([{"id":"a","name":"Amy's"}])")); // amy's late tags
    EXPECT_TRUE(store.tags.value().isEmpty());
    // Call 1 is still open, so bob's settings are unknown and the save makes its own load, call 2.
    // It fails, and the count of saved settings stays at one.
    auto save = store.saveSettings({});
    api->settingsCalls.fail(2);
    EXPECT_THROW(test::await(std::move(save)), std::exception);
    EXPECT_EQ(api->savedSettings.size(), 1);
}

TEST_F(MomentsStoreTest, BadgeDotAndSeen)
{
    prefs.setInt("moments.seen.amy", 1000);
    startAs("amy");
    // The post is from 2 seconds after the epoch, 2000 ms, later than the stored 1000, and by
    // someone else, so the dot shows. With unread notes the store also asks for the inbox to find
    // who acted last.
    api->badges.answer(0, storeJson(R"({"unread":2,"latest":{"author":"bob","at":"1970-01-01T00:00:02Z"}})"));
    EXPECT_EQ(store.unread.value(), 2);
    EXPECT_TRUE(store.newPostDot.value());
    api->inboxes.answer(0, array(R"([{"id":"n","actor":"carl","kind":"like"}])"));
    EXPECT_EQ(store.latestActor.value(), "carl");
    EXPECT_EQ(asked, QStringList{"carl"});

    // Without a time, everything up to the latest known post counts as seen, so 2000 is stored.
    test::await(store.markSeen(std::nullopt));
    EXPECT_FALSE(store.newPostDot.value());
    EXPECT_EQ(prefs.getInt("moments.seen.amy"), 2000);
    test::await(store.markSeen(QDateTime::fromMSecsSinceEpoch(10)));
    EXPECT_EQ(prefs.getInt("moments.seen.amy"), 2000); // never moves back

    notices.publish("like"); // any notice refreshes the badge
    api->badges.answer(1, storeJson(R"({"unread":0,"latest":{"author":"amy","at":"2030-01-01T00:00:00Z"}})"));
    EXPECT_FALSE(store.newPostDot.value()); // the user's own post
    EXPECT_FALSE(store.latestActor.value());
    // Nothing is unread now, so no second inbox call was made and the last actor was cleared.
    EXPECT_EQ(api->inboxes.count(), 1u);

    // This badge call is made for amy and answered after she signed out, so its 5 unread must not
    // appear.
    store.refreshBadge();
    userID.set(""); // signed out: everything cleared
    api->badges.answer(2, storeJson(R"({"unread":5})"));
    EXPECT_EQ(store.unread.value(), 0);
}

TEST_F(MomentsStoreTest, FriendsPeopleAndNames)
{
    // Must be set before startAs(), which already reads the friend list.
    friendTotal = 500;
    startAs("amy");
    EXPECT_EQ(friendCalls, 2); // exactly 500: a second, empty page
    EXPECT_TRUE(store.isFriend("f499"));
    // The names fall back in steps: nickname, also past an empty remark, then the bare id for a
    // friend without either. An unknown person gets a general word, not the id.
    EXPECT_EQ(store.nameOf("f0"), "Nick");
    EXPECT_EQ(store.nameOf("f1"), "Nick1");
    EXPECT_EQ(store.nameOf("f2"), "f2");
    EXPECT_EQ(store.nameOf(""), "");
    EXPECT_EQ(store.nameOf("stranger"), t("app.im.moments.user"));

    const qint64 tick = store.peopleTick.value();
    // An empty id, the user and a known friend need no lookup, so nothing is asked and the tick,
    // which tells views to redraw names, stays put.
    store.ensurePeople({"", "amy", "f3"});
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(store.peopleTick.value(), tick);
    store.ensurePeople({"z1", "z2"});
    // z1 was looked up just before, so it is not asked for again.
    store.ensurePeople({"z1"});
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(store.nameOf("z1"), "Pz1");

    MomentPost post;
    post.id = "p1";
    post.author = "sq";
    post.authorName = "Square Name";
    // The author's name comes along with the post and serves people who are neither friends nor
    // looked up.
    store.remember({post});
    EXPECT_EQ(store.nameOf("sq"), "Square Name");
    std::optional<QString> deleted;
    store.postChanges.listen(&store, [&](const auto& change) { deleted = change.first; });
    // A change without a post means deletion: listeners get the id with no post, and the cached
    // copy goes.
    store.changed("p1", std::nullopt);
    EXPECT_EQ(deleted, "p1");
    EXPECT_FALSE(store.cached("p1"));
}

} // namespace
