/*
 * Checks ChannelBook, which keeps the ids of the account's channels, against a scripted IM side.
 * The book learns ids from the saved setting, the pages of joined groups, single lookups and group
 * change notices; a changed set is saved and raises the tick. A test fills the fields of FakeHost,
 * hands it over with setHost, and then awaits a method or runs the event loop for work begun by
 * start. Gates hold a coroutine at a chosen point, so the order of events does not depend on
 * timing.
 */
#include "src/im/channels/channel_book.h"
#include "tests/bots_channels/gate.h"
#include "tests/bots_channels/test_values.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorosignal.h>

using namespace kesh::channels;
using kesh::test::await;

namespace {

// The ex text alone makes a group a channel; an empty one stands for an ordinary group.
openim::GroupInfo group(const QString& id, bool channel)
{
    return openim::GroupInfo::fromJson(
        QJsonObject{{"groupID", id}, {"groupName", id}, {"ex", channel ? R"({"channel":true})" : ""}});
}

// An IM side under the test's control.
class FakeHost : public ChannelHost {
public:
    QList<openim::GroupInfo> joined;
    QHash<QString, openim::GroupInfo> known; // what getGroupsInfo answers
    QSet<QString> memberOf;
    QHash<QString, QString> settings;
    // Counts writes, which shows that an unchanged set is not saved again.
    int saves = 0;
    int pages = 0;
    // pages is raised on entry and pagesDone after the gate, so a difference between them means a
    // page is still held.
    int pagesDone = 0;
    int infoCalls = 0;
    int pauses = 0;
    bool failPages = false;
    kesh::test::Gate* readyGate = nullptr; // while set, untilReady waits for it
    kesh::test::Gate* pageGate = nullptr;  // while set, every page waits for it
    // Empty until the book subscribes; calling it afterwards plays a group change.
    std::function<void(const QString&)> groupChanged;

    static QCoro::Task<> wait(kesh::test::Gate* gate) { return kesh::test::passGate(gate); }

    QCoro::Task<> untilReady() override { return wait(readyGate); }
    QString myUserID() const override { return "me"; }
    QCoro::Task<QList<openim::GroupInfo>> joinedGroupListPage(qint64 offset, qint64 count) override
    {
        // Passes the gate, the list and the failure flag as they are now. Changing those fields
        // later does not affect a page that is already held.
        return page(this, offset, count, pageGate, joined, failPages);
    }
    static QCoro::Task<QList<openim::GroupInfo>> page(FakeHost* self, qint64 offset, qint64 count, kesh::test::Gate* gate,
                                                     QList<openim::GroupInfo> all, bool fail)
    {
        ++self->pages;
        co_await wait(gate);
        // Raised before the throw, so a failing page counts as done too.
        ++self->pagesDone;
        if (fail)
            throw std::runtime_error("sdk failure");
        // mid() gives a short or empty list near the end, which is how the book recognises the
        // last page.
        co_return all.mid(offset, count);
    }
    QCoro::Task<QList<openim::GroupInfo>> groupsInfo(QStringList ids) override
    {
        ++infoCalls;
        QList<openim::GroupInfo> out;
        for (const QString& id : ids) {
            // Unknown ids are left out instead of failing, like a group that does not show up yet.
            if (known.contains(id))
                out.append(known.value(id));
        }
        co_return out;
    }
    QCoro::Task<QList<openim::GroupMembersInfo>> groupMembersInfo(QString groupID, QStringList) override
    {
        QList<openim::GroupMembersInfo> out;
        // An empty list means "not a member"; the requested user ids play no part.
        if (memberOf.contains(groupID))
            out.append(openim::GroupMembersInfo::fromJson(QJsonObject{{"groupID", groupID}, {"userID", "me"}}));
        co_return out;
    }
    QCoro::Task<kesh::api::ChannelInfo> channelInfo(QString groupID) override
    {
        if (groupID == "broken")
            throw std::runtime_error("404");
        kesh::api::ChannelInfo info;
        info.convertedSeq = 7;
        co_return info;
    }
    QString loadSetting(const QString& key) const override { return settings.value(key); }
    void saveSetting(const QString& key, const QString& value) override
    {
        ++saves;
        settings.insert(key, value);
    }
    void listenGroupChanges(QObject*, std::function<void(const QString&)> fn) override { groupChanged = std::move(fn); }
    // Returns at once, so waiting loops take no real time, while the requested delay is still
    // checked and counted.
    QCoro::Task<> pause(int ms) override
    {
        EXPECT_EQ(ms, 400);
        ++pauses;
        co_return;
    }
};

QList<openim::GroupInfo> groups(int count, int channelsEvery)
{
    QList<openim::GroupInfo> out;
    // Marks g0 and then each further channelsEvery-th group as a channel; 0 marks none and also
    // avoids dividing by zero.
    for (int i = 0; i < count; ++i)
        out.append(group(QStringLiteral("g%1").arg(i), channelsEvery > 0 && i % channelsEvery == 0));
    return out;
}

TEST(ChannelBook, SavedSetKnownBeforeTheImSideIsReady)
{
    auto host = std::make_shared<FakeHost>();
    // The bare number is skipped and not turned into the id "5", and the ids around it still load.
    host->settings.insert("channelIDs", R"(["c1",5,"c2"])");
    kesh::test::Gate ready;
    host->readyGate = &ready;
    ChannelBook book;
    book.setHost(host);
    // The checks that follow run without the event loop, so start must read the saved set before
    // it awaits untilReady. That way channels are recognised while the IM side is still starting.
    book.start();
    EXPECT_TRUE(book.isChannel(QStringLiteral("c1")));
    EXPECT_TRUE(book.isChannel(QStringLiteral("c2")));
    EXPECT_FALSE(book.isChannel(QStringLiteral("5")));
    EXPECT_FALSE(book.isChannel(std::nullopt));
    EXPECT_EQ(host->pages, 0);
    // Two ids were loaded, but the tick goes up once per change of the set, not once per id.
    EXPECT_EQ(book.tick().value(), 1);

    // Once ready, the refresh drops what the account has not joined.
    host->joined = {group("c1", true), group("g1", false)};
    // joined has to be filled before this, because a page copies the list when it is requested.
    ready.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !book.isChannel(QStringLiteral("c2")); }, 5000));
    EXPECT_EQ(book.channels(), QStringList{"c1"});
    EXPECT_EQ(host->settings.value("channelIDs"), R"(["c1"])");
}

