// Channels across the whole stack: the channel book over alice's core and the
// business API of the development server.
#include "server/im/im_module.h"
#include "src/api/channels/channels_client.h"
#include "src/api/groups/groups_client.h"
#include "src/api/users/users_client.h"
#include "src/api/biz_exception.h"
#include "src/im/channels/channel_book.h"
#include "src/im/channels/forward_origin.h"
#include "src/im/channels/post_display.h"
#include "tests/bots_channels/gate.h"
#include "tests/fullstack/fullstack_fixture.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace kesh::test {
namespace {

using namespace kesh::channels;

// The real host over alice's core, counting group pages; untilReady waits for
// the gate when one is set.
class CountingHost : public ClientChannelHost {
public:
    using ClientChannelHost::ClientChannelHost;
    int pages = 0;
    // Raised once a page is in hand but before the hold at pageGate, so a test can wait for a
    // refresh that already carries its data.
    int pagesFetched = 0;
    Gate* gate = nullptr;
    Gate* pageGate = nullptr; // while set, a fetched page is held until it fires
    QCoro::Task<QList<openim::GroupInfo>> joinedGroupListPage(qint64 offset, qint64 count) override
    {
        ++pages;
        return heldPage(this, offset, count);
    }
    // Works on a raw pointer, so a test that holds a page must keep its host alive until the gate
    // has opened and the coroutine has ended.
    static QCoro::Task<QList<openim::GroupInfo>> heldPage(CountingHost* self, qint64 offset, qint64 count)
    {
        // The qualified call reaches the base version directly; a virtual call would come back to
        // the override above and never end.
        QList<openim::GroupInfo> page = co_await self->ClientChannelHost::joinedGroupListPage(offset, count);
        ++self->pagesFetched;
        // The gate is looked at after the fetch, so a held page keeps the group list as it was
        // then, even if groups change meanwhile.
        if (self->pageGate)
            co_await passGate(self->pageGate);
        co_return page;
    }
    QCoro::Task<> untilReady() override { return waitGate(gate); }
    static QCoro::Task<> waitGate(Gate* gate) { return passGate(gate); }
};

class ChannelsFullStack : public FullStackTest {
protected:
    std::unique_ptr<api::BizApi> bizFor(const QString& user)
    {
        // The token is copied into the lambda, so clients for alice, bob and carol can be used
        // side by side in one test.
        const QString token = tokens_[user];
        return std::make_unique<api::BizApi>([token] { return token; }, api::BizApi::TokenSource{});
    }

    // The host gets a raw pointer to the client, so the caller has to keep the client alive as
    // long as the host is in use. Saved values go to the fixture's settings_, which hosts made in
    // the same test share.
    std::shared_ptr<CountingHost> hostFor(api::BizApi* biz)
    {
        ClientChannelHost::Parts parts;
        parts.groups = &im().groupManager();
        parts.biz = biz;
        parts.me = [] { return QStringLiteral("alice"); };
        parts.load = [this](const QString& key) { return settings_.value(key); };
        parts.save = [this](const QString& key, const QString& value) { settings_.insert(key, value); };
        return std::make_shared<CountingHost>(parts);
    }

    // Groups of alice made on the server side, before she signs in.
    void makeGroups(int count, const QString& prefix, bool channel)
    {
        // The rows go straight into the server's tables, without passing through the group API.
        devserver::ImStore& store = devserver::ImModule::of(server_.server())->store();
        for (int i = 0; i < count; ++i) {
            // Numbering starts at 0 on every call, so two calls in one test need different
            // prefixes to keep the ids apart.
            const QString id = prefix + QString::number(i);
            store.run("INSERT INTO im_groups (group_id, group_name, owner_id, creator_id, ex, create_time)"
                      " VALUES (?, ?, ?, ?, ?, ?)",
                      {id, id, bob, bob, channel ? R"({"channel":true})" : "", i + 1});
            store.run("INSERT INTO im_group_members (group_id, user_id, role_level, join_time) VALUES (?, ?, 20, ?)",
                      {id, alice, i + 1});
        }
    }

