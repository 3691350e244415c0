// The group information page as users reach it: from the chat title, signed in
// against the in-process development server, with bob in a peer process.
#include "tests/ui_chat_page/chat_page_fixture.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "src/ui/nav/pages.h"
#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_title.h"
#include "src/ui/groups/channel_info_page.h"
#include "src/ui/groups/chat_info.h"
#include "src/ui/groups/group_info_page.h"
#include "src/ui/groups/group_info_rules.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/modal.h"

namespace kesh::test {
namespace {

using ui::groups::GroupInfoPage;
using ui::groups::InfoRow;
using ui::groups::SwitchRow;

class GroupInfoStack : public ChatPageUser {
protected:
    void SetUp() override
    {
        ChatPageUser::SetUp();
        // The chat's information action, wired as the application wires it.
        kesh::ui::nav::pages().chatInfo.install(ui::groups::chatInfoOpener([this] {
            ui::groups::GroupInfoDeps d;
            d.im = im.get();
            d.admins = &admins;
            return d;
        }));
    }
    void TearDown() override
    {
        kesh::ui::nav::pages().chatInfo.install({});
        ChatPageUser::TearDown();
    }

    // Taps the avatar in the chat's title; the information page once loaded.
    GroupInfoPage* openInfo(ui::chat::ChatPage& chat)
    {
        auto* title = chat.wiring().extras()->titleParts();
        auto* avatar = title ? title->findChild<ui::Avatar*>() : nullptr;
        if (!avatar) {
            ADD_FAILURE() << "no avatar in the title";
            return nullptr;
        }
        QTest::mouseClick(avatar, Qt::LeftButton);
        GroupInfoPage* page = nullptr;
        const bool shown =
            QTest::qWaitFor([&] { return (page = qobject_cast<GroupInfoPage*>(pushedPage())) && page->loaded(); }, 20000);
        return shown ? page : nullptr;
    }

    // Waits for the next load of the page to finish.
    static bool reloaded(GroupInfoPage* page, const std::function<bool()>& until)
    {
        return QTest::qWaitFor([&] { return until(); }, 20000) && page->loaded();
    }

    template <typename W>
    static W* row(GroupInfoPage* page, const char* name)
    {
        return page->findChild<W*>(QString::fromLatin1(name));
    }

    // The dialog or sheet of that name once shown.
    ui::ModalDialog* dialog(const char* name)
    {
        ui::ModalDialog* d = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            for (ui::ModalDialog* m : nav->window()->findChildren<ui::ModalDialog*>(QString::fromLatin1(name)))
                if (m->isVisible())
                    d = m;
            return d != nullptr;
        }, 5000);
        return shown ? d : nullptr;
    }

    static void press(ui::ModalDialog* d, const QString& button)
    {
        auto* b = d ? d->findChild<QPushButton*>(button) : nullptr;
        ASSERT_TRUE(b) << button.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // alice's group "Hikers" with bob, its chat open and its information page over it.
    GroupInfoPage* openOwnGroupInfo(QString* gid)
    {
        openim::GroupInfo info;
        info.groupName = "Hikers";
        *gid = await(im->sdk().groupManager().createGroup(info, {kStackBob}), 30000).groupID.value_or(QString());
        if (gid->isEmpty()) {
            ADD_FAILURE() << "no group made";
            return nullptr;
        }
        return openInfo(openChat(await(im->conversationFor(*gid, std::nullopt), 30000)));
    }

    // The group's conversation once alice's core knows it.
    openim::ConversationInfo conversationOnceKnown(const QString& gid)
    {
        openim::ConversationInfo c;
        const bool known = QTest::qWaitFor([&] {
            try {
                c = await(im->conversationFor(gid, std::nullopt), 10000);
            } catch (const std::exception&) {
                return false;
            }
            return true;
        }, 30000);
        EXPECT_TRUE(known) << "no conversation for " << gid.toStdString();
        return c;
    }

    QJsonObject bobsGroup(const QString& gid)
    {
        const QJsonArray found = bob->call("get_specified_groups_info", {QString("[\"%1\"]").arg(gid)}).json().toArray();
        return found.isEmpty() ? QJsonObject() : found.first().toObject();
    }
    QJsonObject bobsRecordOf(const QString& gid, const QString& user)
    {
        const QJsonArray found = bob->call("get_group_member_list", {gid, 0, 0, 100}).json().toArray();
        for (const QJsonValue& m : found)
            if (m.toObject().value("userID").toString() == user)
                return m.toObject();
        return {};
    }
};

TEST_F(GroupInfoStack, OwnerRunsTheGroupFromTheChatTitle)
{
    QString gid;
    GroupInfoPage* page = openOwnGroupInfo(&gid);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->state().myRole, 100);

