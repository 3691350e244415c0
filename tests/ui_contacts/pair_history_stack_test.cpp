// Pair history and cards over the real IM stack: from alice's pair page with
// bob (a peer process) to the timeline, a card sent to bob, and the history
// reached from the couple-space settings with an ended pair hidden; from the
// chat with bob, the title's together line opens the pair page and bob's
// invitation tip is answered with its buttons.
#include "tests/ui_chat_page/chat_page_fixture.h"
#include "tests/ui_contacts/contacts_waits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "src/i18n/i18n.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/us/us_lock.h"
#include "src/im/wiring/im_stores.h"
#include "src/ui/chat/chat_extras_host.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/us/pair_card_pages.h"
#include "src/ui/us/pair_history_page.h"
#include "src/ui/us/pair_lock_close.h"
#include "src/ui/us/pair_page.h"
#include "src/ui/us/us_lock_pages.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"

namespace kesh::test {
namespace {

class PairHistoryStack : public ChatPageUser {
protected:
    void TearDown() override
    {
        kesh::ui::nav::pages().pairPage.install({});
        ui::us::openPairHistoryHook() = nullptr;
        ChatPageUser::TearDown();
    }
    template <typename W = QWidget> W* shown(const QString& name, int ms = 30000)
    {
        return contacts_waits::shownChild<W>(nav.get(), name, ms);
    }
    QJsonObject historyOf(const QString& user)
    {
        const api::HttpResponse r = bizAs(user, "GET", QStringLiteral("/pairs/history?tz=0"));
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        return body.value("data").isObject() ? body.value("data").toObject() : body;
    }

    // alice and bob a couple on the server and in alice's store, the pair page
    // installed as start-up installs it, and an empty navigator shown.
    void pairUpAndShow()
    {
        ASSERT_EQ(bizAs(kStackAlice, "POST", QStringLiteral("/pairs/invite"),
                        QJsonObject{{"to", kStackBob}, {"kind", "couple"}, {"public", false}}).status, 200);
        ASSERT_EQ(bizAs(kStackBob, "POST", QStringLiteral("/pairs/accept"), QJsonObject{{"from", kStackAlice}, {"public", false}}).status, 200);
        await(im->pairs().load(), 30000);
        ui::us::installPairPage();
        nav = std::make_unique<ui::Navigator>(new QWidget);
        nav->resize(480, 900);
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    }
};

TEST_F(PairHistoryStack, FromThePairPageACardReachesThePeerAndTheHistoryHidesAnEndedPair)
{
    ASSERT_NO_FATAL_FAILURE(pairUpAndShow());
    // The pair page shows the timeline the server keeps, with its card button.
    auto pushing = nav->push(ui::nav::pages().pairPage(kStackBob, false));
    Q_UNUSED(pushing);
    ASSERT_NE(shown(QStringLiteral("pair-timeline-section")), nullptr);
    EXPECT_NE(shown(QStringLiteral("pair-ms-0")), nullptr);
    shown<QPushButton>(QStringLiteral("pair-make-card"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ui::us::PairCardPage*>(nav->topPage()) != nullptr; }, 10000));

    // Sent as a picture message to bob.
    const qsizetype before = serverMessages().size();
    shown<QPushButton>(QStringLiteral("card-send"))->click();
    EXPECT_TRUE(contacts_waits::toastShown(t(QStringLiteral("pairsHist.card.sent")), 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverMessages().size() > before; }, 30000));
    const QJsonObject picture = serverMessages().last();
    EXPECT_EQ(picture.value("contentType").toInt(), 102);
    EXPECT_EQ(picture.value("recvID").toString(), kStackBob);
    EXPECT_FALSE(picture.value("pictureElem").toObject().value("sourcePicture").toObject().value("url").toString().isEmpty());

    // With a PIN, locking closes bob's chat though it was not opened from the space.
    nav->popUntilFirst();
    im::UsLock& lock = stores->usLock();
    ASSERT_EQ(bizAs(kStackAlice, "POST", QStringLiteral("/circle/lock"), QJsonObject{{"pin", "2468"}}).status, 200);
    await(lock.load(kStackAlice), 30000);
    ui::home::UsSpace space = ui::home::UsSpace::fromIm();
    space.groups = &stores->circle().groups;
    space.lock = &lock;
    space.pairs = &im->pairs();
    ui::us::closeSpaceChatsWhenUsLocks([space] { return space; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
    auto chatting = nav->push(new ui::chat::ChatPage(*record(), ui::chat::ChatDeps::fromIm(*im)));
    Q_UNUSED(chatting);
    ASSERT_EQ(nav->depth(), 2);
    lock.lock();
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 10000)) << "the space's chat closed";