    QHash<QString, QString> settings_;
};

TEST_F(ChannelsFullStack, SavedSetIsKnownBeforeTheImSideIsReady)
{
    // Stands for the set saved by an earlier session. The server never has a group "saved1", so
    // the first real refresh has to drop it.
    settings_.insert("channelIDs", R"(["saved1"])");
    auto biz = bizFor(alice);
    auto host = hostFor(biz.get());
    Gate ready;
    host->gate = &ready;
    ChannelBook book;
    book.setHost(host);
    book.start();
    EXPECT_TRUE(book.isChannel(QStringLiteral("saved1")));
    // The saved set is available although the gate is still shut, and no group page has been asked
    // for yet.
    EXPECT_EQ(host->pages, 0);

    makeGroups(1, "chan", true);
    signInAlice();
    ready.release();
    ASSERT_TRUE(waitFor([&] { return book.isChannel(QStringLiteral("chan0")) && !book.isChannel(QStringLiteral("saved1")); }));
    // The refresh also writes the new set back, so the next start does not bring "saved1" up
    // again.
    EXPECT_EQ(settings_.value("channelIDs"), R"(["chan0"])");
}

TEST_F(ChannelsFullStack, RefreshPagesThroughJoinedGroups)
{
    // 199 groups come back as one page that is not full, which ends the refresh after a single
    // request. With 200 the page is full, and only a second request can tell that nothing follows.
    makeGroups(198, "g", false);
    makeGroups(1, "c", true); // 199 groups
    signInAlice();
    auto biz = bizFor(alice);
    auto host = hostFor(biz.get());
    ChannelBook book;
    book.setHost(host);
    await(book.refresh(), 30000);
    EXPECT_EQ(host->pages, 1);
    EXPECT_EQ(book.channels(), QStringList{"c0"});

    makeGroups(1, "more", false); // 200 groups
    await(im().groupManager().getGroupsInfo({"more0"}));
    // The new row has to reach alice's core first, or the refresh would still page through 199
    // groups. The limit of 300 lets one call show them all.
    ASSERT_TRUE(waitFor([&] { return await(im().groupManager().getJoinedGroupListPage(0, 300)).size() == 200; }));
    // Reset so that the expected 2 counts the second refresh alone.
    host->pages = 0;
    await(book.refresh(), 30000);
    EXPECT_EQ(host->pages, 2);
}

TEST_F(ChannelsFullStack, ChannelMadeThroughBizAppearsAndItsPostsCount)
{
    signInAlice();
    auto biz = bizFor(alice);
    auto host = hostFor(biz.get());
    ChannelBook book;
    book.setHost(host);

    const QString gid = await(biz->channels().createChannel("", "Daily news", "News of the day", true, "daily_news"));
    ASSERT_FALSE(gid.isEmpty());
    // The new group reaches alice's core separately from the answer to createChannel, so the book
    // has to wait for it before it is asked.
    await(book.waitJoined(gid), 15000);
    ASSERT_TRUE(book.isChannel(gid));
    // Kept to show further down that joining more channels raises the tick.
    const int tick = book.tick().value();
    const api::ChannelInfo info = await(book.load(gid));
    EXPECT_TRUE(info.isPublic);
    EXPECT_EQ(info.username, "daily_news");
    EXPECT_EQ(info.role, 100);

    // alice posts; bob finds the channel, subscribes, reacts, comments and views.
    const openim::Message post = await(messages().createTextMessage("first post"));
    const openim::Message sent = await(messages().sendMessage(post, openim::OfflinePushInfo(), {}, gid));
    // Every later call names the post by this number. A missing one becomes 0 and stops the test
    // at the next line.
    const qint64 seq = sent.seq.value_or(0);
    ASSERT_GT(seq, 0);
    EXPECT_TRUE(postLook(sent, info, true).asPost);

    auto bobBiz = bizFor(bob);
    // Lower-case "news of" finds the channel made with "News of the day", so the search ignores
    // case.
    const auto found = await(bobBiz->channels().publicChannels("news of", 0));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().id, gid);
    EXPECT_FALSE(found.first().subscribed);
    await(bobBiz->channels().subscribeChannel(gid));
    const QString thumb = QStringLiteral("\U0001F44D");
    const api::Reactions reacted = await(bobBiz->channels().reactChannelPost(gid, seq, thumb));
    EXPECT_EQ(reacted.mine, thumb);
    const api::ChannelComment comment = await(bobBiz->channels().addChannelComment(gid, seq, "nice", ""));
    EXPECT_EQ(comment.floor, 1);
    // Passing the id of bob's comment makes this an answer, and the quoted comment comes back as
    // the one entry of its chain.
    const api::ChannelComment answer = await(biz->channels().addChannelComment(gid, seq, "thanks", comment.id));
    ASSERT_EQ(answer.chain.size(), 1);
    EXPECT_EQ(answer.chain.first().text, "nice");
    await(bobBiz->channels().reportChannelView(gid, seq));
    await(bobBiz->channels().reportChannelView(gid, seq)); // one viewer counts once

