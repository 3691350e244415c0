// The privacy and notification settings on the real IM stack: what the pages
// save reaches the server, the server applies it to other users, and each
// account keeps its own local copy.
#include "tests/ui_me/me_stack_fixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "src/api/biz_exception.h"
#include "src/im/account_prefs.h"
#include "src/im/notifier/notifier.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/notify_settings_page.h"
#include "src/ui/me/privacy_page.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/toast.h"

namespace kesh::test {
namespace {

using ui::MeChoice;
using ui::PrivacyPage;
namespace ap = im::accountPrefs;

// bobSends gives 0 when the message is accepted and this code when the server refuses it.
// Friends-only and the voice rule both answer with it, so a test must set up the sender so that
// only one rule can be the cause.
constexpr int kRefused = 1302;

// Stands in for a page's save call. The exception is held in the returned task and reaches the
// page when it awaits the result, as a failed request would.
QCoro::Task<QJsonValue> refusedPut(QJsonObject)
{
    throw api::BizException(503, QStringLiteral("try later"));
    // Never reached, but the co_return is what makes this function a coroutine. Without it the
    // throw would leave the call itself instead of the awaited task.
    co_return QJsonValue();
}

// The loading counterpart of refusedPut, for a page that can neither save nor read its settings.
QCoro::Task<QVariantMap> refusedFetch()
{
    throw api::BizException(503, QStringLiteral("try later"));
    co_return QVariantMap();
}

// Saves are asynchronous, so each step waits for the server to hold the new value before Bob tries
// it. The steps build on each other: Bob starts as a stranger, becomes a friend, and stays one for
// the voice checks.
TEST_F(MeStack, PrivacyChoicesReachTheServerWhichAppliesThemToOthers)
{
    auto* page = show(new PrivacyPage({}));
    ASSERT_EQ(bobSends(101), 0) << "a stranger may write before friends-only is on";

    click(page->friendsOnly()->box());
    EXPECT_TRUE(page->friendsOnly()->isOn());
    ASSERT_TRUE(waitUntil([&] { return serverPrefs().value("friendsOnlyDM") == QJsonValue(true); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return storedBool(ap::mirrorKey(ap::kFriendsOnlyDM, kAlice)) == true; }, 15000));
    // An empty optional means the key without an account was never written; a stored false would
    // fail here too.
    EXPECT_FALSE(storedBool(ap::kFriendsOnlyDM).has_value()) << "no mirror shared by the installation's accounts";
    EXPECT_EQ(bobSends(101), kRefused);
    befriend();
    EXPECT_EQ(bobSends(101), 0);

    // Voice from nobody: a friend's voice message is refused, his text is not.
    auto* none = page->findChild<MeChoice*>(QStringLiteral("voice-none"));
    ASSERT_NE(none, nullptr);
    QTest::mouseClick(none, Qt::LeftButton);
    EXPECT_TRUE(none->chosen());
    ASSERT_TRUE(waitUntil([&] { return serverPrefs().value("voiceFrom") == QJsonValue("none"); }, 10000));
    // Bob is a friend by now, so friends-only cannot be what refuses him; the refusal comes from
    // voiceFrom alone.
    EXPECT_EQ(bobSends(103), kRefused);
    EXPECT_EQ(bobSends(101), 0);
    QTest::mouseClick(page->findChild<MeChoice*>(QStringLiteral("voice-friends")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return serverPrefs().value("voiceFrom") == QJsonValue("friends"); }, 10000));
    EXPECT_EQ(bobSends(103), 0);

    // The forward-name switch is the inverse of the stored key.
    ASSERT_TRUE(page->forwardName()->isOn());
    // The switch starts on, meaning the name is shown. Turning it off must store hideForwardName
    // as true.
    click(page->forwardName()->box());
    ASSERT_TRUE(waitUntil([&] { return serverPrefs().value("hideForwardName") == QJsonValue(true); }, 10000));
    const auto shown = bizAs(kBob, "GET", "/users/forward-name?id=alice");
    EXPECT_TRUE(shown.body.contains("\"show\":false")) << shown.body.toStdString();

