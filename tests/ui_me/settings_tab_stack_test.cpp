// The me tab signed in on the real IM stack: its header fills from the
// server and its rows open the settings pages by name.
#include "tests/ui_me/me_stack_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "src/i18n/i18n.h"
#include "src/im/account_prefs.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/me_views.h"
#include "src/ui/me/notify_settings_page.h"
#include "src/ui/me/privacy_page.h"
#include "src/ui/me/settings_tab.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"
#include "tests/ui/a11y_walk.h"

namespace kesh::test {
namespace {

using ui::MeEntry;
using ui::SettingsTab;

class SettingsTabStack : public MeStack {
protected:
    SettingsTab* tab = nullptr;
    ui::Navigator* nav = nullptr;
    QStringList opened;

    void openTab()
    {
        SettingsTab::Deps deps;
        deps.page = [this](const QString& name, const QVariantMap&) -> QWidget* {
            opened << name;
            if (name == QLatin1String("privacy"))
                return new ui::PrivacyPage({});
            if (name == QLatin1String("notifySettings"))
                return new ui::NotifySettingsPage({});
            auto* stand = new QWidget;
            stand->setObjectName(name);
            return stand;
        };
        tab = new SettingsTab(std::move(deps));
        nav = new ui::Navigator(tab, window);
        nav->resize(window->size());
        window->show();
    }

    void tap(MeEntry entry)
    {
        // A closed page has the rows made again: wait for the new one.
        ASSERT_TRUE(waitUntil([&] {
            ui::MeRow* r = tab->row(entry);
            return r && r->isVisible() && r->height() > 0;
        }, 5000));
        ui::MeRow* row = tab->row(entry);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    }
};

TEST_F(SettingsTabStack, HeaderAndRowsShowTheSignedInAccount)
{
    openTab();
    EXPECT_EQ(tab->row(MeEntry::switchAccount)->subtitleLabel()->text(), t(QStringLiteral("me.switchAccountAdd")))
        << "one remembered account";
    ASSERT_TRUE(waitUntil([&] {
        auto* name = tab->header()->findChild<QLabel*>(QStringLiteral("meName"));
        return name && name->text() == QLatin1String("ALICE");
    }, 10000));
    im->groupInvites.set(5);
    EXPECT_EQ(tab->row(MeEntry::privacy)->badgeLabel()->text(), QStringLiteral("5"));
    EXPECT_TRUE(tab->row(MeEntry::privacy)->badgeLabel()->isVisibleTo(tab));
}

TEST_F(SettingsTabStack, RowsOpenTheirPagesByName)
{
    openTab();
    tap(MeEntry::privacy);
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 5000));
    auto* privacy = qobject_cast<ui::PrivacyPage*>(nav->topPage());
    ASSERT_NE(privacy, nullptr);
    click(privacy->friendsOnly()->box());
    ASSERT_TRUE(waitUntil([&] { return serverPrefs().value("friendsOnlyDM") == QJsonValue(true); }, 10000));
    ASSERT_TRUE(nav->pop());
    EXPECT_EQ(bobSends(101), 1302);

    tap(MeEntry::notify);
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 5000));
    EXPECT_NE(qobject_cast<ui::NotifySettingsPage*>(nav->topPage()), nullptr);
    ASSERT_TRUE(nav->pop());

    // Entries of areas built elsewhere open what the registry gives by name.
    const std::pair<MeEntry, const char*> named[] = {
        {MeEntry::account, "accountSecurity"}, {MeEntry::lang, "langTranslate"}, {MeEntry::chat, "chatSettings"},
        {MeEntry::tabBar, "tabSettings"},      {MeEntry::about, "about"},         {MeEntry::us, "usSettings"},
    };
    for (const auto& [entry, name] : named) {
        tap(entry);
        ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 5000)) << name;
        EXPECT_EQ(nav->topPage()->objectName(), QString::fromLatin1(name));
        ASSERT_TRUE(nav->pop());
    }
    EXPECT_EQ(opened.first(), QStringLiteral("privacy"));
}

// The tab fits the sidebar at its narrowest (the wide layout's fixed column)
// with everything loaded and in the longest language pack: nothing asks for
// more width, so no sideways scroll bar shows and the header's buttons stay whole.
TEST_F(SettingsTabStack, ColumnFitsTheNarrowestSidebar)
{
    ui::MeRow* probe = nullptr;
    for (const QString& lang : {QStringLiteral("en"), QStringLiteral("vi")}) {
        SCOPED_TRACE(lang.toStdString());
        await(setLang(lang));
        openTab();
        window->resize(ui::SplitView::kSidebarWidth, 700);
        nav->resize(window->size());
        ASSERT_TRUE(waitUntil([&] {
            auto* name = tab->header()->findChild<QLabel*>(QStringLiteral("meName"));
            return name && name->text() == QLatin1String("ALICE") && tab->header()->findChild<QWidget*>(QStringLiteral("meUid"));
        }, 10000));
        // The longest entry: the couple-space row with its value.
        probe = tab->row(MeEntry::us);
        probe->setValue(t(QStringLiteral("appLock.stateOn")));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* scroll = tab->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const int room = ui::SplitView::kSidebarWidth - scroll->verticalScrollBar()->sizeHint().width();
        EXPECT_LE(scroll->widget()->minimumSizeHint().width(), room);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "a sideways scroll bar";
        for (const char* name : {"meQr", "meEdit"}) {
            auto* b = tab->header()->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(b, nullptr);
            EXPECT_LE(b->mapTo(scroll->viewport(), QPoint(b->width(), 0)).x(), scroll->viewport()->width()) << name;
        }
        for (auto* row : tab->findChildren<ui::MeRow*>()) {
            if (!row->isVisible())
                continue;  // rows made again replace these
            EXPECT_LE(row->minimumSizeHint().width(), room) << row->objectName().toStdString();
            // A value gives way before the title: the title stands whole.
            auto* title = row->findChild<QLabel*>(QStringLiteral("title"));
            ASSERT_NE(title, nullptr);
            EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()))
                << row->objectName().toStdString();
        }
        delete nav;
        nav = nullptr;
        tab = nullptr;
    }
    await(setLang(QString()));
}

