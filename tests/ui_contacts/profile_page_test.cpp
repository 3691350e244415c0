// The profile page through its widgets over a scripted world.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "src/i18n/i18n.h"
#include "src/ui/contacts/profile_hooks.h"
#include "src/ui/contacts/profile_rows.h"
#include "src/ui/contacts/user_profile_page.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui_contacts/profile_world.h"

namespace kesh::test {
namespace {

using ui::contacts::UserProfilePage;

// Drives UserProfilePage through its widgets, which are looked up by object name, and compares
// what they show with a ProfileWorld. A test first sets the world's fields, then calls open(),
// which builds the page from world.source() and waits until it has loaded. Clicks leave their
// traces in world.actions, in calls for pair invitations, and in the toast. Dialogs are answered
// through answer(), which returns once the dialog is gone. The window owns the page, so a test
// that replaces the world or opens the page again must drop page pointers it got earlier.
class ProfilePageTest : public ::testing::Test {
protected:
    // Declared before window, so it is destroyed after it: the page built from world.source()
    // never outlives the world.
    ProfileWorld world;
    std::unique_ptr<QWidget> window;

    void SetUp() override
    {
        // The hooks of areas not built yet, present so that their rows can show.
        auto& hooks = ui::contacts::profileHooks();
        // The hook captures this fixture and is stored in an object shared by all tests, so
        // TearDown has to empty it again. A tap on the invitation for bob is recorded as "invite
        // bob BOB".
        hooks.invitePair = [this](QWidget*, const QString& id, const QString& name) { calls << "invite " + id + ' ' + name; };
    }
    void TearDown() override
    {
        // The page goes first, while the hooks and the world it was opened with are still in
        // place.
        window.reset();
        ui::contacts::profileHooks() = {};
    }

    UserProfilePage* open(const QString& id = QStringLiteral("bob"))
    {
        // Assigning the new window deletes the previous one together with its page, so the pointer
        // from an earlier open() dangles after this line.
        window = std::make_unique<QWidget>();
        window->resize(480, 1400);
        auto* page = new UserProfilePage(id, world.source(), window.get());
        page->resize(window->size());
        window->show();
        // A timeout only records a failure; the page is returned even if it has not loaded.
        EXPECT_TRUE(QTest::qWaitFor([page] { return page->loaded(); }, 5000));
        return page;
    }

    template <typename W = QWidget> static W* part(QWidget* page, const QString& name)
    {
        // The search covers all descendants and gives null when no widget has both this name and
        // type W. The tests use that null as proof that a section is absent.
        return page->findChild<W*>(name);
    }
    static QString rowTitle(QWidget* page, const QString& name)
    {
        auto* row = part<ui::contacts::ProfileRow>(page, name);
        // A missing row gives a null string, which compares equal to an empty title, so compare
        // the result with real text only.
        return row ? row->title() : QString();
    }
    static QString toastText()
    {
        auto* bubble = ui::currentToast();
        return bubble ? bubble->text() : QString();
    }
    // Answers the open dialog: its field gets text (when given), then ok or cancel.
    bool answer(bool ok, std::optional<QString> text = std::nullopt)
    {
        ui::ModalDialog* dlg = nullptr;
        // The dialog may open some turns of the event loop after the click that asks for it, so it
        // is polled for. The lambda sets dlg, which is valid below only because the wait
        // succeeded.
        if (!QTest::qWaitFor([&] { return (dlg = window->findChild<ui::ModalDialog*>()) != nullptr && dlg->isVisible(); },
                             5000))
            return false;
        // Without text the field keeps what the page put there; an empty string, by contrast,
        // would clear it.
        if (text) {
            auto* field = dlg->findChild<QLineEdit*>(QStringLiteral("promptField"));
            if (!field)
                return false;
            field->setText(*text);
        }
        dlg->findChild<QPushButton*>(ok ? QStringLiteral("okButton") : QStringLiteral("cancelButton"))->click();
        // Waiting for the dialog to vanish keeps a later lookup from finding the old one. True
        // means only that it closed: the action it started may still be running, so callers wait
        // for its own sign, such as a toast.
        return QTest::qWaitFor([&] { return window->findChild<ui::ModalDialog*>() == nullptr; }, 5000);
    }