    // The owner's page: management, no report, dissolving instead of leaving.
    EXPECT_TRUE(row<SwitchRow>(page, "muteAll"));
    EXPECT_FALSE(row<InfoRow>(page, "report"));
    ASSERT_TRUE(row<InfoRow>(page, "leave"));
    EXPECT_EQ(row<InfoRow>(page, "leave")->title(), kesh::t("groupInfo.dismiss"));
    ASSERT_TRUE(row<InfoRow>(page, "member-bob"));

    // Publishing an announcement: bob's copy of the group carries it.
    QTest::mouseClick(row<InfoRow>(page, "announcement"), Qt::LeftButton);
    ui::ModalDialog* editor = dialog("promptDialog");
    ASSERT_TRUE(editor);
    auto* field = editor->findChild<QLineEdit*>("promptField");
    ASSERT_TRUE(field);
    field->clear();
    QTest::keyClicks(field, "Boots on at eight");
    press(editor, "okButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobsGroup(gid).value("notification").toString() == "Boots on at eight"; }, 20000));
    EXPECT_TRUE(reloaded(page, [&] { return row<InfoRow>(page, "announcement")->subtitle() == "Boots on at eight"; }));

    // Muting everyone: bob's group shows the muted status.
    row<SwitchRow>(page, "muteAll")->box()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobsGroup(gid).value("status").toInt() == 3; }, 20000));
    EXPECT_TRUE(reloaded(page, [&] { return row<SwitchRow>(page, "muteAll")->box()->isChecked(); }));

    // Listing the group publicly locks the history switch on.
    row<SwitchRow>(page, "public")->box()->click();
    ASSERT_TRUE(reloaded(page, [&] { return page->state().isPublic; }));
    SwitchRow* history = row<SwitchRow>(page, "history");
    ASSERT_TRUE(history);
    EXPECT_FALSE(history->box()->isEnabled());
    EXPECT_EQ(history->subtitle(), kesh::t("groupManage.historyPublic"));

    // Muting bob for ten minutes from his row's sheet.
    QTest::mouseClick(row<InfoRow>(page, "member-bob"), Qt::LeftButton);
    ui::ModalDialog* sheet = dialog("memberActions");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->findChild<QPushButton*>("kick"));
    EXPECT_TRUE(sheet->findChild<QPushButton*>("transfer"));
    press(sheet, "mute");
    ui::ModalDialog* durations = dialog("muteOptions");
    ASSERT_TRUE(durations);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    press(durations, "mute-600");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobsRecordOf(gid, kStackAlice).isEmpty() == false
                                             && bobsRecordOf(gid, kStackBob).value("muteEndTime").toInteger() > before; },
                                20000));
}

TEST_F(GroupInfoStack, OwnerEditsTheNameJoinModeAndNewcomerSwitches)
{
    QString gid;
    GroupInfoPage* page = openOwnGroupInfo(&gid);
    ASSERT_TRUE(page);

    // The name, from the title bar's edit button: the page and bob's copy carry the new one.
    auto* edit = page->findChild<QToolButton*>("editName");
    ASSERT_TRUE(edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    ui::ModalDialog* prompt = dialog("promptDialog");
    ASSERT_TRUE(prompt);
    auto* field = prompt->findChild<QLineEdit*>("promptField");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Hikers");
    field->clear();
    QTest::keyClicks(field, "  Summit crew  ");
    press(prompt, "okButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobsGroup(gid).value("groupName").toString() == "Summit crew"; }, 20000));
    EXPECT_TRUE(reloaded(page, [&] {
        auto* name = page->findChild<QLabel*>("groupName");
        return name && name->text() == "Summit crew";
    }));

    // The join mode, from its sheet: bob's copy asks no approval; the row says so.
    QTest::mouseClick(row<InfoRow>(page, "joinMode"), Qt::LeftButton);
    ui::ModalDialog* modes = dialog("joinModes");
    ASSERT_TRUE(modes);
    press(modes, "joinMode-2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobsGroup(gid).value("needVerification").toInt() == 2; }, 20000));
    EXPECT_TRUE(reloaded(page, [&] { return row<InfoRow>(page, "joinMode")->subtitle() == ui::groups::joinModeText(2); }));

    // History for newcomers off and members' pins on: the server holds both, bob reads them.
    row<SwitchRow>(page, "history")->box()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return QJsonDocument::fromJson(bizAs(kStackBob, "GET", "/groups/" + gid + "/history").body).object().value("hidden").toBool();
    }, 20000));
    EXPECT_TRUE(reloaded(page, [&] { return row<SwitchRow>(page, "history")->subtitle() == kesh::t("groupManage.historyOff"); }));
    EXPECT_FALSE(row<SwitchRow>(page, "history")->box()->isChecked());
    row<SwitchRow>(page, "membersPin")->box()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return QJsonDocument::fromJson(bizAs(kStackBob, "GET", "/groups/" + gid + "/pin-setting").body)
            .object()
            .value("membersPin")
            .toBool();
    }, 20000));
    EXPECT_TRUE(reloaded(page, [&] { return row<SwitchRow>(page, "membersPin")->subtitle() == kesh::t("groupManage.membersPinOn"); }));

    // A cancelled name prompt changes nothing.
    QTest::mouseClick(page->findChild<QToolButton*>("editName"), Qt::LeftButton);
    prompt = dialog("promptDialog");
    ASSERT_TRUE(prompt);
    prompt->reject();
    EXPECT_EQ(bobsGroup(gid).value("groupName").toString(), "Summit crew");
}

