// Groups over the whole stack as a user reaches them: signed in through the
// real sign-in page, a group created on the new-group page with bob (a peer
// process), then administered from the chat's title.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QSqlQuery>

#include "src/api/groups/groups_client.h"
#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_extras_host.h"
#include "src/ui/chat/chat_title.h"
#include "src/ui/groups/admin_rights_page.h"
#include "src/ui/groups/group_admins_page.h"
#include "src/ui/groups/pick_member_page.h"
#include "src/ui/groups/chat_info.h"
#include "src/ui/groups/group_info_page.h"
#include "src/ui/groups/group_pages.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/new_group_page.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/groups/pick_friends_page.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"

namespace kesh::test {
namespace {

using namespace ui::groups;

class GroupsFullStack : public ChatFullStack {
protected:
    void SetUp() override
    {
        ChatFullStack::SetUp();
        if (HasFatalFailure())
            return;
        // alice and bob are friends before alice signs in.
        ASSERT_NO_FATAL_FAILURE(befriendAliceAndBob());
        // As the application wires them: the group pages, chats opened by target, the title's information action.
        installGroupPages();
        setConversationFinder([](ChatTarget target) -> QCoro::Task<Conversation> {
            auto finding = im::Im::I().conversationFor(target.groupID.isEmpty() ? std::nullopt : std::optional(target.groupID),
                                                       target.userID.isEmpty() ? std::nullopt : std::optional(target.userID));
            const openim::ConversationInfo c = co_await std::move(finding);
            co_return Conversation{c.conversationID.value_or(QString()), QVariant(c.toJson())};
        });
        kesh::ui::nav::pages().chatInfo.install(chatInfoOpener([this] {
            GroupInfoDeps d;
            d.im = im.get();
            d.admins = &admins;
            addGroupPages(d);
            return d;
        }));
    }
    void TearDown() override
    {
        kesh::ui::nav::pages().chatInfo.install({});
        setConversationFinder({});
        ChatFullStack::TearDown();
    }

    static void clickRow(PersonListView* list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    }
    ui::ModalDialog* sheet(const char* name)
    {
        ui::ModalDialog* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (auto* d : window->findChildren<ui::ModalDialog*>(QString::fromLatin1(name)))
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        }, 10000);
        return found;
    }
    QJsonObject bobsRecordOf(const QString& gid, const QString& user)
    {
        for (const QJsonValue& m : peer->call("get_group_member_list", {gid, 0, 0, 100}).json().toArray())
            if (m.toObject().value("userID").toString() == user)
                return m.toObject();
        return {};
    }
};

TEST_F(GroupsFullStack, ACreatedGroupsOwnerMakesThePeerAnAdministrator)
{
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    peer = &startPeer(chatBob);
    ASSERT_FALSE(HasFailure());

    // The new-chat menu's "newGroup" entry: name the group and pick bob.
    auto pushing = push(app->rootNavigator()->topPage(), kesh::ui::nav::pages().newGroup());
    auto* create = waitTop<NewGroupPage>();
    ASSERT_NE(create, nullptr);
    QTest::keyClicks(create->findChild<QLineEdit*>("groupName"), QStringLiteral("Ridge walkers"));
    QTest::mouseClick(create->findChild<InfoRow*>("pickMembers"), Qt::LeftButton);
    PickFriendsPage* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = qobject_cast<PickFriendsPage*>(topPage())) && picker->offeredCount() == 1; },
                                30000));
    clickRow(picker->findChild<PersonListView*>(), 0);
    picker->findChild<ui::BarButton*>("done")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return create->picked() == QStringList{chatBob}; }, 10000));
    create->findChild<QPushButton*>("create")->click();

    // The group's chat opens; bob is in the group and his message arrives.
    chat::ChatPage* chat = waitTop<chat::ChatPage>();
    ASSERT_NE(chat, nullptr);
    const QString gid = chat->state().conv().groupID.value_or(QString());
    ASSERT_FALSE(gid.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bobsRecordOf(gid, chatBob).isEmpty(); }, 30000));
    peer->sendText(QStringLiteral("made it to the ridge"), QString(), gid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(*chat, QStringLiteral("made it to the ridge")); }, 30000));

    // From the chat title: the group information, bob's member sheet, his rights page.
    auto* avatar = chat->wiring().extras()->titleParts()->findChild<ui::Avatar*>();
    ASSERT_NE(avatar, nullptr);
    QTest::mouseClick(avatar, Qt::LeftButton);
    GroupInfoPage* info = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (info = qobject_cast<GroupInfoPage*>(topPage())) && info->loaded(); }, 30000));
    ASSERT_EQ(info->state().myRole, 100);
    auto* bobRow = info->findChild<InfoRow*>(QStringLiteral("member-") + chatBob);
    ASSERT_NE(bobRow, nullptr);
    QTest::mouseClick(bobRow, Qt::LeftButton);
    ui::ModalDialog* actions = sheet("memberActions");
    ASSERT_NE(actions, nullptr);
    auto* rightsEntry = actions->findChild<QPushButton*>("rights");
    ASSERT_NE(rightsEntry, nullptr);
    EXPECT_EQ(rightsEntry->text(), kesh::t("components.memberActions.admin"));
    rightsEntry->click();
    AdminRightsPage* rights = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (rights = qobject_cast<AdminRightsPage*>(topPage())) && rights->loaded(); }, 30000));
    // The owner hands out the default set; pinning stays with the owner here.
    auto* pins = rights->findChild<SwitchRow*>("right-pinMessages");
    ASSERT_NE(pins, nullptr);
    pins->box()->click();
    QTest::keyClicks(rights->findChild<QLineEdit*>("titleField"), QStringLiteral("Guide"));
    rights->findChild<ui::BarButton*>("save")->click();

    // bob's own record of himself reads level 60; the administrators carry his title and rights.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobsRecordOf(gid, chatBob).value("roleLevel").toInt() == 60; }, 30000));
    const QList<api::GroupAdmin> staff = await(im->biz().groups().getGroupAdmins(gid), 30000);
    const auto bobEntry = std::find_if(staff.begin(), staff.end(), [](const api::GroupAdmin& a) { return a.userID == chatBob; });
    ASSERT_NE(bobEntry, staff.end());
    EXPECT_EQ(bobEntry->title, QStringLiteral("Guide"));
    EXPECT_EQ(bobEntry->promotedBy, chatAlice);
    EXPECT_FALSE(bobEntry->rights.pinMessages);
    EXPECT_TRUE(bobEntry->rights.banUsers);
    // Back on the information page after the rights page closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return qobject_cast<GroupInfoPage*>(topPage()) != nullptr; }, 10000));
}

} // namespace
} // namespace kesh::test