    // Asked as alice: bob's two views count once, "nice" and "thanks" make two comments, and the
    // thumb is counted while mine stays empty because the reaction is bob's.
    const auto stats = await(biz->channels().channelStats(gid, {seq}));
    ASSERT_TRUE(stats.contains(seq));
    const api::ChannelStat stat = stats.value(seq);
    EXPECT_EQ(stat.views, 1);
    EXPECT_EQ(stat.comments, 2);
    EXPECT_EQ(stat.reactions.count(thumb), 1);
    EXPECT_EQ(stat.reactions.mine, "");
    EXPECT_EQ(stat.latest.size(), 2);
    const PostTail tail = postTail(info, stat);
    EXPECT_TRUE(tail.open);
    EXPECT_EQ(tail.count, 2);

    // A stranger may not read a private channel nor react; bad post numbers are refused.
    const QString privateId = await(biz->channels().createChannel("", "", "Private", false, ""));
    auto carolBiz = bizFor(carol);
    EXPECT_THROW(await(carolBiz->channels().channelInfo(privateId)), api::BizException);
    EXPECT_THROW(await(carolBiz->channels().reactChannelPost(gid, seq, thumb)), api::BizException);
    // One bad number refuses the whole request, although seq beside it is valid.
    EXPECT_THROW(await(bobBiz->channels().channelStats(gid, {seq, -1})), api::BizException);
    EXPECT_THROW(await(bobBiz->channels().reactChannelPost(gid, seq + 100, thumb)), api::BizException);

    // Leaving a channel removes it from the book with one tick.
    const QString bobs = await(bobBiz->channels().createChannel("", "", "Bob news", true, "bob_news"));
    await(biz->channels().subscribeChannel(bobs));
    await(book.waitJoined(bobs), 15000);
    // The private channel must be in the book as well before bobs is left, because the checks at
    // the end expect it to stay.
    await(book.waitJoined(privateId), 15000);
    ASSERT_TRUE(book.isChannel(bobs));
    EXPECT_GT(book.tick().value(), tick);
    await(im().groupManager().quitGroup(bobs));
    // Alice was in three channels, so two remain. The refresh reads the core's list and would
    // still find bobs if it ran before the core had caught up.
    ASSERT_TRUE(waitFor([&] { return await(im().groupManager().getJoinedGroupListPage(0, 200)).size() == 2; }));
    const int before = book.tick().value();
    await(book.refresh(), 30000);
    EXPECT_FALSE(book.isChannel(bobs));
    EXPECT_TRUE(book.isChannel(gid));
    EXPECT_TRUE(book.isChannel(privateId));
    EXPECT_EQ(book.tick().value(), before + 1);
}