    QStringList calls;
};

TEST_F(ProfilePageTest, TheRelationDecidesWhichSectionsShow)
{
    enum Who { Me, Friend, Stranger, Hiding, Bot, Blocked, HidingFriend };
    // One user seen by alice: calls and nudge are the config switches, and shown lists the widget
    // names that must exist, in the order used by the list called every.
    struct Case {
        const char* name;
        Who who;
        bool calls, nudge;
        QStringList shown;
        bool messageEnabled;
    } cases[] = {
        {"me", Me, true, true, {"profileUsername", "profileUid", "public-pairs-alice"}, false},
        {"a friend with calls and nudges",
         Friend, true, true,
         {"profileUsername", "profileUid", "profileNickname", "profilePresence", "public-pairs-bob", "profileMessage",
          "profileShared", "profile-voice", "profile-video", "profile-ringtone", "pair-invite", "profileNudge",
          "profileRemark", "profileBlock", "profileDeleteFriend", "profileReport"},
         true},
        {"a friend with both switches off",
         Friend, false, false,
         {"profileUsername", "profileUid", "profileNickname", "profilePresence", "public-pairs-bob", "profileMessage",
          "profileShared", "pair-invite", "profileRemark", "profileBlock", "profileDeleteFriend", "profileReport"},
         true},
        {"a stranger",
         Stranger, true, true,
         {"profileUsername", "profileUid", "profilePresence", "public-pairs-bob", "profileMessage", "profileAddFriend",
          "profileShared", "profileNudge", "profileBlock", "profileReport"},
         true},
        {"a stranger who hides the profile",
         Hiding, true, true,
         {"profileUsername", "profileUid", "profileMessage", "profileShared", "profileNudge", "profileBlock",
          "profileReport"},
         true},
        {"a friend who hides the profile",
         HidingFriend, true, false,
         {"profileUsername", "profileUid", "profilePresence", "public-pairs-bob", "profileMessage", "profileShared",
          "profile-voice", "profile-video", "profile-ringtone", "pair-invite", "profileRemark", "profileBlock",
          "profileDeleteFriend", "profileReport"},
         true},
        {"a bot",
         Bot, true, true,
         {"profileUsername", "profileUid", "profileBotLabel", "profileBotAbout", "public-pairs-bob", "profileMessage",
          "profileAddFriend", "profileAddToChat", "profileShared", "profileNudge", "profileBlock", "profileReport"},
         true},
        {"a blocked user",
         Blocked, true, true,
         {"profileUsername", "profileUid", "profilePresence", "profileMessage", "profileNudge", "profileBlock",
          "profileReport"},
         false},
    };
    // Shown is collected by walking this list and QStringList equality depends on order, so each
    // case must name its widgets in this order. A widget left out here is not checked at all. With
    // both switches off, a friend's 16 names shrink to 12: voice, video, ringtone and nudge go.
    const QStringList every{"profileUsername", "profileUid", "profileNickname", "profilePresence", "profileBotLabel",
                            "profileBotAbout", "public-pairs-bob", "public-pairs-alice", "profileMessage",
                            "profileAddFriend", "profileAddToChat", "profileShared", "profile-voice", "profile-video", "profile-ringtone",
                            "pair-row", "pair-answer", "pair-waiting", "pair-invite", "profileNudge", "profileRemark",
                            "profileBlock", "profileDeleteFriend", "profileReport"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old page is destroyed before the world it was built from is overwritten.
        window.reset();
        world = ProfileWorld{};
        world.isFriend = c.who == Friend || c.who == HidingFriend;
        // Only the plain friend has a remark, which is why profileNickname is expected in the two
        // friend cases and not for the friend who hides the profile.
        world.remark = c.who == Friend ? QStringLiteral("Bobby") : QString();
        world.hidden = c.who == Hiding || c.who == HidingFriend;
        world.blocked = c.who == Blocked;
        if (c.who == Bot) {
            world.bot = api::BotProfile{};
            world.bot->username = QStringLiteral("helper_bot");
            world.bot->about = QStringLiteral("  answers questions  ");
        }
        world.config.calls = c.calls;
        world.config.nudge = c.nudge;
        // With no pairs and no invites, the only pair section that can appear is pair-invite, and
        // the table expects it for friends alone.
        world.pairsStore({});
        UserProfilePage* page = open(c.who == Me ? QStringLiteral("alice") : QStringLiteral("bob"));
        QStringList shown;
        // Existence is what counts here: findChild also finds hidden widgets, so a section that
        // was merely hidden would still be listed.
        for (const QString& name : every)
            if (page->findChild<QWidget*>(name))
                shown << name;
        EXPECT_EQ(shown, c.shown);
        // Alice's own profile has no message button, so her messageEnabled value is never
        // compared. A blocked user keeps the button, but disabled.
        if (auto* message = part<QPushButton>(page, QStringLiteral("profileMessage"))) {
            EXPECT_EQ(message->isEnabled(), c.messageEnabled);
        }
        if (c.who == Bot) {
            // The world's text has two spaces at each end, so this also checks that the page trims
            // it.
            EXPECT_EQ(part<QLabel>(page, QStringLiteral("profileBotAbout"))->text(), QStringLiteral("answers questions"));
        }
        if (c.who == Blocked) {
            EXPECT_EQ(rowTitle(page, QStringLiteral("profileBlock")), t(QStringLiteral("app.contacts.userProfilePage.unblock")));
        }
        EXPECT_EQ(part<QLabel>(page, QStringLiteral("profileName"))->text(),
                  c.who == Me ? QStringLiteral("ALICE") : c.who == Friend ? QStringLiteral("Bobby") : QStringLiteral("BOB"));
    }
}

TEST_F(ProfilePageTest, ThePairRowFollowsPairThenInviteFromThenEligibilityThenInviteTo)
{
    const api::Pair pair{QStringLiteral("bob"), QStringLiteral("bestie"), QStringLiteral("2024-01-01")};
    const api::PairInvite from{QStringLiteral("bob"), QStringLiteral("couple"), false};
    // The flags are set together in some cases to fix the precedence: with all of them true only
    // pair-row may show, and with both invites but no pair only pair-answer.
    struct Case {
        const char* name;
        bool isFriend;
        bool hasPair, incoming, outgoing;
        QString shown; // empty: no pair section
    } cases[] = {
        {"a pair wins over everything", true, true, true, true, "pair-row"},
        {"a pair shows without being friends", false, true, false, false, "pair-row"},
        {"an incoming invite shows without being friends", false, false, true, true, "pair-answer"},
        {"nothing else for a non-friend", false, false, false, true, ""},
        {"my invite waits", true, false, false, true, "pair-waiting"},
        {"a friend can be invited", true, false, false, false, "pair-invite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        world = ProfileWorld{};
        world.isFriend = c.isFriend;
        api::PairsStatus status;
        if (c.hasPair)
            status.pairs << pair;
        if (c.incoming)
            status.incoming << from;
        // The same invite serves both directions, as it names bob, the other party in either list.
        if (c.outgoing)
            status.outgoing << from;
        world.pairsStore(status);
        UserProfilePage* page = open();
        QStringList shown;
        for (const char* name : {"pair-row", "pair-answer", "pair-waiting", "pair-invite"})
            if (page->findChild<QWidget*>(QLatin1String(name)))
                shown << QLatin1String(name);
        // Comparing whole lists also catches a second section showing beside the expected one. An
        // empty name becomes an empty list, not a list holding one empty string.
        EXPECT_EQ(shown, c.shown.isEmpty() ? QStringList() : QStringList{c.shown});
    }
    // Tapping the invitation runs the invite flow with the shown name.
    window.reset();
    world = ProfileWorld{};
    world.isFriend = true;
    world.pairsStore({});
    UserProfilePage* page = open();
    part<QPushButton>(page, QStringLiteral("pair-invite"))->click();
    // Checked without waiting, so the click must reach the hook directly. The name is BOB because
    // this fresh world has no remark.
    EXPECT_EQ(calls, QStringList{"invite bob BOB"});
    // A pair that arrives later shows its row at once.
    api::PairsStatus paired;
    paired.pairs << pair;
    // No event loop runs between this call and the checks, so the page must swap the invitation
    // for the pair row within set() itself.
    world.pairs->set(paired);
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("pair-row")), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("pair-invite")), nullptr);
}