TEST(ChannelBook, PagesOf200)
{
    // A full page means that more may follow: 199 groups end on the first short page, 200 need a
    // second, empty one, and 401 take 200 + 200 + 1.
    for (const auto& [count, expectedPages] : {std::pair{199, 1}, std::pair{200, 2}, std::pair{401, 3}}) {
        auto host = std::make_shared<FakeHost>();
        host->joined = groups(count, 50);
        ChannelBook book;
        book.setHost(host);
        await(book.refresh());
        EXPECT_EQ(host->pages, expectedPages) << count;
        // Rounds up: 199 groups give 248 / 50 = 4 channels (g0, g50, g100, g150), and 401 give 450
        // / 50 = 9.
        EXPECT_EQ(book.channels().size(), (count + 49) / 50) << count;
        // Looks for the last channel, which for 401 groups is 400 - 0 = g400, alone on the third
        // page. A lost last page would show here.
        EXPECT_TRUE(book.isChannel(QStringLiteral("g%1").arg(count - 1 - (count - 1) % 50))) << count;
    }
}

TEST(ChannelBook, LeftChannelRemovedWithOneTick)
{
    auto host = std::make_shared<FakeHost>();
    host->joined = {group("c1", true), group("c2", true), group("g1", false)};
    ChannelBook book;
    book.setHost(host);
    await(book.refresh());
    EXPECT_EQ(book.channels(), (QStringList{"c1", "c2"}));
    // Only the differences from here on matter, not how often the first refresh raised the tick.
    const int tick = book.tick().value();
    const int saves = host->saves;

    // Recording what is known changes nothing.
    book.note(group("c1", true));
    book.note(group("g1", false));
    EXPECT_EQ(book.tick().value(), tick);
    EXPECT_EQ(host->saves, saves);

    host->joined = {group("c1", true), group("g1", false)};
    await(book.refresh());
    EXPECT_EQ(book.channels(), QStringList{"c1"});
    // A removal found by a refresh costs one tick and one save, so listeners do not see a
    // half-updated set.
    EXPECT_EQ(book.tick().value(), tick + 1);
    EXPECT_EQ(host->saves, saves + 1);

    // A failing refresh keeps what it has.
    host->failPages = true;
    // The exception from the page stays inside refresh, otherwise this await would throw. Ids are
    // replaced only after a complete read, so a failure does not empty the book.
    await(book.refresh());
    EXPECT_EQ(book.channels(), QStringList{"c1"});
}