TEST_F(ChannelsFullStack, OlderRefreshFinishingLastRecordsNothing)
{
    signInAlice();
    auto biz = bizFor(alice);
    auto bobBiz = bizFor(bob);
    const QString mine = await(biz->channels().createChannel("", "", "Mine", false, ""));
    const QString left = await(bobBiz->channels().createChannel("", "", "Left", true, "left_soon"));
    await(biz->channels().subscribeChannel(left));
    // Both channels must be in the core's list before the first refresh fetches, or the held page
    // would not contain the one that is left later.
    ASSERT_TRUE(waitFor([&] { return await(im().groupManager().getJoinedGroupListPage(0, 200)).size() == 2; }));

    // The first sign-in's refresh has its page and is held there.
    auto first = hostFor(biz.get());
    Gate held;
    first->pageGate = &held;
    ChannelBook book;
    book.setHost(first);
    book.start();
    // Waiting for pagesFetched and not for pages makes sure that the data was read before the
    // channel is left. That is what makes the page stale.
    ASSERT_TRUE(waitFor([&] { return first->pagesFetched == 1; }));

    // Meanwhile the channel is left and a newer start refreshes.
    await(im().groupManager().quitGroup(left));
    ASSERT_TRUE(waitFor([&] { return await(im().groupManager().getJoinedGroupListPage(0, 200)).size() == 1; }));
    // The second host has no gate, so its refresh runs through while the first is still held. The
    // local variable first keeps the older host alive for its suspended coroutine.
    auto second = hostFor(biz.get());
    book.setHost(second);
    book.start();
    ASSERT_TRUE(waitFor([&] { return book.isChannel(mine); }));
    EXPECT_FALSE(book.isChannel(left));

    // The older one ends last with its stale page and records nothing.
    held.release();
    // Lets pending events run after the release, so that the checks see the book after the older
    // refresh had its chance to write.
    QCoreApplication::processEvents();
    EXPECT_FALSE(book.isChannel(left));
    EXPECT_EQ(book.channels(), QStringList{mine});
}

