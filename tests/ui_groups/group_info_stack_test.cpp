// The group information page as users reach it: from the chat title, signed in
// against the in-process development server, with bob in a peer process.
#include "tests/ui_chat_page/chat_page_fixture.h"

#include <QCheckBox>
#include <QDateTime>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_title.h"
#include "src/ui/groups/chat_info.h"
#include "src/ui/groups/group_info_page.h"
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
        ui::chat::ChatExtrasHost::infoPageSeam() = ui::groups::chatInfoOpener([this] {
            ui::groups::GroupInfoDeps d;
            d.im = im.get();
            d.admins = &admins;
            return d;
        });
    }
    void TearDown() override
    {
        ui::chat::ChatExtrasHost::infoPageSeam() = nullptr;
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
    openim::GroupInfo info;
    info.groupName = "Hikers";
    const QString gid = await(im->sdk().groupManager().createGroup(info, {kStackBob}), 30000).groupID.value_or(QString());
    ASSERT_FALSE(gid.isEmpty());
    ui::chat::ChatPage& chat = openChat(await(im->conversationFor(gid, std::nullopt), 30000));
    GroupInfoPage* page = openInfo(chat);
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

TEST_F(GroupInfoStack, MemberSeesMemberRowsAndLeaves)
{
    const PeerResult created = bob->call(
        "create_group", {QString(R"({"groupInfo":{"groupName":"Bob's band"},"memberUserIDs":["%1"]})").arg(kStackAlice)});
    ASSERT_TRUE(created.ok()) << created.message.toStdString();
    const QString gid = created.json().toObject().value("groupID").toString();
    ASSERT_FALSE(gid.isEmpty());
    openim::ConversationInfo c;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        try {
            c = await(im->conversationFor(gid, std::nullopt), 10000);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }, 30000));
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