    // The pair ends; the history, reached from the couple-space settings
    // behind the PIN, lists it as ended, and hiding it reaches the server.
    ASSERT_EQ(bizAs(kStackBob, "DELETE", QStringLiteral("/pairs/") + kStackAlice).status, 200);
    const QJsonArray ended = historyOf(kStackAlice).value("ended").toArray();
    ASSERT_EQ(ended.size(), 1);
    const QString id = ended.first().toObject().value("id").toString();
    ui::us::installPairHistory(&lock);
    auto settings = nav->push(new ui::us::UsSettingsPage(&stores->usLock()));
    Q_UNUSED(settings);
    shown<QPushButton>(QStringLiteral("historyRow"))->click();
    ui::ModalDialog* pin = contacts_waits::shownDialog(nav.get(), QStringLiteral("askUsPin"));
    ASSERT_NE(pin, nullptr);
    QTest::keyClicks(pin->findChild<ui::us::PinField*>(), QStringLiteral("2468"));
    pin->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    QWidget* row = shown(QStringLiteral("hist-ended-") + id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(lock.locked()) << "the PIN opened the history, not the space";
    EXPECT_EQ(nav->findChild<QWidget*>(QStringLiteral("hist-active-") + kStackBob), nullptr);
    QTimer::singleShot(50, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String("hist-hide"))
                menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    shown<QToolButton>(QStringLiteral("hist-more-") + id)->click();
    ASSERT_NE(shown(QStringLiteral("hist-hidden-toggle")), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return historyOf(kStackAlice).value("ended").toArray().first().toObject().value("hidden").toBool(); }, 30000));

    // The ended record opens with its timeline and card button.
    shown<QAbstractButton>(QStringLiteral("hist-hidden-toggle"))->click();
    shown<QAbstractButton>(QStringLiteral("hist-ended-") + id)->click();
    ASSERT_NE(shown(QStringLiteral("record-range")), nullptr);
    EXPECT_NE(shown(QStringLiteral("pair-make-card")), nullptr);

    // Locking again closes the history and the record over it.
    lock.lock();
    EXPECT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ui::us::UsSettingsPage*>(nav->topPage()) != nullptr; }, 10000));
}

TEST_F(PairHistoryStack, TheChatTitlesTogetherLineOpensThePairPageOnce)
{
    ASSERT_NO_FATAL_FAILURE(pairUpAndShow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
    auto chatting = nav->push(new ui::chat::ChatPage(*record(), ui::chat::ChatDeps::fromIm(*im)));
    Q_UNUSED(chatting);
    auto* together = shown<QLabel>(QStringLiteral("couple-together"));
    ASSERT_NE(together, nullptr) << "a couple's chat names its days together";
    QTest::mouseClick(together, Qt::LeftButton, {}, QPoint(4, together->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ui::us::PairPage*>(nav->topPage()) != nullptr; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(nav->depth(), 3) << "one pair page over the chat";
    EXPECT_EQ(qobject_cast<ui::us::PairPage*>(nav->topPage())->userID(), kStackBob);
}

TEST_F(PairHistoryStack, BobsInvitationTipInTheChatIsAnsweredWithItsButtons)
{
    ASSERT_EQ(bizAs(kStackBob, "POST", QStringLiteral("/pairs/invite"), QJsonObject{{"to", kStackAlice}, {"kind", "couple"}, {"public", false}}).status, 200);
    nav = std::make_unique<ui::Navigator>(new QWidget);
    nav->resize(480, 900);
    nav->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
    auto chatting = nav->push(new ui::chat::ChatPage(*record(), ui::chat::ChatDeps::fromIm(*im)));
    Q_UNUSED(chatting);
    // The tip shows its answer buttons once the pairs know the invitation.
    auto* accept = shown<QPushButton>(QStringLiteral("couple-accept"));
    ASSERT_NE(accept, nullptr) << "an answerable invitation has its buttons";
    EXPECT_NE(shown<QPushButton>(QStringLiteral("couple-decline")), nullptr);
    QTest::mouseClick(accept, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QJsonObject envelope = QJsonDocument::fromJson(bizAs(kStackBob, "GET", QStringLiteral("/pairs")).body).object();
        const QJsonObject status = envelope.contains("data") ? envelope.value("data").toObject() : envelope;
        return status.value("pairs").toArray().size() == 1;
    }, 30000)) << "bob sees the pair";
    // Answered, the tip is a plain line again.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (auto* b : nav->findChildren<QPushButton*>(QStringLiteral("couple-accept")))
            if (b->isVisible())
                return false;
        return true;
    }, 10000));
}

} // namespace
} // namespace kesh::test