TEST_F(ChannelsFullStack, ScheduledPostsCommentsMembersAndForwardNames)
{
    signInAlice();
    auto biz = bizFor(alice);
    auto bobBiz = bizFor(bob);
    // The test and the server's clock function share this value, so assigning to it moves the
    // server's time at once. Shared ownership keeps it valid if the server asks for the time after
    // the test body has ended.
    auto now = std::make_shared<qint64>(QDateTime::currentMSecsSinceEpoch());
    server_.server().setClock([now] { return *now; });

    const QString gid = await(biz->channels().createChannel("", "", "Planned", true, "planned_posts"));
    await(bobBiz->channels().subscribeChannel(gid));
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(*now + 3600 * 1000, Qt::UTC);
    await(biz->channels().addChannelScheduled(gid, at, QJsonObject{{"content", "later"}}, 101, "later"));
    // A subscriber may not list the scheduled posts, and below even the owner may not schedule a
    // text of blanks.
    EXPECT_THROW(await(bobBiz->channels().channelScheduled(gid)), api::BizException);
    EXPECT_THROW(await(biz->channels().addChannelScheduled(gid, at, QJsonObject{{"content", " "}}, 101, "")), api::BizException);
    auto list = await(biz->channels().channelScheduled(gid));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().status, "pending");
    EXPECT_EQ(list.first().text(), "later");

    // An hour later the server sends it as alice.
    *now += 3600 * 1000;
    ASSERT_TRUE(waitFor([&] {
        for (const openim::Message& m : msgs_.received) {
            // Messages of other kinds have no textElem, so it is tested before its content is
            // read.
            if (m.groupID == gid && m.textElem && m.textElem->content == "later")
                return true;
        }
        return false;
    }));
    list = await(biz->channels().channelScheduled(gid));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().status, "sent");

    // Comment pages and members.
    const qint64 seq = devserver::ImModule::of(server_.server())->store().maxSeq("sg_" + gid);
    for (int i = 1; i <= 22; ++i)
        await(bobBiz->channels().addChannelComment(gid, seq, QString::number(i), ""));
    // Newest first, up to 50 a page.
    const api::CommentPage page = await(biz->channels().channelComments(gid, seq, 0));
    // The comments get floors 1 to 22 in the order they were added, so the newest, 22, comes
    // first.
    ASSERT_EQ(page.comments.size(), 22);
    EXPECT_EQ(page.comments.first().floor, 22);
    EXPECT_EQ(page.comments.last().floor, 1);
    EXPECT_TRUE(page.open);
    EXPECT_EQ(page.role, 100);
    // The last argument is a floor to read below: 3 leaves floors 2 and 1, while 0 above starts
    // from the newest.
    EXPECT_EQ(await(biz->channels().channelComments(gid, seq, 3)).comments.size(), 2);
    const api::Reactions r = await(biz->channels().reactChannelComment(gid, page.comments.first().id, "x"));
    EXPECT_EQ(r.mine, "x");
    EXPECT_EQ(await(biz->channels().channelMembers(gid, 0)).size(), 2);
    EXPECT_EQ(await(biz->channels().channelMembers(gid, 0, "bo")).size(), 1);
    EXPECT_THROW(await(bobBiz->channels().channelMembers(gid, 0)), api::BizException);
    EXPECT_TRUE(await(biz->channels().channelInviteRequests(gid)).isEmpty());
    // The owner's invitation of a user who joins only with consent is an invitation to answer;
    // without the rule it adds the user at once.
    auto carolBiz = bizFor(carol);
    // Switches the rule on carol's own account, so the same invitation can be tried with and
    // without it.
    const auto consent = [&](bool on) {
        const QJsonValue prefs = QJsonObject{{"groupInviteApproval", on}};
        await(carolBiz->req("PUT", "/me/prefs", true, &prefs));
    };
    consent(true);
    const api::ChannelInviteCounts counts = await(biz->channels().channelInvite(gid, {bob, carol}));
    // Bob is already a member and still counts as joined, while carol is pending until she
    // answers.
    EXPECT_EQ(counts.joined, 1);
    EXPECT_EQ(counts.pending, 1);
    EXPECT_EQ(counts.waiting, 0);
    // The list holds only invitations that wait for the owner. Carol's waits for herself, so it is
    // empty and the member count stays at 2.
    EXPECT_TRUE(await(biz->channels().channelInviteRequests(gid)).isEmpty());
    EXPECT_EQ(await(biz->channels().channelMembers(gid, 0)).size(), 2);
    consent(false);
    const api::ChannelInviteCounts added = await(biz->channels().channelInvite(gid, {carol}));
    EXPECT_EQ(added.joined, 1);
    EXPECT_EQ(await(biz->channels().channelMembers(gid, 0)).size(), 3);

    // An administrator's invitation waits for the owner, who alone lists and answers it.
    QSqlQuery q(server_.server().db());
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM im_group_members WHERE user_id = 'carol' AND group_id = '%1'").arg(gid)));
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE im_group_members SET role_level = 60 WHERE user_id = 'bob' AND group_id = '%1'").arg(gid)));
    const api::ChannelInviteCounts asked = await(bobBiz->channels().channelInvite(gid, {carol}));
    // An invitation that needs the owner counts as waiting, and neither as joined nor as pending.
    EXPECT_EQ(asked.waiting, 1);
    EXPECT_EQ(asked.joined + asked.pending, 0);
    EXPECT_THROW(await(bobBiz->channels().channelInviteRequests(gid)), api::BizException);
    const auto requests = await(biz->channels().channelInviteRequests(gid));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().invitee, carol);
    EXPECT_EQ(requests.first().inviterName, "BOB");
    EXPECT_THROW(await(bobBiz->channels().resolveChannelInvite(requests.first().id, true)), api::BizException);
    await(biz->channels().resolveChannelInvite(requests.first().id, true));
    EXPECT_TRUE(await(biz->channels().channelInviteRequests(gid)).isEmpty());
    // Accepting adds carol at once, since her consent rule was switched off above: alice, bob and
    // carol make 3.
    EXPECT_EQ(await(biz->channels().channelMembers(gid, 0)).size(), 3);
    EXPECT_EQ(await(biz->channels().channelPreview("planned_posts")).size(), 1);

    // Forwards show a name unless its owner hid it.
    NameCheck check = [b = biz.get()](QString id) { return b->users().forwardNameShown(id); };
    // The check asks the server on each call, so bob's change of the setting shows in the very
    // next forward.
    EXPECT_EQ(await(withForwardPrivacy({bob, "Bob"}, check)), (ForwardUser{bob, "Bob"}));
    const QJsonValue hide = QJsonObject{{"show", false}};
    await(bobBiz->req("PUT", "/users/forward-name", true, &hide));
    EXPECT_EQ(await(withForwardPrivacy({bob, "Bob"}, check)), ForwardUser{});
    // The string "no" is refused rather than read as false, and the request fails.
    const QJsonValue bad = QJsonObject{{"show", "no"}};
    EXPECT_THROW(await(bobBiz->req("PUT", "/users/forward-name", true, &bad)), api::BizException);
}

