// People and the couple space over the whole stack as a user reaches them:
// alice signs in through the real sign-in page, accepts bob's friend request
// on the page the contacts tab opens, invites him as a couple from his
// profile (bob, a peer process, accepts over the business API), opens the
// pair page from the profile's pair row and sets the couple-space PIN on the
// settings page; backgrounded, bob's message reaches the desktop as a masked
// notification, the couple-space tab shows only its unlock screen, and the
// PIN shows bob's tile with the message he sent meanwhile.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include <QJsonArray>
#include <QListView>

#include "src/i18n/i18n.h"
#include "src/im/msg/message_texts.h"
#include "src/im/notifier/notifier.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/us/circle_store.h"
#include "src/im/us/us_lock.h"
#include "src/ui/contacts/people_lists.h"
#include "src/ui/contacts/profile_hooks.h"
#include "src/ui/contacts/user_profile_page.h"
#include "src/ui/home/contacts_tab.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/us/pair_page.h"
#include "src/ui/us/us_lock_pages.h"
#include "src/ui/us/us_tab.h"
#include "tests/ui_contacts/us_tab_waits.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "tests/support/shown_notices.h"

namespace kesh::test {
namespace {

class PeopleFullStack : public ChatFullStack {
protected:
    // What the desktop shows of the notifier's posts; the notifier's clock
    // moves 10 s a reading, so no chime is skipped for being too soon.
    ShownNotices notices;
    static inline qint64 peopleNotifierClockMs = 0;

    void SetUp() override
    {
        ChatFullStack::SetUp();
        if (HasFatalFailure())
            return;
        // The notifier as start-up sets it up, with the application in the background.
        im::Notifier::Deps notifierDeps;
        notifierDeps.newMessages = &im->newMessages;
        notifierDeps.revoked = &im->revoked;
        notifierDeps.userID = [this] { return im->userID().value_or(QString()); };
        notifierDeps.summaryOf = [](const openim::Message& message, const QString& me) {
            return im::msg::summaryOf(message, me.isEmpty() ? std::nullopt : std::optional<QString>(me));
        };
        notifierDeps.isChannel = [](const std::optional<QString>&) { return false; };
        notifierDeps.inFront = [] { return false; };
        notifierDeps.nowMs = [] { return peopleNotifierClockMs += 10000; };
        im::Notifier::I().init(std::move(notifierDeps));
        // The page registry as the application fills it at start.
        ui::contacts::installContactsPages();
        ui::us::installUsPages();
        // The settings page over this test's stores (the application's are process-wide).
        ui::nav::pages().usSettings.install([this]() -> QWidget* { return new ui::us::UsSettingsPage(&stores->usLock()); });
    }
    void TearDown() override
    {
        kesh::ui::nav::uninstallAll();
        ui::contacts::profileHooks() = {};
        im::Notifier::I().setMaskRule({});
        im::Notifier::I().init({}); // the process-wide notifier lets go of this test's service
        ChatFullStack::TearDown();
    }

    template <typename W = QWidget> static W* waitChild(QWidget* in, const QString& name, int ms = 30000)
    {
        W* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = in->findChild<W*>(name)) != nullptr; }, ms);
        return found;
    }
    ui::ModalDialog* dialogNamed(const QString& name)
    {
        ui::ModalDialog* dlg = nullptr;
        (void)QTest::qWaitFor([&] {
            for (auto* d : window->findChildren<ui::ModalDialog*>(name))
                if (d->isVisible())
                    dlg = d;
            return dlg != nullptr;
        }, 10000);
        return dlg;
    }
    void typePin(const QString& pin)
    {
        ui::ModalDialog* dlg = dialogNamed(QStringLiteral("askUsPin"));
        ASSERT_NE(dlg, nullptr);
        QTest::keyClicks(dlg->findChild<ui::us::PinField*>(), pin);
        QPointer<ui::ModalDialog> closing(dlg);
        dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 5000));
    }
    QJsonObject bobsPairs()
    {
        const QJsonObject envelope = QJsonDocument::fromJson(bizAs(chatBob, "GET", QStringLiteral("/pairs")).body).object();
        return envelope.contains("data") ? envelope.value("data").toObject() : envelope;
    }
};

