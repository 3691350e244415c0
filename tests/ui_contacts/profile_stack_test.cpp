// The profile page over the whole stack: alice's chat page with bob, the
// profile opened from bob's contact card and from her contacts list, the
// message menu's nudge, and what bob sees of alice's actions in his client.
#include "tests/ui_chat_page/chat_page_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "src/api/app_config.h"
#include "src/i18n/i18n.h"
#include "src/im/pairs/pairs_store.h"
#include "src/ui/contacts/profile_hooks.h"
#include "src/ui/contacts/user_profile_page.h"
#include "src/ui/us/pair_page.h"
#include "src/ui/us/us_lock_pages.h"
#include "src/ui/home/contacts_tab.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"

namespace kesh::test {
namespace {

namespace ev = openim::events;
using ui::contacts::UserProfilePage;
using ui::message::ZoneKind;

class ProfileStack : public ChatPageUser {
protected:
    void SetUp() override
    {
        ChatPageUser::SetUp();
        if (HasFatalFailure())
            return;
        // The page registry as the application fills it at start.
        ui::contacts::installContactsPages();
        ui::us::installUsPages();
        api::AppConfig::I().reset();
        await(api::AppConfig::I().load(true), 30000);
    }
    void TearDown() override
    {
        kesh::ui::nav::uninstallAll();
        ui::contacts::profileHooks() = {};
        api::AppConfig::I().reset();
        ChatPageUser::TearDown();
    }

