// The couple-space tab's add button: its menu, and where the frame shows it.
#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QToolButton>

#include "src/i18n/i18n.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/home/us_add_button.h"
#include "tests/ui_home/us_frame_fixture.h"

using kesh::t;
using kesh::home::kChats;
using kesh::home::kContacts;
using kesh::home::kUs;
using kesh::test::UsFrameTest;
using kesh::ui::home::UsAddButton;

TEST_F(UsFrameTest, AddButtonMenuInvitesAPartnerOrAddsAChat)
{
    QStringList ran;
    UsAddButton::Actions actions;
    actions.invitePair = [&] { ran << "invite"; };
    actions.addChat = [&] { ran << "add"; };
    auto* button = new UsAddButton(std::move(actions), window);
    EXPECT_EQ(button->toolTip(), t("us.add"));
    ASSERT_NE(button->menu(), nullptr);
    const QList<QAction*> entries = button->menu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), t("pairs.invite"));
    EXPECT_EQ(entries[1]->text(), t("us.add"));
    entries[1]->trigger();
    entries[0]->trigger();
    EXPECT_EQ(ran, (QStringList{"add", "invite"}));
}

// Shown on the us tab while the space is open, after the lock-now button when
// wide and before it when narrow; gone while locked and on other tabs.
TEST_F(UsFrameTest, AddButtonSitsInTheUsTabHeaderWhileTheSpaceIsOpen)
{
    struct Case {
        const char* name;
        int width;
        bool lockOn;
        bool addAfterLockNow;
    };
    const Case cases[] = {
        {"wide, lock on", 1000, true, true},
        {"narrow, lock on", 600, true, false},
        {"wide, lock off", 1000, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        layout({kContacts});
        lockState(k.lockOn ? R"({"on":true})" : R"({"on":false})");
        if (k.lockOn)
            unlock();
        build();
        window->resize(k.width, 700);
        home->resize(k.width, 700);
        window->show();
        home->setTab(kUs);
        auto* add = home->findChild<QToolButton*>("us-add");
        auto* lockNow = home->findChild<QToolButton*>("us-lock-now");
        ASSERT_NE(add, nullptr);
        ASSERT_NE(lockNow, nullptr);
        EXPECT_TRUE(add->isVisible());
        EXPECT_EQ(lockNow->isVisible(), k.lockOn);
        if (k.lockOn) {
            const int addAt = add->parentWidget()->layout()->indexOf(add);
            const int lockAt = lockNow->parentWidget()->layout()->indexOf(lockNow);
            EXPECT_EQ(addAt > lockAt, k.addAfterLockNow);
            lockNow->click();
            EXPECT_FALSE(add->isVisible());  // nothing while locked
            unlock();
            EXPECT_TRUE(add->isVisible());
        }
        home->setTab(kChats);
        EXPECT_FALSE(add->isVisible());
        delete home;
        home = nullptr;
        window->hide();
    }
}

// Its entries open the frame's pages for inviting a partner and adding a chat.
TEST_F(UsFrameTest, AddButtonEntriesOpenTheirPagesOrRunTheSpacesFlows)
{
    // Without the couple space's flows, each entry opens the stand-in page
    // named after it (seen as it is built: no navigator here keeps it).
    struct StandIns : QObject {
        QStringList opened;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::ChildAdded)
                if (const QString name = watched->property("pageName").toString();
                    (name == "invitePair" || name == "usAdd") && !opened.contains(name))
                    opened << name;
            return false;
        }
    } standIns;
    qApp->installEventFilter(&standIns);
    const QStringList& opened = standIns.opened;
    layout({kContacts});
    lockState(R"({"on":false})");
    build();
    window->show();
    home->setTab(kUs);
    auto* add = home->findChild<QToolButton*>("us-add");
    ASSERT_NE(add, nullptr);
    for (QAction* a : add->menu()->actions())
        a->trigger();
    EXPECT_EQ(opened, (QStringList{"invitePair", "usAdd"}));
    // Once the couple space installs its flows, the entries run them instead.
    QStringList ran;
    kesh::ui::nav::pages().invitePair.install([&ran](QWidget*) { ran << "invitePair"; });
    kesh::ui::nav::pages().usAdd.install([&ran](QWidget*) { ran << "usAdd"; });
    for (QAction* a : add->menu()->actions())
        a->trigger();
    EXPECT_EQ(ran, (QStringList{"invitePair", "usAdd"}));
    EXPECT_EQ(opened.size(), 2) << "no page opens for a flow";
    kesh::ui::nav::uninstallAll();
}