// An administrator whom bob gave only the right to mute: the page offers what
// that right allows and locks the rest; muting everyone reaches bob.
TEST_F(GroupInfoStack, AnAdministratorsPageFollowsItsRights)
{
    const PeerResult created = bob->call(
        "create_group", {QString(R"({"groupInfo":{"groupName":"Bob's band"},"memberUserIDs":["%1"]})").arg(kStackAlice)});
    ASSERT_TRUE(created.ok()) << created.message.toStdString();
    const QString gid = created.json().toObject().value("groupID").toString();
    ASSERT_FALSE(gid.isEmpty());
    const PeerResult promoted = bob->call(
        "set_group_member_info", {QString(R"({"groupID":"%1","userID":"%2","roleLevel":60})").arg(gid, kStackAlice)});
    ASSERT_TRUE(promoted.ok()) << promoted.message.toStdString();
    const api::HttpResponse granted = bizAs(kStackBob, "PUT", "/groups/" + gid + "/admins/" + kStackAlice,
                                            {{"rights", QJsonObject{{"banUsers", true}}}});
    ASSERT_EQ(granted.status, 200) << granted.body.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        try {
            const auto mine = await(im->sdk().groupManager().getGroupMembersInfo(gid, {kStackAlice}), 10000);
            return !mine.isEmpty() && mine.first().roleLevel.value_or(0) == 60;
        } catch (const std::exception&) {
            return false;
        }
    }, 30000));
    ui::chat::ChatPage& chat = openChat(await(im->conversationFor(gid, std::nullopt), 30000));
    GroupInfoPage* page = openInfo(chat);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->state().myRole, 60);

    EXPECT_FALSE(page->findChild<QToolButton*>("editName"));
    EXPECT_FALSE(row<InfoRow>(page, "announcement"));
    EXPECT_FALSE(row<InfoRow>(page, "inviteLink"));
    EXPECT_FALSE(row<InfoRow>(page, "applications"));
    ASSERT_TRUE(row<InfoRow>(page, "joinMode"));
    EXPECT_FALSE(row<InfoRow>(page, "joinMode")->isEnabled());
    for (const char* name : {"public", "history", "membersPin"}) {
        ASSERT_TRUE(row<SwitchRow>(page, name)) << name;
        EXPECT_FALSE(row<SwitchRow>(page, name)->box()->isEnabled()) << name;
    }
    ASSERT_TRUE(row<SwitchRow>(page, "muteAll"));
    ASSERT_TRUE(row<SwitchRow>(page, "muteAll")->box()->isEnabled());
    row<SwitchRow>(page, "muteAll")->box()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobsGroup(gid).value("status").toInt() == 3; }, 20000));
    EXPECT_TRUE(reloaded(page, [&] { return row<SwitchRow>(page, "muteAll")->box()->isChecked(); }));
}