    // The profile pushed over the chat, once loaded.
    UserProfilePage* profileOnTop()
    {
        UserProfilePage* page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            page = qobject_cast<UserProfilePage*>(pushedPage());
            return page && page->loaded();
        }, 30000)) << "no profile opened";
        return page;
    }

    ui::ModalDialog* dialog()
    {
        ui::ModalDialog* dlg = nullptr;
        const bool shown =
            QTest::qWaitFor([&] { return (dlg = nav->findChild<ui::ModalDialog*>()) != nullptr && dlg->isVisible(); }, 5000);
        return shown ? dlg : nullptr;
    }

    // Fills the open prompt (or leaves a confirmation as it is) and confirms.
    void confirmDialog(std::optional<QString> text = std::nullopt)
    {
        ui::ModalDialog* dlg = dialog();
        ASSERT_NE(dlg, nullptr);
        if (text) {
            auto* field = dlg->findChild<QLineEdit*>(QStringLiteral("promptField"));
            ASSERT_NE(field, nullptr);
            field->clear();
            QTest::keyClicks(field, *text);
        }
        dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    }

    // Whether the row's menu offers the answer; the menu is closed again.
    bool offers(ui::chat::ChatPage& chat, const QString& id, const QString& answer)
    {
        ui::message::MessageMenuLayer* layer = openMenu(chat, id);
        if (!layer)
            return false;
        const bool offered = menuAnswers(layer).contains(answer);
        layer->dismiss();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return chat.window()->findChild<ui::message::MessageMenuLayer*>() == nullptr; }, 5000));
        return offered;
    }

    static void click(UserProfilePage* page, const char* name)
    {
        auto* button = page->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST_F(ProfileStack, FromBobsCardAliceAsksHimAsAFriendNamesHimAndNudgesHim)
{
    ASSERT_TRUE(api::AppConfig::I().c().nudge) << "the server offers nudges";
    const QString card =
        bobSends(bob->create("create_card_message", {QJsonObject{{"userID", kStackBob}, {"nickname", "BOB"}}}));
    ui::chat::ChatPage& chat = openBob();
    ASSERT_TRUE(drawn(chat, card));
    tapZone(chat, card, ZoneKind::Content, 0, QLatin1String("card"));
    UserProfilePage* profile = profileOnTop();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->userID(), kStackBob);
    // A stranger: his name and number from the server, and a request to send.
    EXPECT_EQ(profile->findChild<QLabel*>(QStringLiteral("profileName"))->text(), QStringLiteral("BOB"));
    EXPECT_NE(profile->findChild<QWidget*>(QStringLiteral("profileUid")), nullptr);
    EXPECT_EQ(profile->findChild<QWidget*>(QStringLiteral("profileRemark")), nullptr);

    click(profile, "profileAddFriend");
    ASSERT_NO_FATAL_FAILURE(confirmDialog(QStringLiteral("hi, it's alice")));
    const auto asked = bob->waitEvent(ev::FriendApplicationAdded, [](const QJsonValue& v) {
        return v.toObject().value("fromUserID").toString() == kStackAlice;
    });
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->json().toObject().value("reqMsg").toString(), QStringLiteral("hi, it's alice"));

    // Bob accepts in his client; the profile opened again shows a friend.
    ASSERT_TRUE(bob->call("accept_friend_application", {QJsonObject{{"toUserID", kStackAlice}, {"handleMsg", ""}}}).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto check = await(im->sdk().friendshipManager().checkFriend({kStackBob}), 10000);
        return !check.isEmpty() && check.first().result.value_or(0) == 1;
    }, 30000));
    // Bob is in alice's contacts list now, and his row there opens his profile.
    nav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pushedPage() == nullptr; }, 5000));
    auto contactsOpen = ui::push(&chat, ui::home::contactsPage(ui::home::ContactsTab::Source::fromIm()));
    ui::home::ContactsTab* contacts = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        contacts = pushedPage() ? pushedPage()->findChild<ui::home::ContactsTab*>() : nullptr;
        return contacts != nullptr;
    }, 5000));
    QModelIndex bobRow;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int i = 0; i < contacts->model()->rowCount(); ++i) {
            const QModelIndex ix = contacts->model()->index(i);
            if (ix.data(ui::home::ContactsModel::KindRole).toInt() == ui::home::ContactsModel::Friend &&
                ix.data(ui::home::ContactsModel::IdRole).toString() == kStackBob)
                bobRow = ix;
        }
        return bobRow.isValid();
    }, 30000)) << "bob is not listed";
    contacts->list()->scrollTo(bobRow);
    QTest::mouseClick(contacts->list()->viewport(), Qt::LeftButton, {}, contacts->list()->visualRect(bobRow).center());
    profile = profileOnTop();
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(profile->isFriend());
    EXPECT_EQ(profile->findChild<QWidget*>(QStringLiteral("profileAddFriend")), nullptr);

    // A remark names him on the page and on alice's friend record.
    click(profile, "profileRemark");
    ASSERT_NO_FATAL_FAILURE(confirmDialog(QStringLiteral("Bobby")));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* name = profile->findChild<QLabel*>(QStringLiteral("profileName"));
        return name && name->text() == QStringLiteral("Bobby");
    }, 30000));
    EXPECT_NE(profile->findChild<QLabel*>(QStringLiteral("profileNickname")), nullptr);
    const QList<openim::FriendInfo> mine = await(im->sdk().friendshipManager().getFriendsInfo({kStackBob}), 10000);
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine.first().remark.value_or(QString()), QStringLiteral("Bobby"));

    // A nudge reaches bob's client as a notice with alice's nudge text.
    ASSERT_EQ(bizAs(kStackAlice, "PUT", QStringLiteral("/me/nudge"),
                    QJsonObject{{"mode", "friends"}, {"text", "please read my note"}})
                  .status,
              200);
    click(profile, "profileNudge");
    ASSERT_NO_FATAL_FAILURE(confirmDialog());
    const auto nudged = bob->waitEvent(ev::RecvCustomBusiness, [](const QJsonValue& v) {
        const QString text = v.isString() ? v.toString() : QString::fromUtf8(QJsonDocument(v.toObject()).toJson());
        return text.contains(QStringLiteral("kesh.nudge"));
    });
    ASSERT_TRUE(nudged.has_value());
    const QString seen = nudged->json().isString() ? nudged->json().toString()
                                                   : QString::fromUtf8(QJsonDocument(nudged->json().toObject()).toJson());
    EXPECT_TRUE(seen.contains(QStringLiteral("please read my note"))) << seen.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !profile->nudging(); }, 10000));
    EXPECT_EQ(ui::currentToast() ? ui::currentToast()->text() : QString(), kesh::t(QStringLiteral("userProfile.nudgeSent")));

    // A second nudge within the minute is refused before anything is asked.
    click(profile, "profileNudge");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !profile->nudging(); }, 10000));
    EXPECT_EQ(nav->findChild<ui::ModalDialog*>(), nullptr);
    EXPECT_TRUE(ui::currentToast() && ui::currentToast()->text().contains(QStringLiteral("nudged a moment ago")));
}

