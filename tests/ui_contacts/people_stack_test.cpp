// Friend requests and the block list over the real IM stack: bob (a peer
// process) asks alice to be friends, alice answers from the page the contacts
// tab opens, and unblocks him from the block list.
#include "tests/ui_chat_page/chat_page_fixture.h"

#include <QLabel>
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/ui/contacts/people_lists.h"
#include "src/ui/contacts/user_profile_page.h"
#include "src/ui/home/contacts_tab.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"

namespace kesh::test {
namespace {

namespace ev = openim::events;

class PeopleStack : public ChatPageUser {
protected:
    void SetUp() override
    {
        ChatPageUser::SetUp();
        if (HasFatalFailure())
            return;
        // The page registry as the application fills it at start.
        ui::contacts::installContactsPages();
    }
    void TearDown() override
    {
        kesh::ui::nav::uninstallAll();
        ChatPageUser::TearDown();
    }

    // Alice's contacts tab as the navigator's first page.
    ui::home::ContactsTab* openContacts()
    {
        nav = std::make_unique<ui::Navigator>(ui::home::contactsPage(ui::home::ContactsTab::Source::fromIm()));
        nav->resize(480, 760);
        nav->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        return nav->page(0)->findChild<ui::home::ContactsTab*>();
    }

    // Clicks the contacts tab's entry row with the given id.
    static void clickEntry(ui::home::ContactsTab* tab, const QString& id)
    {
        QAbstractItemModel* model = tab->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex ix = model->index(i, 0);
            if (ix.data(ui::home::ContactsModel::IdRole).toString() == id &&
                ix.data(ui::home::ContactsModel::KindRole).toInt() == ui::home::ContactsModel::Entry) {
                QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, tab->list()->visualRect(ix).center());
                return;
            }
        }
        ADD_FAILURE() << "no entry " << id.toStdString();
    }

    template <typename Page> Page* onTop()
    {
        Page* page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            page = qobject_cast<Page*>(nav->topPage());
            return page && page->loaded();
        }, 30000)) << "the page did not open";
        return page;
    }

    QWidget* rowOf(QWidget* page, const QString& name)
    {
        QWidget* row = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (row = page->findChild<QWidget*>(name)) != nullptr; }, 30000)) << name.toStdString();
        return row;
    }
};

TEST_F(PeopleStack, AliceAcceptsBobsRequestFromTheContactsTabAndUnblocksHim)
{
    ASSERT_TRUE(bob->call("add_friend", {QJsonObject{{"toUserID", kStackAlice}, {"reqMsg", "bob from the choir"}}}).ok());
    ui::home::ContactsTab* tab = openContacts();
    ASSERT_NE(tab, nullptr);
    // The new-friends entry counts the pending request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->model()->index(0, 0).data(ui::home::ContactsModel::BadgeRole).toString() == "1"; }, 30000));

    clickEntry(tab, QStringLiteral("friendRequests"));
    auto* requests = onTop<ui::contacts::FriendRequestsPage>();
    ASSERT_NE(requests, nullptr);
    QWidget* row = rowOf(requests, QStringLiteral("request-") + kStackBob);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("subtitle"))->text(), QStringLiteral("bob from the choir"));
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("agree")), Qt::LeftButton);

    // Bob learns he was accepted; alice's row says so and the badge is gone.
    const auto accepted = bob->waitEvent(ev::FriendApplicationAccepted, [](const QJsonValue& v) {
        return v.toObject().value("toUserID").toString() == kStackAlice;
    });
    ASSERT_TRUE(accepted.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QWidget* r = requests->findChild<QWidget*>(QStringLiteral("request-") + kStackBob);
        auto* handled = r ? r->findChild<QLabel*>(QStringLiteral("handled")) : nullptr;
        return handled && handled->text() == kesh::t(QStringLiteral("friendRequests.added"));
    }, 30000));
    // The recount follows the reload that the answer starts.
    EXPECT_TRUE(QTest::qWaitFor([&] { return im->friendRequests.value() == 0; }, 10000)) << im->friendRequests.value();
    EXPECT_EQ(tab->model()->index(0, 0).data(ui::home::ContactsModel::BadgeRole).toString(), QString());

    // The row opens bob's profile, now a friend's.
    QWidget* handledRow = requests->findChild<QWidget*>(QStringLiteral("request-") + kStackBob);
    QTest::mouseClick(handledRow->findChild<QLabel*>(QStringLiteral("title")), Qt::LeftButton);
    auto* profile = onTop<ui::contacts::UserProfilePage>();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->userID(), kStackBob);
    EXPECT_TRUE(profile->isFriend());

    // Blocked, bob is listed on the block list the contacts tab opens; unblocking empties it.
    nav->popUntilFirst();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 5000));
    await(im->sdk().friendshipManager().addBlacklist(kStackBob), 10000);
    clickEntry(tab, QStringLiteral("blacklist"));
    auto* blocked = onTop<ui::contacts::BlacklistPage>();
    ASSERT_NE(blocked, nullptr);
    QWidget* entry = rowOf(blocked, QStringLiteral("blocked-") + kStackBob);
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry->findChild<QPushButton*>(QStringLiteral("remove")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* empty = blocked->findChild<QLabel*>(QStringLiteral("empty"));
        return !blocked->busy() && empty && empty->text() == kesh::t(QStringLiteral("blacklist.empty"));
    }, 30000));
    EXPECT_TRUE(await(im->sdk().friendshipManager().getBlacklist(), 10000).isEmpty());
    EXPECT_EQ(blocked->findChild<QWidget*>(QStringLiteral("blocked-") + kStackBob), nullptr);
}

} // namespace
} // namespace kesh::test