// Read through the accessibility tree, the tab's drawn rows and tiles are
// named buttons whose description carries the row's second line, value and
// badge, and pressing one there opens its page as a click does.
TEST_F(SettingsTabStack, RowsAndTilesAreNamedButtonsForAssistiveTools)
{
    openTab();
    im->groupInvites.set(2);
    ASSERT_TRUE(waitUntil([&] { return tab->row(MeEntry::privacy) && tab->row(MeEntry::privacy)->isVisible(); }, 5000));
    EXPECT_EQ(a11yUnnamedControls(tab), std::vector<std::string>());

    QAccessibleInterface* privacy = QAccessible::queryAccessibleInterface(tab->row(MeEntry::privacy));
    ASSERT_NE(privacy, nullptr);
    EXPECT_EQ(privacy->role(), QAccessible::Button);
    EXPECT_EQ(privacy->text(QAccessible::Name), t(QStringLiteral("me.privacy")));
    EXPECT_EQ(privacy->text(QAccessible::Description), t(QStringLiteral("me.privacySub")) + QStringLiteral(", 2"));
    QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(tab->findChild<QWidget*>(QStringLiteral("tile-posts")));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->role(), QAccessible::Button);
    EXPECT_EQ(tile->text(QAccessible::Name), t(QStringLiteral("me.tile.posts")));

    ASSERT_NE(privacy->actionInterface(), nullptr);
    privacy->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 5000));
    EXPECT_NE(qobject_cast<ui::PrivacyPage*>(nav->topPage()), nullptr);
}

// An invitation waiting for Alice's consent reaches her as a notice of the
// notice account, and the me tab counts it on the privacy row.
TEST_F(SettingsTabStack, InvitationNoticeRefreshesThePrivacyBadge)
{
    ASSERT_EQ(bizAs(kAlice, "PUT", "/me/prefs", {{"groupInviteApproval", true}}).status, 200);
    openTab();
    ASSERT_TRUE(waitUntil([&] { return tab->row(MeEntry::privacy) != nullptr; }, 5000));
    const QString group = imAs(kBob, "group/create", {{"groupInfo", QJsonObject{{"groupName", "Hikers"}}},
                                                      {"memberUserIDs", QJsonArray()}})
                              .value("groupID")
                              .toString();
    ASSERT_FALSE(group.isEmpty());
    EXPECT_EQ(im->groupInvites(), 0);
    const auto invited = bizAs(kBob, "POST", "/groups/" + group + "/members/invite", {{"userIDs", QJsonArray{kAlice}}});
    ASSERT_EQ(invited.status, 200) << invited.body.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& c : im->conversations.value())
            if (c.userID.value_or(QString()) == QLatin1String("zirezuzavu"))
                return true;
        return false;
    }, 15000)) << "the notice account's message";
    ASSERT_TRUE(waitUntil([&] { return im->groupInvites() == 1; }, 10000));
    EXPECT_EQ(tab->row(MeEntry::privacy)->badgeLabel()->text(), QStringLiteral("1"));
}

// A topic picked in the support sheet is recorded with the client text, and
// the service account answers in the user's chat naming it.
TEST_F(SettingsTabStack, SupportTopicStartsTheServiceChat)
{
    openTab();
    tap(MeEntry::service);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("supportSheet") && w->isVisible())
                sheet = w;
        return sheet != nullptr;
    }, 5000));
    auto* bug = sheet->findChild<ui::MeRow*>(QStringLiteral("topic-bug"));
    ASSERT_NE(bug, nullptr);
    QTest::mouseClick(bug, Qt::LeftButton, {}, QPoint(20, bug->height() / 2));
    ASSERT_TRUE(waitUntil([&] {
        QSqlQuery q(server.server().db());
        return q.exec("SELECT topic, client FROM me_support WHERE user_id = 'alice'") && q.next()
            && q.value(0).toString() == QLatin1String("bug") && q.value(1).toString().startsWith(QLatin1String("Linux "));
    }, 10000));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& c : im->conversations.value())
            if (c.userID.value_or(QString()) == QLatin1String("vorozivuruz") && c.latestMsg && c.latestMsg->textElem
                && c.latestMsg->textElem->content.value_or(QString()).contains(QLatin1String("(bug)")))
                return true;
        return false;
    }, 15000));
    const auto refused = bizAs(kAlice, "POST", "/support/start", {{"topic", "billing"}, {"client", "Linux 1"}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(bizAs(kAlice, "POST", "/support/start", {{"topic", "other"}, {"client", QString(65, 'x')}}).status, 400);
}

} // namespace
} // namespace kesh::test