TEST_F(PeopleFullStack, AliceBefriendsBobPairsWithHimAndLocksTheCoupleSpace)
{
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    // The lock state loads as the home page loads it at readiness.
    await(stores->usLock().load(chatAlice), 30000);
    peer = &startPeer(chatBob);
    ASSERT_TRUE(peer->call("add_friend", {QJsonObject{{"toUserID", chatAlice}, {"reqMsg", "it's bob"}}}).ok());

    // The contacts tab counts the request and opens the request page.
    auto opening = ui::push(topPage(), ui::home::contactsPage(ui::home::ContactsTab::Source::fromIm()));
    ui::home::ContactsTab* tab = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tab = topPage()->findChild<ui::home::ContactsTab*>()) != nullptr; }, 10000));
    const QModelIndex entry = tab->model()->index(0, 0);
    ASSERT_EQ(entry.data(ui::home::ContactsModel::IdRole).toString(), QStringLiteral("friendRequests"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry.data(ui::home::ContactsModel::BadgeRole).toString() == "1"; }, 30000));
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, tab->list()->visualRect(entry).center());
    auto* requests = waitTop<ui::contacts::FriendRequestsPage>();
    ASSERT_NE(requests, nullptr);
    QWidget* row = waitChild(requests, QStringLiteral("request-") + chatBob);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("agree")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QWidget* r = requests->findChild<QWidget*>(QStringLiteral("request-") + chatBob);
        return r && r->findChild<QLabel*>(QStringLiteral("handled"));
    }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return im->friendRequests.value() == 0; }, 10000)) << "the badge recounts";

    // From the request, bob's profile; he is invited as a couple.
    QTest::mouseClick(requests->findChild<QWidget*>(QStringLiteral("request-") + chatBob)->findChild<QLabel*>(QStringLiteral("title")),
                      Qt::LeftButton);
    auto* profile = waitTop<ui::contacts::UserProfilePage>();
    ASSERT_NE(profile, nullptr);
    auto* invite = waitChild<QPushButton>(profile, QStringLiteral("pair-invite"));
    ASSERT_NE(invite, nullptr);
    QTest::mouseClick(invite, Qt::LeftButton);
    ui::ModalDialog* sheet = dialogNamed(QStringLiteral("pairInviteSheet"));
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QPushButton*>(QStringLiteral("send"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobsPairs().value("incoming").toArray().size() == 1; }, 30000));
    EXPECT_EQ(bobsPairs().value("incoming").toArray().first().toObject().value("kind").toString(), QStringLiteral("couple"));

    // Bob accepts; alice's profile shows the pair row, which opens the pair page.
    ASSERT_EQ(bizAs(chatBob, "POST", QStringLiteral("/pairs/accept"), QJsonObject{{"from", chatAlice}, {"public", false}}).status, 200);
    auto* pairRow = waitChild<QPushButton>(profile, QStringLiteral("pair-row"));
    ASSERT_NE(pairRow, nullptr) << "the pair reached alice's store";
    QTest::mouseClick(pairRow, Qt::LeftButton);
    auto* pairPage = waitTop<ui::us::PairPage>();
    ASSERT_NE(pairPage, nullptr);
    EXPECT_NE(waitChild<QLabel>(pairPage, QStringLiteral("days")), nullptr);

    // The couple-space settings page sets a first PIN; the server keeps the lock on.
    auto settingsOpen = ui::push(topPage(), kesh::ui::nav::pages().usSettings());
    auto* settings = waitTop<ui::us::UsSettingsPage>();
    ASSERT_NE(settings, nullptr);
    auto* pinRow = waitChild<QPushButton>(settings, QStringLiteral("pinRow"));
    ASSERT_NE(pinRow, nullptr);
    EXPECT_EQ(pinRow->text(), kesh::t(QStringLiteral("us.lock.set")));
    QTest::mouseClick(pinRow, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(typePin(QStringLiteral("2468")));
    ASSERT_NO_FATAL_FAILURE(typePin(QStringLiteral("2468")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stores->usLock().state.value().on; }, 30000));
    const QJsonObject lock = QJsonDocument::fromJson(bizAs(chatAlice, "GET", QStringLiteral("/circle/lock")).body).object();
    const QJsonObject lockState = lock.contains("data") ? lock.value("data").toObject() : lock;
    EXPECT_TRUE(lockState.value("on").toBool()) << QJsonDocument(lock).toJson().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* r = settings->findChild<QPushButton*>(QStringLiteral("pinRow"));
        return r && r->text() == kesh::t(QStringLiteral("us.lock.change"));
    }, 10000));
    // Going to the background locks the space.
    stores->usLock().background();
    EXPECT_TRUE(stores->usLock().locked());

    // The couple-space tab shows only its unlock screen while bob writes.
    ui::us::UsTabSource source = ui::us::UsTabSource::fromIm();
    source.circle = &stores->circle();
    source.us.groups = &stores->circle().groups;
    source.us.lock = &stores->usLock();
    source.us.pairs = &im->pairs();
    // The home page hands the space's chat rule to the notifier, as at start-up.
    im::Notifier::I().setMaskRule(source.us.privateChatTest());
    const qsizetype noticesBefore = notices.posts().size();
    auto tabOpen = ui::push(topPage(), new ui::us::UsTab(source));
    auto* usTab = waitTop<ui::us::UsTab>();
    ASSERT_NE(usTab, nullptr);
    EXPECT_TRUE(usTab->showsUnlock());
    EXPECT_EQ(usTab->rows(), nullptr) << "nothing of the space is built behind the unlock screen";
    ASSERT_TRUE(peer->send(peer->create("create_text_message", {"miss you"}), chatAlice, {}).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const auto& c : im->conversations.value())
            if (c.userID.value_or(QString()) == chatBob && c.latestMsg && c.latestMsg->textElem
                && c.latestMsg->textElem->content == QStringLiteral("miss you"))
                return true;
        return false;
    }, 30000));
    EXPECT_TRUE(usTab->showsUnlock());
    EXPECT_EQ(usTab->rows(), nullptr);
    // The desktop shows that a message came, not who sent it nor what it says.
    std::optional<host::Notification> shown;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shown = notices.newestAfter(noticesBefore);
        return shown.has_value() && im::Notifier::I().handling() == 0;
    }, 30000)) << "no notification for bob's message";
    EXPECT_EQ(shown->title, kesh::t(QStringLiteral("common.appName")));
    EXPECT_EQ(shown->body, kesh::t(QStringLiteral("im.desktopNotify.newMsgBody")));
    for (qsizetype i = noticesBefore; i < notices.posts().size(); ++i)
        for (const QString& secret : {QStringLiteral("miss you"), QStringLiteral("bob")})
            EXPECT_FALSE(notices.posts()[i].title.contains(secret, Qt::CaseInsensitive)
                         || notices.posts()[i].body.contains(secret, Qt::CaseInsensitive))
                << "notification " << i << " shows " << secret.toStdString();

    // Unlocked with the PIN, bob's tile shows his message.
    auto* unlock = usTab->findChild<ui::us::UsUnlock*>();
    ASSERT_NE(unlock, nullptr);
    QTest::keyClicks(unlock->findChild<ui::us::PinField*>(), QStringLiteral("2468"));
    QTest::mouseClick(unlock->findChild<QPushButton*>(QStringLiteral("unlock")), Qt::LeftButton);
    const ui::us::UsRowEntry* tile = us_tab_waits::shownRow(usTab, QStringLiteral("pair-") + chatBob);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->subtitle.endsWith(QStringLiteral("miss you"))) << tile->subtitle.toStdString();
    EXPECT_TRUE(usTab->rowOf(QStringLiteral("pair-") + chatBob).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("miss you")))
        << "a screen reader hears the summary too";
}

} // namespace
} // namespace kesh::test