// The message menu offers a nudge for alice's own unread message and runs the
// same flow; bob's client gets it.
TEST_F(ProfileStack, TheMessageMenuNudgesThePeerAboutAnUnreadMessage)
{
    ASSERT_EQ(bizAs(kStackBob, "PUT", QStringLiteral("/me/nudge"), QJsonObject{{"mode", "all"}, {"text", ""}}).status, 200);
    ui::chat::ChatPage& chat = openChat(chatWith(kStackBob));
    typeAndSend(chat, QStringLiteral("did you see this?"));
    QString sent;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        chat.state().flush();
        for (const openim::Message& m : chat.state().messages)
            if (m.textElem && m.textElem->content == QStringLiteral("did you see this?") && m.status.value_or(0) == 2)
                sent = m.clientMsgID.value_or(QString());
        return !sent.isEmpty();
    }, 30000));
    ASSERT_TRUE(offers(chat, sent, QStringLiteral("nudge")));
    ASSERT_TRUE(choose(chat, sent, QStringLiteral("nudge")));
    ASSERT_NO_FATAL_FAILURE(confirmDialog());
    const auto nudged = bob->waitEvent(ev::RecvCustomBusiness, [](const QJsonValue& v) {
        const QString text = v.isString() ? v.toString() : QString::fromUtf8(QJsonDocument(v.toObject()).toJson());
        return text.contains(QStringLiteral("kesh.nudge")) && text.contains(kStackAlice);
    });
    EXPECT_TRUE(nudged.has_value());
    // A message from bob is not alice's to nudge about.
    const QString theirs = bobSends(bob->create("create_text_message", {QStringLiteral("yes")}));
    ASSERT_TRUE(drawn(chat, theirs));
    EXPECT_FALSE(offers(chat, theirs, QStringLiteral("nudge")));
}

// From bob's profile alice invites him as a couple; bob accepts over the
// business API; the profile's pair row opens the pair page, which ends the
// pair and leaves once.
TEST_F(ProfileStack, AliceInvitesBobAsACoupleFromHisProfileAndEndsThePairOnItsPage)
{
    // Friends first: only friends are offered the invitation.
    await(im->sdk().friendshipManager().addFriend(kStackBob, QStringLiteral("hi")), 10000);
    ASSERT_TRUE(bob->call("accept_friend_application", {QJsonObject{{"toUserID", kStackAlice}, {"handleMsg", ""}}}).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto check = await(im->sdk().friendshipManager().checkFriend({kStackBob}), 10000);
        return !check.isEmpty() && check.first().result.value_or(0) == 1;
    }, 30000));
    ui::chat::ChatPage& chat = openChat(chatWith(kStackBob));
    auto opening = ui::push(&chat, ui::nav::pages().userProfile(kStackBob));
    UserProfilePage* profile = profileOnTop();
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return profile->findChild<QPushButton*>(QStringLiteral("pair-invite")) != nullptr; }, 10000));
    click(profile, "pair-invite");

    // The sheet: couple is chosen at first; sending reaches the server.
    ui::ModalDialog* sheet = dialog();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("pairInviteSheet"));
    EXPECT_TRUE(sheet->findChild<QPushButton*>(QStringLiteral("kind-couple"))->isChecked());
    sheet->findChild<QPushButton*>(QStringLiteral("send"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui::currentToast() && ui::currentToast()->text() == kesh::t(QStringLiteral("pairs.sent")); }, 30000));
    auto bobsPairs = [&] {
        const QJsonObject envelope = QJsonDocument::fromJson(bizAs(kStackBob, "GET", QStringLiteral("/pairs")).body).object();
        return envelope.contains("data") ? envelope.value("data").toObject() : envelope;
    };
    const QJsonArray incoming = bobsPairs().value("incoming").toArray();
    ASSERT_EQ(incoming.size(), 1) << QJsonDocument(bobsPairs()).toJson().toStdString();
    EXPECT_EQ(incoming.first().toObject().value("from").toString(), kStackAlice);
    EXPECT_EQ(incoming.first().toObject().value("kind").toString(), QStringLiteral("couple"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return profile->findChild<QWidget*>(QStringLiteral("pair-waiting")) != nullptr; }, 30000));

    // Bob accepts; alice's profile shows the pair row, which opens the pair page.
    ASSERT_EQ(bizAs(kStackBob, "POST", QStringLiteral("/pairs/accept"), QJsonObject{{"from", kStackAlice}, {"public", false}}).status, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto loading = im->pairs().load();
        QCoro::waitFor(std::move(loading));
        return profile->findChild<QPushButton*>(QStringLiteral("pair-row")) != nullptr;
    }, 30000));
    click(profile, "pair-row");
    ui::us::PairPage* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = qobject_cast<ui::us::PairPage*>(pushedPage())) != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChild<QLabel*>(QStringLiteral("days")) != nullptr; }, 10000));
    EXPECT_NE(page->findChild<QLabel*>(QStringLiteral("onlyUs")), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* name = page->findChild<QLabel*>(QStringLiteral("peerName"));
        return name && name->text() == QStringLiteral("BOB");
    }, 10000));

    // Ending asks first, toasts, and pops the page once.
    const int depth = nav->depth();
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("end")), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(confirmDialog());
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == depth - 1; }, 30000));
    EXPECT_EQ(ui::currentToast() ? ui::currentToast()->text() : QString(), kesh::t(QStringLiteral("pairs.ended")));
    QTest::qWait(200);
    EXPECT_EQ(nav->depth(), depth - 1) << "the page left once";
    EXPECT_TRUE(bobsPairs().value("pairs").toArray().isEmpty());
}