    click(page->hidePresence()->box());
    ASSERT_TRUE(waitUntil([&] { return serverPrefs().value("hidePresence") == QJsonValue(true); }, 10000));
    const auto presence = bizAs(kBob, "GET", "/presence/alice");
    EXPECT_TRUE(presence.body.contains("\"hidden\":true")) << presence.body.toStdString();
}

TEST_F(MeStack, PrivacyPageShowsTheAccountsOwnValues)
{
    ASSERT_EQ(bizAs(kAlice, "PUT", "/me/prefs", {{"voiceFrom", "friends"}}).status, 200);
    ASSERT_EQ(bizAs(kAlice, "PUT", "/me/prefs", {{"hideForwardName", true}}).status, 200);
    ASSERT_EQ(bizAs(kAlice, "PUT", "/me/prefs", {{"groupInviteApproval", true}}).status, 200);
    // Another account of this installation turned friends-only on; Alice did not.
    prefs->setBool(ap::mirrorKey(ap::kFriendsOnlyDM, kBob), true);
    // The same setting under the key without an account. Neither this value nor Bob's may show up
    // on Alice's page.
    prefs->setBool(ap::kFriendsOnlyDM, true);

    auto* page = show(new PrivacyPage({}));
    // Checked before the load has been waited for, so the page's starting state is covered; the
    // same check is repeated once the loaded voice value has arrived.
    EXPECT_FALSE(page->friendsOnly()->isOn());
    ASSERT_TRUE(waitUntil([&] { return page->voice() == QLatin1String("friends"); }, 10000));
    EXPECT_FALSE(page->forwardName()->isOn());
    EXPECT_TRUE(page->inviteApproval()->isOn());
    EXPECT_FALSE(page->friendsOnly()->isOn());
    EXPECT_TRUE(page->findChild<MeChoice*>(QStringLiteral("voice-friends"))->chosen());
    EXPECT_FALSE(page->findChild<MeChoice*>(QStringLiteral("voice-all"))->chosen());
    ASSERT_TRUE(waitUntil([&] { return storedBool(ap::mirrorKey(ap::kGroupInviteApproval, kAlice)) == true; }, 15000));
    // Comparing with false demands a stored value, since an empty optional is not equal to false.
    // Alice never set this key, yet her mirror must hold an explicit off.
    EXPECT_EQ(storedBool(ap::mirrorKey(ap::kFriendsOnlyDM, kAlice)), false);
}

TEST_F(MeStack, FailedSaveRollsBackAndLeavesTheMirror)
{
    PrivacyPage::Deps deps;
    // Only the save is replaced; the load keeps its default.
    deps.put = &refusedPut;
    auto* page = show(new PrivacyPage(std::move(deps)));
    click(page->friendsOnly()->box());
    ASSERT_TRUE(waitUntil([&] { return ui::currentToast() != nullptr; }, 5000));
    EXPECT_TRUE(ui::currentToast()->text().contains(QStringLiteral("try later")));
    EXPECT_FALSE(page->friendsOnly()->isOn());
    // Unset and false both pass, because the page's own load may or may not have written the
    // mirror by now. Only a stored true would mean the refused change leaked into it.
    EXPECT_FALSE(storedBool(ap::mirrorKey(ap::kFriendsOnlyDM, kAlice)).value_or(false));

    QTest::mouseClick(page->findChild<MeChoice*>(QStringLiteral("voice-none")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->voice() == QLatin1String("all"); }, 5000));
    EXPECT_FALSE(serverPrefs().contains("voiceFrom"));
}