TEST_F(ProfilePageTest, CallRowsCallTheFriendAndTheRingtoneRowNamesAndChangesItsTone)
{
    world.isFriend = true;
    world.config.calls = true;
    world.toneLabel = QStringLiteral("Breeze");
    world.pairsStore({});
    UserProfilePage* page = open();
    // Looks the row up on each call, so polling stays valid if the page rebuilds its rows, and
    // "(no row)" tells a missing row from one with an empty subtitle.
    auto subtitle = [&] {
        auto* row = part<ui::contacts::ProfileRow>(page, QStringLiteral("profile-ringtone"));
        return row ? row->subtitle() : QStringLiteral("(no row)");
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle() == QStringLiteral("Breeze"); }, 5000)) << subtitle().toStdString();

    part<QPushButton>(page, QStringLiteral("profile-video"))->click();
    // Set after the video click, so only the voice call fails. Both calls are still expected in
    // world.actions.
    world.callError = QStringLiteral("busy");
    part<QPushButton>(page, QStringLiteral("profile-voice"))->click();
    EXPECT_TRUE(QTest::qWaitFor([] { return toastText() == QStringLiteral("busy"); }, 5000)) << toastText().toStdString();

    // Back from the tone page, the row names the tone now chosen.
    world.toneLabel = QStringLiteral("Chime");
    part<QPushButton>(page, QStringLiteral("profile-ringtone"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle() == QStringLiteral("Chime"); }, 5000)) << subtitle().toStdString();
    EXPECT_TRUE(world.actions.contains(QStringLiteral("call bob video")));
    EXPECT_TRUE(world.actions.contains(QStringLiteral("call bob voice")));
    EXPECT_TRUE(world.actions.contains(QStringLiteral("tones bob")));
}