// Bob invites alice (publicly) over the business API; her profile of bob
// offers the answer, asks whether to show the pair and accepts it privately.
TEST_F(ProfileStack, AliceAnswersBobsPublicInviteFromHisProfile)
{
    await(im->sdk().friendshipManager().addFriend(kStackBob, QStringLiteral("hi")), 10000);
    ASSERT_TRUE(bob->call("accept_friend_application", {QJsonObject{{"toUserID", kStackAlice}, {"handleMsg", ""}}}).ok());
    ASSERT_EQ(bizAs(kStackBob, "POST", QStringLiteral("/pairs/invite"),
                    QJsonObject{{"to", kStackAlice}, {"kind", "bestie"}, {"public", true}})
                  .status,
              200);
    ui::chat::ChatPage& chat = openChat(chatWith(kStackBob));
    auto opening = ui::push(&chat, ui::nav::pages().userProfile(kStackBob));
    UserProfilePage* profile = profileOnTop();
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto loading = im->pairs().load();
        QCoro::waitFor(std::move(loading));
        return profile->findChild<QPushButton*>(QStringLiteral("pairAccept")) != nullptr;
    }, 30000)) << "the invitation reached alice's store";
    click(profile, "pairAccept");
    // The inviter asked to show the pair: alice is asked, and keeps it private.
    ui::ModalDialog* ask = dialog();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->objectName(), QStringLiteral("pairAcceptDialog"));
    ask->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return profile->findChild<QPushButton*>(QStringLiteral("pair-row")) != nullptr; }, 30000));
    EXPECT_EQ(ui::currentToast() ? ui::currentToast()->text() : QString(), kesh::t(QStringLiteral("pairs.now")));
    const QJsonObject envelope = QJsonDocument::fromJson(bizAs(kStackAlice, "GET", QStringLiteral("/pairs")).body).object();
    const QJsonObject mine = envelope.contains("data") ? envelope.value("data").toObject() : envelope;
    const QJsonArray pairs = mine.value("pairs").toArray();
    ASSERT_EQ(pairs.size(), 1) << QJsonDocument(mine).toJson().toStdString();
    EXPECT_EQ(pairs.first().toObject().value("kind").toString(), QStringLiteral("bestie"));
    EXPECT_FALSE(pairs.first().toObject().value("mePublic").toBool());
}

} // namespace
} // namespace kesh::test