// The page's first load answering after the user's change does not undo it,
// on the switch or in the mirror.
TEST_F(MeStack, ALateLoadKeepsTheChangeMadeMeanwhile)
{
    // The fetch below waits on this timer by reference, so the timer has to outlive that wait. It
    // stays stopped until the test starts it, which lets the test choose when the load answers.
    QTimer answer; // the load answers when it fires
    answer.setSingleShot(true);
    PrivacyPage::Deps deps;
    deps.fetch = [&answer]() -> QCoro::Task<QVariantMap> {
        co_await qCoro(&answer, &QTimer::timeout);
        // The first value contradicts the click made below, and the second serves as a sign that
        // the answer has been applied.
        co_return QVariantMap{{QStringLiteral("friendsOnlyDM"), false}, {QStringLiteral("hidePresence"), true}};
    };
    auto* page = show(new PrivacyPage(std::move(deps)));
    click(page->friendsOnly()->box());
    // The save must be finished and mirrored first, so that the load's false arrives as an
    // outdated answer to a change already made.
    ASSERT_TRUE(waitUntil([&] { return storedBool(ap::mirrorKey(ap::kFriendsOnlyDM, kAlice)) == true; }, 15000));
    answer.start(0);
    ASSERT_TRUE(waitUntil([&] { return page->hidePresence()->isOn(); }, 5000)) << "the load applies the rest";
    // Waiting for this mirror shows that the load has got as far as writing local copies, so the
    // friends-only checks that follow are not passing merely because it was still pending.
    ASSERT_TRUE(waitUntil([&] { return storedBool(ap::mirrorKey(ap::kHidePresence, kAlice)) == true; }, 5000));
    EXPECT_TRUE(page->friendsOnly()->isOn());
    EXPECT_EQ(storedBool(ap::mirrorKey(ap::kFriendsOnlyDM, kAlice)), true);
}

TEST_F(MeStack, ServerChecksThePreferenceKeys)
{
    // The rows run in order against one account, and the checks after the loop depend on what they
    // leave behind. An empty "main" list is refused while an empty "more" list is accepted.
    const struct {
        QJsonObject body;
        int status;
    } cases[] = {
        {{{"friendsOnlyDM", "yes"}}, 400},
        {{{"hidePreview", 1}}, 400},
        {{{"voiceFrom", "strangers"}}, 400},
        {{{"voiceFrom", true}}, 400},
        {{{"messageMenu", 3}}, 400},
        {{{"messageMenu", QJsonObject{{"main", QJsonArray{}}}}}, 400},
        {{{"messageMenu", QJsonObject{{"main", QJsonArray{"copy"}}, {"more", QJsonArray{}}}}}, 200},
        {{{"messageMenu", QJsonValue::Null}}, 200},
        {{{"voiceFrom", "none"}}, 200},
        {{{"hidePresence", false}}, 200},
    };
    for (const auto& c : cases) {
        const QByteArray body = QJsonDocument(c.body).toJson(QJsonDocument::Compact);
        EXPECT_EQ(bizAs(kAlice, "PUT", "/me/prefs", c.body).status, c.status) << body.toStdString();
    }
    EXPECT_EQ(serverPrefs().value("voiceFrom"), QJsonValue("none"));
    // The accepted menu was stored by one row and the null in the next removed it, so null clears
    // a key rather than being saved as a value.
    EXPECT_FALSE(serverPrefs().contains("messageMenu"));
}

// The notifier takes the signed-in account's own preview setting: texts stay
// hidden until the server's value is known, then follow it.
TEST_F(MeStack, NotifierFollowsTheAccountsPreviewSetting)
{
    ASSERT_EQ(bizAs(kAlice, "PUT", "/me/prefs", {{"hidePreview", true}}).status, 200);
    prefs->setBool(ap::kHidePreview, false);  // a value another account left
    im::Notifier notifier;
    im::followAccountPreview(*im, notifier);
    // Read right after following starts: with no mirror for Alice the notifier hides texts,
    // ignoring the false left under the key without an account.
    EXPECT_TRUE(notifier.previewHidden()) << "nothing stored for this account yet";
    // The notifier was already hidden by default, so its state cannot show that the server
    // answered; the mirror turning true does.
    ASSERT_TRUE(waitUntil([&] { return storedBool(ap::mirrorKey(ap::kHidePreview, kAlice)) == true; }, 10000));
    EXPECT_TRUE(notifier.previewHidden());

    ASSERT_EQ(bizAs(kAlice, "PUT", "/me/prefs", {{"hidePreview", false}}).status, 200);
    // Awaiting the sync makes the new value take effect before the next check, with no polling
    // needed.
    await(im::syncPreviewPref(im.get(), &notifier));
    EXPECT_FALSE(notifier.previewHidden());
    EXPECT_EQ(storedBool(ap::mirrorKey(ap::kHidePreview, kAlice)), false);
}