TEST_F(ProfilePageTest, NudgingRunsOneFlowAtATimeAndToastsARefusal)
{
    world.config.nudge = true;
    // Holds back the answer to the status question, so the test can look at the page in the middle
    // of the flow.
    world.holdNudgeStatus.emplace();
    UserProfilePage* page = open();
    part<QPushButton>(page, QStringLiteral("profileNudge"))->click();
    ASSERT_TRUE(page->nudging());
    // The row is disabled while the flow runs, and a second tap starts nothing.
    EXPECT_FALSE(part<QPushButton>(page, QStringLiteral("profileNudge"))->isEnabled());
    // Calls the method directly because a disabled button would swallow a click; statusAsks
    // staying at 1 shows that the page itself turns the second flow away.
    auto again = page->nudge();
    EXPECT_EQ(world.statusAsks, 1);
    world.holdNudgeStatus->complete(true);
    ASSERT_TRUE(answer(true));
    // The dialog closes before the flow has necessarily ended, so the action, the toast and the
    // row are checked only once nudging() is false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->nudging(); }, 5000));
    EXPECT_EQ(world.actions, QStringList{"nudge bob"});
    EXPECT_EQ(toastText(), t(QStringLiteral("userProfile.nudgeSent")));
    EXPECT_TRUE(part<QPushButton>(page, QStringLiteral("profileNudge"))->isEnabled());

    // A refusal is told and nothing is asked or sent.
    world.holdNudgeStatus.reset();
    world.nudgeStatus = api::NudgeStatus{false, QStringLiteral("only friends can nudge this user"), 0};
    part<QPushButton>(page, QStringLiteral("profileNudge"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->nudging(); }, 5000));
    EXPECT_EQ(toastText(), QStringLiteral("only friends can nudge this user"));
    EXPECT_EQ(window->findChild<ui::ModalDialog*>(), nullptr);
    // Still the single entry from the first flow, so the refused one sent nothing.
    EXPECT_EQ(world.actions, QStringList{"nudge bob"});
}

