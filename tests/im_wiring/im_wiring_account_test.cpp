// What an account opened closes when it leaves: the per-account stores detach,
// the couple space locks and forgets its circle, the vault forgets its key and
// the next account gets its own; the stores that follow the user follow it.
#include "tests/im_wiring/im_wiring_fixture.h"

#include <QJsonArray>

#include <algorithm>
#include <QSignalSpy>

#include "src/im/bots/bot_peers.h"
#include "src/im/live/live_reporter.h"
#include "src/im/live/live_shares.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/streaks/streaks.h"
#include "src/im/us/circle_store.h"
#include "src/im/us/us_lock.h"
#include "src/im/vault/vault_store.h"
#include "src/notes/note_upload.h"
#include "src/api/account/account_client.h"
#include "src/api/channels/channels_client.h"
#include "src/api/live/live_client.h"
#include "src/api/pairs/pairs_client.h"

namespace kesh::test {
namespace {

// Runs the whole client against the development server and watches the stores while alice leaves.
// Each test first lets bob act through the business API, connects alice and waits until her stores
// hold real data, since a check for emptiness means nothing on a store that was never filled. Then
// one test signs out and the other signs in as bob straight over alice's session. Store references
// taken before the change are used again after it, which shows which objects are reset in place.
// Loading is asynchronous, so results that arrive from the server are polled with waitUntil.
TEST_F(ImWiringTest, SigningOutDetachesTheStoresAndClosesTheSpaceAndTheVault)
{
    // Both invitations exist before alice connects, so her stores have to pick them up from the
    // server by themselves.
    await(biz(wiringBob).pairs().invitePair(wiringAlice, "bro", false));
    ASSERT_TRUE(await(biz(wiringBob).live().inviteLive(wiringAlice, 60)));
    connect();
    ASSERT_TRUE(waitUntil([&] { return im->pairs().status().incomingFrom(wiringBob).has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return im->live().shareWith(wiringBob).has_value(); }));
    ASSERT_TRUE(await(im->bots().profile("demobot")));

    // The couple space unlocked with a chat in its circle.
    const QString group = await(biz(wiringAlice).channels().createChannel("", "", "Ours", false, ""));
    im::UsLock& lock = stores->usLock();
    im::CircleStore& circle = stores->circle();
    // The lock is loaded for the user before a PIN is set. Setting the first PIN leaves the space
    // unlocked, so no separate unlock is needed.
    await(lock.load(wiringAlice));
    ASSERT_TRUE(await(lock.setPin("1357", std::nullopt)).isOk());
    ASSERT_TRUE(lock.unlocked());
    await(circle.load(wiringAlice));
    // The circle holds conversation ids, so the id of the new group needs its "sg_" prefix.
    await(circle.moveIn("sg_" + group));
    ASSERT_TRUE(circle.contains("sg_" + group));

    // A file in the vault, through the notes' upload with its progress, and back.
    vault::VaultStore& vault = stores->vault();
    // The spy has to exist before setUp(), which already emits the first change.
    QSignalSpy locked(&vault, &vault::VaultStore::lockedChanged);
    await(vault.setUp("open sesame"), 30000);
    // The file is 14 + 524288 = 524302 bytes. The upload reports its progress into a local list by
    // reference, so the list must live until add() has finished.
    const QByteArray plain = QByteArray("a private file") + QByteArray(512 * 1024, 'p');
    QList<double> progress;
    const api::VaultItem item = await(
        vault.add({plain, {"a.txt", "text/plain", 0, 0, plain.size()}, "thumb", [&progress](double f) { progress << f; }}),
        30000);
    EXPECT_EQ(await(vault.open(item.blob), 30000), plain);
    EXPECT_EQ(await(vault.open(item.thumb), 30000), "thumb");
    ASSERT_FALSE(progress.isEmpty());
    // Progress may repeat a value but must not fall, and it has to end at exactly 1.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_EQ(notes::NoteUploadRoutes::I().count(), 0) << "no progress route left behind";

    await(im->logoutCurrent(), 30000);
    EXPECT_FALSE(im->signedIn());

    EXPECT_TRUE(im->pairs().status().isEmpty());
    EXPECT_FALSE(im->streaks().attached());
    EXPECT_FALSE(im->liveReporter().started());
    EXPECT_FALSE(im->live().loaded());
    EXPECT_TRUE(im->live().shares().isEmpty());
    EXPECT_FALSE(im->bots().known("demobot"));

    // The lock and the circle are the same objects as before, now without a user. Code that holds
    // a reference to them sees the closed state.
    EXPECT_FALSE(lock.unlocked());
    EXPECT_FALSE(lock.user());
    EXPECT_TRUE(circle.groups().isEmpty());
    EXPECT_FALSE(circle.user());

    ASSERT_GE(locked.size(), 2); // unlocked by the set-up, then locked
    // The argument tells whether the vault is unlocked, in spite of the signal's name, so false
    // means it was locked last.
    EXPECT_FALSE(locked.last().at(0).toBool());
    // Unlike the lock, the vault is replaced. Callers have to ask the stores for it again and not
    // keep the old reference across a sign-out.
    EXPECT_NE(&stores->vault(), &vault);
    EXPECT_FALSE(stores->vault().unlocked());
}

TEST_F(ImWiringTest, SwitchingAccountsBringsTheStoresToTheNewUser)
{
    await(biz(wiringBob).pairs().invitePair(wiringAlice, "bro", false));
    // Alice saves no folders here, so a list of one can only be bob's.
    await(biz(wiringBob).account().saveFolders(QJsonArray{QJsonObject{{"id", "f1"}, {"name", "Work"}, {"groups", true}}}));
    connect();
    // Waiting for alice's id first makes the later change to bob a real switch and not a first
    // load.
    ASSERT_TRUE(waitUntil([&] { return folders.loadedUser() == wiringAlice && moments.user() == wiringAlice; }));
    im::UsLock& lock = stores->usLock();
    await(lock.load(wiringAlice));
    ASSERT_TRUE(await(lock.setPin("2468", std::nullopt)).isOk());
    ASSERT_TRUE(lock.unlocked());

    im::Im::SignInResult result{wiringBob, tokens[wiringBob], QStringLiteral("chat")};
    // There is no sign-out before this, so the switch itself has to close what alice had open.
    ASSERT_TRUE(await(im->signIn(result, "bob@example.com"), 30000));
    ASSERT_TRUE(waitUntil([&] { return im->ready(); }));
    ASSERT_EQ(im->userID(), wiringBob);

    EXPECT_FALSE(lock.unlocked()) << "the previous account's space stayed open";
    // The user is tested first, so the list is not read until it belongs to bob.
    EXPECT_TRUE(waitUntil([&] { return folders.loadedUser() == wiringBob && folders.list().value().size() == 1; }))
        << "bob's folders were not loaded";
    EXPECT_TRUE(waitUntil([&] { return moments.user() == wiringBob; }));
    // bob's own side of the invitation, not alice's.
    EXPECT_TRUE(waitUntil([&] { return im->pairs().status().outgoingTo(wiringAlice).has_value(); }));
    // Checked after the wait for the outgoing invitation, so that it looks at bob's loaded status
    // and not at one still empty.
    EXPECT_FALSE(im->pairs().status().incomingFrom(wiringBob));
}

} // namespace
} // namespace kesh::test