TEST_F(MeStack, PreviewSwitchSavesOrShowsWhatIsInForce)
{
    auto& notifier = im::Notifier::I();
    // This notifier is shared by the whole process, so its state is set here rather than taken
    // from whatever ran earlier.
    notifier.setPreviewHidden(false);
    auto* page = show(new ui::NotifySettingsPage({}));
    // Any stored value will do: it shows that the page's load has answered before the switch is
    // clicked.
    ASSERT_TRUE(waitUntil([&] { return storedBool(ap::mirrorKey(ap::kHidePreview, kAlice)).has_value(); }, 10000));
    // The switch is the inverse of hidePreview: on means texts are shown.
    EXPECT_TRUE(page->preview()->isOn());
    click(page->preview()->box());
    ASSERT_TRUE(waitUntil([&] { return serverPrefs().value("hidePreview") == QJsonValue(true); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return notifier.previewHidden(); }, 5000));
    EXPECT_FALSE(page->preview()->isOn());
    delete page;

    // Save and reload both fail: the switch shows what the notifier applies.
    ui::NotifySettingsPage::Deps failing;
    failing.put = &refusedPut;
    failing.fetch = &refusedFetch;
    auto* offline = show(new ui::NotifySettingsPage(std::move(failing)));
    // The notifier still hides texts from the first half, so the new page starts with the switch
    // off although its fetch fails.
    EXPECT_FALSE(offline->preview()->isOn());
    click(offline->preview()->box());
    ASSERT_TRUE(waitUntil([&] { return ui::currentToast() != nullptr; }, 5000));
    // The click asked for previews to be shown; with the save refused, the switch has to return to
    // off, matching the notifier.
    EXPECT_FALSE(offline->preview()->isOn());
    EXPECT_TRUE(notifier.previewHidden());
}

TEST_F(MeStack, NudgeSettingsSaveWithDone)
{
    ASSERT_EQ(bizAs(kAlice, "PUT", "/me/nudge", {{"mode", "all"}, {"text", "come back"}}).status, 200);
    auto* page = show(new ui::NudgeSettingsPage);
    EXPECT_FALSE(page->done()->isEnabled()) << "done waits for the load";
    ASSERT_TRUE(waitUntil([&] { return page->done()->isEnabled(); }, 10000));
    EXPECT_EQ(page->mode(), QStringLiteral("all"));
    EXPECT_EQ(page->text()->toPlainText(), QStringLiteral("come back"));
    QTest::mouseClick(page->findChild<MeChoice*>(QStringLiteral("nudge-off")), Qt::LeftButton);
    // isVisibleTo asks whether the field itself is hidden within the page, whether or not the page
    // is on screen.
    EXPECT_FALSE(page->text()->isVisibleTo(page)) << "off hides the text but keeps it";
    page->text()->setPlainText(QString(250, QLatin1Char('x')));
    // The 250 characters must be cut to exactly the limit, so this check needs a limit of no more
    // than 250.
    EXPECT_EQ(page->text()->toPlainText().size(), ui::NudgeSettingsPage::kMaxText);
    // The spaces at both ends must be gone from what the server stores: "  later please  " is
    // expected back as "later please".
    page->text()->setPlainText(QStringLiteral("  later please  "));
    page->done()->click();
    // Mode and text are looked for in the same reply, so the text must be saved even though "off"
    // hides its field. The match is on raw JSON and relies on there being no spaces around the
    // colons.
    ASSERT_TRUE(waitUntil([&] {
        const auto r = bizAs(kAlice, "GET", "/me/nudge");
        return r.body.contains("\"mode\":\"off\"") && r.body.contains("\"text\":\"later please\"");
    }, 10000));
}

} // namespace
} // namespace kesh::test