TEST_F(ProfilePageTest, AClearedRemarkFallsBackToTheNicknameAndAFailedActionReloadsNothing)
{
    world.isFriend = true;
    world.remark = QStringLiteral("Bobby");
    UserProfilePage* page = open();
    EXPECT_EQ(part<QLabel>(page, QStringLiteral("profileName"))->text(), QStringLiteral("Bobby"));
    ASSERT_NE(part<QLabel>(page, QStringLiteral("profileNickname")), nullptr);

    part<QPushButton>(page, QStringLiteral("profileRemark"))->click();
    QLineEdit* field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (field = window->findChild<QLineEdit*>(QStringLiteral("promptField"))) != nullptr; }, 5000));
    EXPECT_EQ(field->text(), QStringLiteral("Bobby"));
    // Three spaces count as no remark: the recorded action is "remark bob " with nothing after the
    // last space.
    ASSERT_TRUE(answer(true, QStringLiteral("   ")));
    // The nickname line exists only beside a remark, so its disappearance marks the point where
    // the page shows the new state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return part<QLabel>(page, QStringLiteral("profileNickname")) == nullptr; }, 5000));
    EXPECT_EQ(world.actions, QStringList{"remark bob "});
    EXPECT_EQ(part<QLabel>(page, QStringLiteral("profileName"))->text(), QStringLiteral("BOB"));
    EXPECT_EQ(toastText(), t(QStringLiteral("common.saved")));

    // Blocking asks first; the server's refusal is told and the page stays as it was.
    world.actionFails = true;
    // Taken just before the refused block, so the comparison below proves that the failure caused
    // no reload.
    const int loads = world.loads;
    part<QPushButton>(page, QStringLiteral("profileBlock"))->click();
    ASSERT_TRUE(answer(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("refused by the server"); }, 5000));
    EXPECT_EQ(world.loads, loads);
    EXPECT_FALSE(page->blocked());
    EXPECT_EQ(rowTitle(page, QStringLiteral("profileBlock")), t(QStringLiteral("userProfile.block")));
    // Cancelling the confirmation does nothing.
    world.actionFails = false;
    part<QPushButton>(page, QStringLiteral("profileBlock"))->click();
    ASSERT_TRUE(answer(false));
    EXPECT_EQ(world.actions.last(), QStringLiteral("block bob"));
    // The refused attempt was recorded too, so a count of 1 means that cancelling added none.
    EXPECT_EQ(world.actions.count(QStringLiteral("block bob")), 1);
}

TEST_F(ProfilePageTest, TheUidCopiesItsNumberAndAMissingOneHidesTheLine)
{
    UserProfilePage* page = open();
    auto* uid = part<QWidget>(page, QStringLiteral("profileUid"));
    ASSERT_NE(uid, nullptr);
    QTest::mouseClick(uid, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("123456"));
    EXPECT_EQ(toastText(), t(QStringLiteral("userProfile.uidCopied")));

    world.uid = 0;
    world.username.clear();
    // Both lines depend on data read at load, so the page is opened anew; uid points into the
    // deleted page from here on. A number of 0 counts as missing.
    page = open();
    EXPECT_EQ(part<QWidget>(page, QStringLiteral("profileUid")), nullptr);
    EXPECT_EQ(part<QWidget>(page, QStringLiteral("profileUsername")), nullptr);
}

} // namespace
} // namespace kesh::test
