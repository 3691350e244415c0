// The couple-space tab over the real IM stack: alice's pair with bob (a peer
// process) is listed, a group chat is added to her circle through the
// picker, and behind the PIN the tab shows only the unlock screen.
#include "tests/ui_chat_page/chat_page_fixture.h"
#include "tests/ui_contacts/contacts_waits.h"
#include "tests/ui_contacts/us_tab_waits.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/im/msg/conversation_id.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/us/circle_store.h"
#include "src/im/us/us_lock.h"
#include "src/im/wiring/im_stores.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/us/pair_page.h"
#include "src/ui/us/us_lock_pages.h"
#include "src/ui/us/us_tab.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::test {
namespace {

class UsTabStack : public ChatPageUser {
protected:
    void TearDown() override
    {
        // installPairPage() fills a slot shared by the whole process, so it is emptied here and
        // later tests do not inherit it.
        kesh::ui::nav::pages().pairPage.install({});
        ChatPageUser::TearDown();
    }
    bool hasConversation(const QString& id)
    {
        // Looks only at the list the client holds now, so a caller waiting for a new chat has to
        // poll.
        for (const auto& c : im->conversations.value())
            if (c.conversationID.value_or(QString()) == id)
                return true;
        return false;
    }
};

// The steps build on each other: the pair and the choir made first are the rows checked later, and
// the pair page left open near the end is what locking has to close.
TEST_F(UsTabStack, PairsAndCircleChatsShowAndTheLockClosesTheSpacesPagesBehindTheUnlockScreen)
{
    // This test's stores (the application's are process-wide).
    im::CircleStore& circle = stores->circle();
    im::UsLock& lock = stores->usLock();
    await(circle.load(kStackAlice), 30000);
    await(lock.load(kStackAlice), 30000);
    // Alice invites and bob accepts, each as their own user. Both pass public as false, which is
    // why the row below must not be marked public.
    ASSERT_EQ(bizAs(kStackAlice, "POST", QStringLiteral("/pairs/invite"), QJsonObject{{"to", kStackBob}, {"kind", "couple"}, {"public", false}}).status, 200);
    ASSERT_EQ(bizAs(kStackBob, "POST", QStringLiteral("/pairs/accept"), QJsonObject{{"from", kStackAlice}, {"public", false}}).status, 200);
    // Loaded after the acceptance, so the client's pairs store includes the new pair before the
    // tab is built.
    await(im->pairs().load(), 30000);
    openim::GroupInfo choir;
    choir.groupName = QStringLiteral("Choir");
    // If no id came back, the chat name would be a bare "sg_" and the wait below would fail.
    const QString gid = await(im->sdk().groupManager().createGroup(choir, {kStackBob}), 30000).groupID.value_or(QString());
    const QString choirChat = QStringLiteral("sg_") + gid;
    // The group's chat reaches the client's list some time after the group is made, and the picker
    // step needs it there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasConversation(choirChat); }, 30000));

    ui::us::UsTabSource source = ui::us::UsTabSource::fromIm();
    // Replaces the stores from fromIm() with this test's own before the tab is built. The circle
    // and its groups must come from the same store, or a chat added to one would not appear in the
    // other.
    source.circle = &circle;
    source.us.groups = &circle.groups;
    source.us.lock = &lock;
    source.us.pairs = &im->pairs();
    nav = std::make_unique<ui::Navigator>(new ui::us::UsTab(source));
    nav->resize(480, 760);
    nav->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    auto* tab = qobject_cast<ui::us::UsTab*>(nav->page(0));
    EXPECT_FALSE(tab->showsUnlock());
    const QString bobRow = QStringLiteral("pair-") + kStackBob;
    const ui::us::UsRowEntry* pairRow = us_tab_waits::shownRow(tab, bobRow);
    ASSERT_NE(pairRow, nullptr);
    EXPECT_FALSE(pairRow->title.contains(im::pairKindName(QStringLiteral("couple")))) << "the kind is a chip of its own";
    EXPECT_EQ(pairRow->pairKind, QStringLiteral("couple"));
    EXPECT_FALSE(pairRow->isPublic) << "a private pair";
    // The spoken text has to join what the row shows apart: the title first, then the kind. The
    // public tag must be missing because the pair is private.
    const QString spoken = tab->rowOf(bobRow).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(spoken.startsWith(pairRow->title) && spoken.contains(im::pairKindName(QStringLiteral("couple")))) << spoken.toStdString();
    EXPECT_FALSE(spoken.contains(kesh::t(QStringLiteral("pairs.publicTag")))) << spoken.toStdString();
    // An invalid index means there is no such row; the later checks for absent rows rely on the
    // same rule.
    EXPECT_FALSE(tab->rowOf(QStringLiteral("pairsEmpty")).isValid());
    EXPECT_NE(us_tab_waits::shownRow(tab, QStringLiteral("circleEmpty")), nullptr);

    // The add row offers only chats outside the space: the choir, not bob's chat.
    ASSERT_TRUE(us_tab_waits::clickUsRow(tab, QStringLiteral("usAdd")));
    ui::pick::PickerSheet* sheet = nullptr;
    // Waits for rows as well as for the sheet, since on an empty list the loop below would check
    // nothing and find no choir.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        sheet = nav->findChild<ui::pick::PickerSheet*>(QStringLiteral("conversation-picker"));
        return sheet && sheet->isVisible() && !sheet->loading() && sheet->list()->model()->rowCount() > 0;
    }, 30000));
    // Stays -1 when the choir is not offered, which the assertion after the loop catches before
    // the value is used as a row.
    int choirRow = -1;
    QAbstractItemModel* offered = sheet->list()->model();
    for (int i = 0; i < offered->rowCount(); ++i) {
        const auto c = offered->index(i, 0).data(ui::pick::PickerModel::RecordRole).value<openim::ConversationInfo>();
        if (c.conversationID.value_or(QString()) == choirChat)
            choirRow = i;
        // Checked on each offered row. A group chat without a user id compares as an empty string
        // and passes.
        EXPECT_NE(c.userID.value_or(QString()), kStackBob) << "bob's chat is in the space already";
    }
    ASSERT_GE(choirRow, 0);
    // visualRect() is in the viewport's coordinates, so the click goes to the viewport and not to
    // the list.
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {},
                      sheet->list()->visualRect(sheet->list()->model()->index(choirRow, 0)).center());
    // No group yet: it lands in "main" without a choice, shown without a group header.
    EXPECT_TRUE(contacts_waits::toastShown(kesh::t(QStringLiteral("us.movedIn"))));
    // The store is polled separately, so the test does not depend on whether the toast or the
    // stored group comes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return circle.groupOf(choirChat) == std::optional<QString>(QStringLiteral("main")); }, 30000));
    const ui::us::UsRowEntry* choirEntry = us_tab_waits::shownRow(tab, QStringLiteral("chat-") + choirChat);
    ASSERT_NE(choirEntry, nullptr);
    EXPECT_EQ(choirEntry->groupID, QStringLiteral("main"));
    EXPECT_EQ(tab->rowOf(QStringLiteral("chat-") + choirChat).data(Qt::DisplayRole).toString(), QStringLiteral("Choir"));
    EXPECT_FALSE(tab->rowOf(QStringLiteral("circleEmpty")).isValid());
    EXPECT_FALSE(tab->rowOf(QStringLiteral("group-main")).isValid()) << "a sole default group has no header";

    // Held down, the pair row opens the pair page (and not bob's chat); the detail button does too.
    ui::us::installPairPage();
    const QPoint heldAt = us_tab_waits::usRowPoint(tab, bobRow);
    ASSERT_FALSE(heldAt.isNull());
    // Opening the page could destroy the viewport in the middle of the press. The guarded pointer
    // then turns null and the release goes to the navigator instead.
    QPointer<QWidget> held = tab->rows()->viewport();
    QTest::mousePress(held, Qt::LeftButton, {}, heldAt);
    // The button is still down here, so it is the hold that opens the page, not a finished click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ui::us::PairPage*>(nav->topPage()) != nullptr; }, 10000));
    QTest::mouseRelease(held ? held.data() : static_cast<QWidget*>(nav.get()), Qt::LeftButton, {}, heldAt);
    // Lets anything the release has queued run first; otherwise a chat opened late would slip past
    // the checks below.
    QCoreApplication::processEvents();
    EXPECT_NE(qobject_cast<ui::us::PairPage*>(nav->topPage()), nullptr) << "the release did not also open the chat";
    // The tab and one page above it: a chat opened as well would make three.
    EXPECT_EQ(nav->depth(), 2);
    nav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 10000));
    ASSERT_NE(us_tab_waits::shownRow(tab, bobRow), nullptr);
    // The second way in, through the row's detail button. The page is left open on purpose, so
    // that locking has something to close.
    ASSERT_TRUE(us_tab_waits::clickUsRow(tab, bobRow, QStringLiteral("detail")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ui::us::PairPage*>(nav->topPage()) != nullptr; }, 10000));

    // Locked: the pair page closes and the tab shows only the unlock screen, nothing behind it.
    ASSERT_EQ(bizAs(kStackAlice, "POST", QStringLiteral("/circle/lock"), QJsonObject{{"pin", "2468"}}).status, 200);
    // The PIN was set directly on the server, so the client's lock has to load again to learn of
    // it before it is told to lock.
    await(lock.load(kStackAlice), 30000);
    lock.lock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->showsUnlock(); }, 10000));
    EXPECT_EQ(nav->depth(), 1) << "the pair page opened from the tab is gone";
    // findChild() finds hidden widgets too, so null means the list has left the tab and is not
    // merely covered.
    EXPECT_EQ(tab->findChild<QWidget*>(QStringLiteral("usRows")), nullptr);
    EXPECT_EQ(tab->rows(), nullptr);
    EXPECT_FALSE(tab->rowOf(bobRow).isValid());
    auto* unlock = tab->findChild<ui::us::UsUnlock*>();
    auto* field = unlock->findChild<ui::us::PinField*>();
    struct Try {
        const char* pin;
        const char* error;
    };
    // 246 is too short for a PIN, while 1111 has a valid length but is not the one set. The two
    // messages differ, so the first cannot pass for the second.
    for (const Try& attempt : {Try{"246", "us.lock.new"}, Try{"1111", "us.lock.wrong"}}) {
        SCOPED_TRACE(attempt.pin);
        // Replaces the whole text, so the second try does not continue after 246.
        field->setText(QString::fromLatin1(attempt.pin));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return unlock->error() == kesh::t(QLatin1String(attempt.error)); }, 30000)) << unlock->error().toStdString();
    }
    EXPECT_TRUE(field->text().isEmpty()) << "the field is cleared after a check";
    // Typing adds to what is there, so this relies on the field being empty, as just checked. It
    // is sent with the button, where the tries above used the Return key.
    QTest::keyClicks(field, QStringLiteral("2468"));
    QTest::mouseClick(unlock->findChild<QPushButton*>(QStringLiteral("unlock")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->showsUnlock(); }, 30000));
    // The rows were gone while locked, so finding bob's row shows that the list is built again
    // after unlocking.
    EXPECT_NE(us_tab_waits::shownRow(tab, bobRow), nullptr);
}

} // namespace
} // namespace kesh::test