TEST_F(ChannelsFullStack, OnlyAdministratorsPostOnceAGroupIsAChannel)
{
    signInAlice();
    openim::GroupInfo info;
    info.groupName = "Club";
    const QString gid = await(im().groupManager().createGroup(info, {bob})).groupID.value_or(QString());
    PeerClient& b = startPeer(bob);
    // While the group is an ordinary one, bob may post as a plain member. This shows that the
    // refusal below comes from the conversion.
    EXPECT_TRUE(b.send(b.create("create_text_message", {"member post"}), {}, gid).ok());

    // The temporary client lives until the end of the full expression, which includes the wait, so
    // the request can use it throughout.
    await(bizFor(alice)->groups().convertToChannel(gid));
    const PeerResult refused = b.send(b.create("create_text_message", {"let me post"}), {}, gid);
    EXPECT_FALSE(refused.ok());
    const openim::Message post = await(messages().createTextMessage("official"));
    // The same conversion leaves alice, who created the group, able to post.
    EXPECT_EQ(await(messages().sendMessage(post, openim::OfflinePushInfo(), {}, gid)).status, 2);
}

TEST_F(ChannelsFullStack, GroupExChannelMemberIsServerOwned)
{
    signInAlice();
    openim::GroupManager& groups = im().groupManager();
    openim::GroupInfo info;
    info.groupName = "Family";
    // The client tries to mark its own group as a channel. The server has to drop that member and
    // keep the colour.
    info.ex = R"({"channel":true,"color":"red"})";
    const openim::GroupInfo made = await(groups.createGroup(info, {bob}));
    const QString gid = made.groupID.value_or(QString());
    EXPECT_FALSE(isChannelGroup(made));
    EXPECT_EQ(made.ex, R"({"color":"red"})");

    openim::GroupInfo change;
    change.groupID = gid;
    // Tries the same through an update. The new ex replaces the old one as a whole and the marker
    // is removed from it, so "{}" is left and the colour is gone too.
    change.ex = R"({"channel":true})";
    await(groups.setGroupInfo(change));
    // Read from the server's store, so the check does not depend on what the client remembers of
    // the group.
    auto stored = devserver::ImModule::of(server_.server())->store().group(gid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value("ex").toString(), "{}");

    // Converted through "/biz", the marker stays whatever the client writes.
    auto biz = bizFor(alice);
    await(biz->groups().convertToChannel(gid));
    // Now the client tries to take the marker away. It must stay true, while the new colour in the
    // same write is accepted.
    change.ex = R"({"channel":false,"color":"blue"})";
    await(groups.setGroupInfo(change));
    stored = devserver::ImModule::of(server_.server())->store().group(gid);
    EXPECT_TRUE(isChannelEx(stored->value("ex").toString()));
    EXPECT_TRUE(stored->value("ex").toString().contains("blue"));
    const api::ChannelInfo converted = await(biz->channels().channelInfo(gid));
    // The number is set by the conversion itself, though this test never posts to the group.
    EXPECT_GT(converted.convertedSeq, 0);
}

} // namespace
} // namespace kesh::test