TEST(ChannelBook, EnsureLooksUpOncePerRun)
{
    auto host = std::make_shared<FakeHost>();
    host->known.insert("g1", group("g1", false));
    host->known.insert("c9", group("c9", true));
    ChannelBook book;
    book.setHost(host);
    await(book.ensure("g1"));
    // No second lookup although g1 is no channel: ensure remembers that it asked, not just the
    // channels it found.
    await(book.ensure("g1"));
    EXPECT_EQ(host->infoCalls, 1);
    EXPECT_FALSE(book.isChannel(QStringLiteral("g1")));
    await(book.ensure(""));
    EXPECT_EQ(host->infoCalls, 1);

    await(book.ensure("c9"));
    EXPECT_TRUE(book.isChannel(QStringLiteral("c9")));
    await(book.ensure("c9"));
    // One lookup for g1 and one for c9; the empty id and the repeats cost none.
    EXPECT_EQ(host->infoCalls, 2);

    // Group changes still update a group ensure has seen.
    host->known.insert("g1", group("g1", true));
    book.start();
    // start subscribes to group changes. Calling an empty std::function would throw, so this check
    // comes first.
    ASSERT_TRUE(host->groupChanged);
    host->groupChanged("g1");
    // The notice starts another lookup in spite of ensure's memory, which is how a group that
    // turned into a channel is picked up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.isChannel(QStringLiteral("g1")); }, 5000));
    EXPECT_TRUE(await(book.check("g1")));
    EXPECT_FALSE(await(book.check("")));
}

TEST(ChannelBook, WaitJoined)
{
    auto host = std::make_shared<FakeHost>();
    ChannelBook book;
    book.setHost(host);
    await(book.waitJoined("c5"));
    // Twelve pauses of 400 ms make 4.8 s in real use. After that waitJoined gives up without an
    // error and records nothing.
    EXPECT_EQ(host->pauses, 12);
    EXPECT_FALSE(book.isChannel(QStringLiteral("c5")));
    EXPECT_EQ(host->saves, 0);

    host->pauses = 0;
    host->known.insert("c5", group("c5", true));
    await(book.waitJoined("c5"));
    EXPECT_EQ(host->pauses, 12); // the group shows, the membership does not
    host->memberOf.insert("c5");
    host->pauses = 0;
    await(book.waitJoined("c5"));
    // Group and membership are both there at the first try, so it does not pause at all.
    EXPECT_EQ(host->pauses, 0);
    EXPECT_TRUE(book.isChannel(QStringLiteral("c5")));
}

TEST(ChannelBook, LoadCachesSettings)
{
    auto host = std::make_shared<FakeHost>();
    ChannelBook book;
    book.setHost(host);
    // infoOf only reads what load has stored and does not fetch by itself.
    EXPECT_FALSE(book.infoOf("c1"));
    EXPECT_EQ(await(book.load("c1")).convertedSeq, 7);
    ASSERT_TRUE(book.infoOf("c1"));
    EXPECT_EQ(book.infoOf("c1")->convertedSeq, 7);
    // Unlike refresh, load passes the failure on to its caller. Nothing is stored for the id, so
    // infoOf stays empty.
    EXPECT_THROW(await(book.load("broken")), std::runtime_error);
    EXPECT_FALSE(book.infoOf("broken"));
}

TEST(ChannelBook, OlderRefreshStopsAfterASwitch)
{
    // The first account's refresh is held on its page while the second signs in.
    auto first = std::make_shared<FakeHost>();
    first->joined = {group("old", true)};
    kesh::test::Gate held;
    first->pageGate = &held;
    ChannelBook book;
    book.setHost(first);
    book.start();
    // start has already reached the page request without the event loop, so the refresh is now
    // held with the list containing old.
    EXPECT_EQ(first->pages, 1);

    auto second = std::make_shared<FakeHost>();
    second->joined = {group("new", true)};
    // From here on results for the first host are outdated, and the book must ignore them even
    // though their coroutine is still alive.
    book.setHost(second);
    book.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return book.isChannel(QStringLiteral("new")); }, 5000));

    // The older refresh ends last and records nothing.
    held.release();
    // Proves that the held page really went on. Without this wait the checks below would also pass
    // if the old refresh had never resumed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->pagesDone == 1; }, 5000));
    EXPECT_EQ(book.channels(), QStringList{"new"});
    EXPECT_FALSE(book.isChannel(QStringLiteral("old")));
}

} // namespace
