// Channels over the whole stack as a user reaches them: signed in through the
// real sign-in page, alice creates a public channel and opens its information
// from the chat title; she finds bob's channel in the directory, previews it,
// subscribes, and bob's post reaches her chat.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QTabBar>

#include "src/api/app_config.h"
#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_extras_host.h"
#include "src/ui/chat/chat_title.h"
#include "src/ui/groups/channel_directory.h"
#include "src/ui/groups/channel_info_page.h"
#include "src/ui/groups/channel_pages.h"
#include "src/ui/groups/channel_preview_page.h"
#include "src/ui/groups/chat_info.h"
#include "src/ui/groups/group_info_page.h"
#include "src/ui/groups/group_pages.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/new_channel_page.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/groups/public_groups_page.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/nav.h"
#include "src/util/share_link.h"

namespace kesh::test {
namespace {

using namespace ui::groups;

class ChannelsFullStackUi : public ChatFullStack {
protected:
    void SetUp() override
    {
        ChatFullStack::SetUp();
        if (HasFatalFailure())
            return;
        // As the application wires them: the group and channel pages, chats by target, the title's information action.
        installGroupPages();
        installChannelPages();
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
            d.hooks.channelInfo = [](QString groupID) {
                return nav::pages().channelInfo(groupID);
            };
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

};

TEST_F(ChannelsFullStackUi, ACreatedChannelsInformationAndSubscribingFromTheDirectory)
{
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    ASSERT_TRUE(api::AppConfig::I().c().channels);

    // The new-chat menu's "newChannel": a public channel with a username.
    auto pushing = push(topPage(), kesh::ui::nav::pages().newChannel());
    auto* create = waitTop<NewChannelPage>();
    ASSERT_NE(create, nullptr);
    QTest::keyClicks(create->findChild<QLineEdit*>("channelName"), QStringLiteral("Ridge news"));
    create->findChild<SwitchRow*>("public")->box()->click();
    QTest::keyClicks(create->findChild<QLineEdit*>("channelUsername"), QStringLiteral("@ridge_news"));
    create->findChild<QPushButton*>("create")->click();

    // Its chat opens; from the title, the information page shows the channel to its owner.
    chat::ChatPage* chat = waitTop<chat::ChatPage>();
    ASSERT_NE(chat, nullptr);
    const QString mine = chat->state().conv().groupID.value_or(QString());
    ASSERT_FALSE(mine.isEmpty());
    auto* avatar = chat->wiring().extras()->titleParts()->findChild<ui::Avatar*>();
    ASSERT_NE(avatar, nullptr);
    QTest::mouseClick(avatar, Qt::LeftButton);
    ChannelInfoPage* info = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (info = topPage()->findChild<ChannelInfoPage*>()) && info->loaded() && info->info(); },
                                30000));
    EXPECT_EQ(info->info()->role, 100);
    EXPECT_EQ(info->info()->username, QStringLiteral("ridge_news"));
    EXPECT_EQ(info->findChild<QLabel*>("channelName")->text(), QStringLiteral("Ridge news"));
    for (const char* row : {"subscriberList", "admins", "dissolve"})
        EXPECT_NE(info->findChild<InfoRow*>(row), nullptr) << row;
    EXPECT_EQ(info->findChild<InfoRow*>("report"), nullptr);
    QTest::mouseClick(info->findChild<InfoRow*>("copyLink"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), channelLink(QStringLiteral("ridge_news")));
    // Switching comments off reaches the server; the page shows it after its reload.
    info->findChild<SwitchRow*>("comments")->box()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return info->info() && !info->info()->comments; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return info->findChild<SwitchRow*>("commentFold") == nullptr; }, 10000))
        << "the fold switch stays without comments";

    // bob's public channel, made by his client.
    peer = &startPeer(chatBob);
    ASSERT_FALSE(HasFailure());
    const api::HttpResponse made = bizAs(chatBob, "POST", QStringLiteral("/channels"),
                                         {{"name", "Trail notes"}, {"intro", "Where the paths go"}, {"public", true}, {"username", "trail_notes"}});
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const QString bobs = QJsonDocument::fromJson(made.body).object().value("id").toString();
    ASSERT_FALSE(bobs.isEmpty()) << made.body.toStdString();

    // The public groups page's channel tab: search, tap the row, the preview.
    auto listing = push(topPage(), kesh::ui::nav::pages().publicGroups());
    auto* publicPage = waitTop<PublicGroupsPage>();
    ASSERT_NE(publicPage, nullptr);
    publicPage->findChild<QTabBar*>()->setCurrentIndex(1);
    ChannelDirectory* directory = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (directory = publicPage->findChild<ChannelDirectory*>()) && !directory->loading(); }, 30000));
    auto* search = directory->findChild<QLineEdit*>("search");
    QTest::keyClicks(search, QStringLiteral("trail"));
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !directory->loading() && directory->cards().size() == 1; }, 30000));
    EXPECT_FALSE(directory->cards().first().subscribed);
    auto* list = directory->findChild<PersonListView*>("channels");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ChannelPreviewPage* preview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (preview = qobject_cast<ChannelPreviewPage*>(topPage())) && preview->loaded(); }, 30000));
    ASSERT_TRUE(preview->card().has_value());
    EXPECT_EQ(preview->findChild<QLabel*>("intro")->text(), QStringLiteral("Where the paths go"));
    preview->findChild<QPushButton*>("action")->click();

    // Subscribed: bob's channel chat opens and his post arrives.
    chat::ChatPage* bobsChat = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        bobsChat = qobject_cast<chat::ChatPage*>(topPage());
        return bobsChat && bobsChat->state().conv().groupID.value_or(QString()) == bobs;
    }, 30000));
    peer->sendText(QStringLiteral("the north path is open"), QString(), bobs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(*bobsChat, QStringLiteral("the north path is open")); }, 30000));
    // alice is a subscriber in the server's records.
    const api::HttpResponse card = bizAs(chatAlice, "GET", QStringLiteral("/channel-names/trail_notes"));
    EXPECT_TRUE(QJsonDocument::fromJson(card.body).object().value("subscribed").toBool())
        << card.body.toStdString();
}

} // namespace
} // namespace kesh::test