// A channel's owner edits its name, introduction, picture and signature from
// the information page; bob, a subscriber, sees each change.
TEST_F(GroupInfoStack, ChannelOwnerEditsWhatSubscribersSee)
{
    const api::HttpResponse made = bizAs(kStackAlice, "POST", "/channels",
                                         {{"name", "Ridge news"}, {"public", true}, {"username", "ridge_news"}});
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const QString cid = QJsonDocument::fromJson(made.body).object().value("id").toString();
    ASSERT_FALSE(cid.isEmpty());
    ASSERT_EQ(bizAs(kStackBob, "POST", "/channels/" + cid + "/subscribe").status, 200);
    auto bobsCard = [&] {
        return QJsonDocument::fromJson(bizAs(kStackBob, "GET", "/channel-names/ridge_news").body).object();
    };

    // The channel's chat as the first route, its information page over it.
    openChat(conversationOnceKnown(cid));
    ASSERT_FALSE(HasFailure());
    auto* page = new ui::groups::ChannelInfoPage(cid, ui::groups::ChannelInfoDeps::fromIm(im.get()));
    auto pushing = nav->push(page);
    Q_UNUSED(pushing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded() && page->info(); }, 30000));
    ASSERT_EQ(page->info()->role, 100);
    auto reloadedTo = [&](const std::function<bool()>& until) {
        return QTest::qWaitFor([&] { return page->loaded() && page->info() && until(); }, 20000);
    };

    // The name, from the title bar's edit button.
    auto* edit = page->findChild<QToolButton*>("editName");
    ASSERT_TRUE(edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    ui::ModalDialog* prompt = dialog("promptDialog");
    ASSERT_TRUE(prompt);
    auto* field = prompt->findChild<QLineEdit*>("promptField");
    ASSERT_TRUE(field);
    field->clear();
    QTest::keyClicks(field, "Ridge daily");
    press(prompt, "okButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobsCard().value("name").toString() == "Ridge daily"; }, 20000));
    EXPECT_TRUE(reloadedTo([&] {
        auto* name = page->findChild<QLabel*>("channelName");
        return name && name->text() == "Ridge daily";
    }));

    // The introduction, from its row: the card bob previews carries it.
    auto* intro = page->findChild<InfoRow*>("intro");
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->subtitle(), kesh::t("userProfile.notSet"));
    QTest::mouseClick(intro, Qt::LeftButton);
    prompt = dialog("promptDialog");
    ASSERT_TRUE(prompt);
    QTest::keyClicks(prompt->findChild<QLineEdit*>("promptField"), "Weather first");
    press(prompt, "okButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobsCard().value("intro").toString() == "Weather first"; }, 20000));
    EXPECT_TRUE(reloadedTo([&] {
        auto* row = page->findChild<InfoRow*>("intro");
        return row && row->subtitle() == "Weather first";
    }));

    // The picture, from a tap on it and the file dialog: bob's card gets an address.
    QImage picture(900, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString file = dir.filePath("ridge.png");
    ASSERT_TRUE(picture.save(file));
    QTest::mouseClick(page->findChild<QWidget*>("channelAvatar"), Qt::LeftButton);
    QFileDialog* files = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (files = nav->window()->findChild<QFileDialog*>()) && files->isVisible(); }, 5000));
    files->selectFile(file);
    static_cast<QDialog*>(files)->accept(); // the dialog's own accept, as its Open button
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bobsCard().value("faceURL").toString().isEmpty(); }, 30000));

    // The signature switch: bob reads the channel signed.
    auto* sign = page->findChild<SwitchRow*>("signature");
    ASSERT_TRUE(sign);
    EXPECT_FALSE(sign->box()->isChecked());
    sign->box()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return QJsonDocument::fromJson(bizAs(kStackBob, "GET", "/channels/" + cid).body).object().value("sign").toBool();
    }, 20000));
    EXPECT_TRUE(reloadedTo([&] {
        auto* row = page->findChild<SwitchRow*>("signature");
        return row && row->box()->isChecked();
    }));
}

TEST_F(GroupInfoStack, MemberSeesMemberRowsAndLeaves)
{
    const PeerResult created = bob->call(
        "create_group", {QString(R"({"groupInfo":{"groupName":"Bob's band"},"memberUserIDs":["%1"]})").arg(kStackAlice)});
    ASSERT_TRUE(created.ok()) << created.message.toStdString();
    const QString gid = created.json().toObject().value("groupID").toString();
    ASSERT_FALSE(gid.isEmpty());
    const openim::ConversationInfo c = conversationOnceKnown(gid);
    ASSERT_FALSE(HasFailure());
    ui::chat::ChatPage& chat = openChat(c);
    GroupInfoPage* page = openInfo(chat);
    ASSERT_TRUE(page);

    // An ordinary member: no management, no editing, report and leave.
    EXPECT_EQ(page->state().myRole, 20);
    EXPECT_FALSE(row<SwitchRow>(page, "muteAll"));
    EXPECT_FALSE(page->findChild<QWidget*>("editName"));
    EXPECT_TRUE(row<InfoRow>(page, "report"));
    EXPECT_FALSE(row<InfoRow>(page, "announcement")); // none set, and no right to set one
    ASSERT_TRUE(row<InfoRow>(page, "leave"));
    EXPECT_EQ(row<InfoRow>(page, "leave")->title(), kesh::t("groupInfo.quit"));

    // Bob's row offers alice nothing but his name.
    QTest::mouseClick(row<InfoRow>(page, "member-bob"), Qt::LeftButton);
    ui::ModalDialog* sheet = dialog("memberActions");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChildren<QPushButton*>().size(), 1);
    sheet->reject();

    // Leaving: bob's member list loses alice and the navigation returns to the chat list's route.
    QTest::mouseClick(row<InfoRow>(page, "leave"), Qt::LeftButton);
    ui::ModalDialog* confirm = dialog("confirmDialog");
    ASSERT_TRUE(confirm);
    press(confirm, "okButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bobsRecordOf(gid, kStackAlice).isEmpty() && !bobsRecordOf(gid, kStackBob).isEmpty(); },
                                20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 5000));
}

} // namespace
} // namespace kesh::test
