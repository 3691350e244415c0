// Creating groups, picking friends, joining by link and answering invitations,
// over scripted services, driven through the widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "openim/client/openim_error.h"
#include "src/i18n/i18n.h"
#include "src/ui/app/error_report.h"
#include "src/ui/groups/group_invites_page.h"
#include "src/ui/groups/groups_page.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/join_flows.h"
#include "src/ui/groups/new_group_page.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/groups/pick_friends_page.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/err_text.h"
#include "src/util/observable.h"
#include "src/util/one_shot.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using namespace ui::groups;

openim::FriendInfo friendOf(const char* id, const char* nick, const char* remark = "")
{
    openim::FriendInfo f;
    f.userID = QString::fromLatin1(id);
    f.nickname = QString::fromUtf8(nick);
    f.remark = QString::fromUtf8(remark);
    return f;
}

QCoro::Task<QList<openim::FriendInfo>> friendsOf(QList<openim::FriendInfo> list)
{
    co_return list;
}

QCoro::Task<QList<openim::GroupInfo>> groupsOf(QList<openim::GroupInfo> list)
{
    co_return list;
}

// With no toast on screen this gives an empty string, so a test expecting text fails on the
// comparison and not on a null pointer.
QString toastText()
{
    ui::ToastBubble* t = ui::currentToast();
    return t ? t->text() : QString();
}

TEST(InviteTokenTest, TakesTheRunAfterJoinOrABareRun)
{
    // The cases pin the rules: a token has at least eight letters, digits, dashes or underscores,
    // so abcdefgh passes and abcdefg does not. After /join/ it ends at the first other character,
    // which cuts abcdefgh9!now to abcdefgh9, and the first link wins. Without a link the whole
    // trimmed text must be one token, so "abcd efgh" gives none.
    const struct {
        const char* text;
        std::optional<QString> token;
    } cases[] = {
        {"https://kesh.example/join/AbCd_-12", QStringLiteral("AbCd_-12")},
        {"  please use https://x.test/join/abcdefgh9!now  ", QStringLiteral("abcdefgh9")},
        {"see /join/abcdefgh and /join/zzzzzzzz", QStringLiteral("abcdefgh")},
        {"abcdefgh", QStringLiteral("abcdefgh")},
        {"  abc-def_12  ", QStringLiteral("abc-def_12")},
        {"abcdefg", std::nullopt},
        {"https://x.test/join/abcdefg", std::nullopt},
        {"abcd efgh", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(inviteToken(QString::fromUtf8(c.text)), c.token);
    }
}

TEST(InviteTimeLabelTest, TodayShowsTheTimeOtherDaysTheDateToo)
{
    // The current time is passed in, so the result does not depend on the day of the run.
    const QDateTime now(QDate(2026, 3, 14), QTime(18, 0));
    EXPECT_EQ(inviteTimeLabel(QDateTime(QDate(2026, 3, 14), QTime(9, 5)), now), "09:05");
    EXPECT_EQ(inviteTimeLabel(QDateTime(QDate(2026, 3, 13), QTime(9, 5)), now),
              kesh::t("groupInvites.dateTime", {{"m", "3"}, {"d", "13"}, {"hm", "09:05"}}));
    // Same day and month but a year earlier: the comparison has to include the year, although the
    // label does not show it.
    EXPECT_EQ(inviteTimeLabel(QDateTime(QDate(2025, 3, 14), QTime(9, 5)), now),
              kesh::t("groupInvites.dateTime", {{"m", "3"}, {"d", "14"}, {"hm", "09:05"}}));
}

TEST(JoinedGroupsTest, PagesOf200UntilAShortOne)
{
    for (const int total : {0, 199, 200, 401}) {
        SCOPED_TRACE(total);
        QList<qint64> offsets;
        const GroupsPageFetch page = [&offsets, total](qint64 offset, qint64 count) {
            offsets << offset;
            QList<openim::GroupInfo> got;
            // Serves the part of the groups 0 to total-1 that falls in the asked range, so a page
            // is short or empty once the total is reached.
            for (qint64 i = offset; i < qMin<qint64>(total, offset + count); ++i) {
                openim::GroupInfo g;
                g.groupID = QString::number(i);
                got.append(g);
            }
            return groupsOf(got);
        };
        const QList<openim::GroupInfo> all = await(joinedGroups(page));
        EXPECT_EQ(all.size(), total);
        QList<qint64> expected;
        // A full page never proves the end, so a total of exactly 200 needs a second, empty fetch:
        // offsets 0 and 200. With 199 a single fetch is enough, and 401 takes 0, 200 and 400.
        for (qint64 o = 0; o <= total; o += 200)
            expected << o;
        EXPECT_EQ(offsets, expected);
    }
}

// The creation page over scripted services: what was created, invited and opened.
struct Creation {
    QList<QStringList> created; // the members of each createGroup call
    QList<QStringList> invited;
    QStringList opened;
    QString failWith;           // the failure text of a createGroup with members
    bool inviteFails = false;

    // The callbacks hold a pointer to this object, so it must outlive every page built from them.
    NewGroupDeps deps(QList<openim::FriendInfo> friends)
    {
        NewGroupDeps d;
        d.untilReady = []() -> QCoro::Task<> { co_return; };
        d.createGroup = [this](QString, QStringList members) -> QCoro::Task<QString> {
            // Recorded before the possible throw, so refused attempts count as well. The group id
            // comes from this count: a first success gives g1, a success after one refusal gives
            // g2.
            created.append(members);
            // An empty member list never fails, which lets a second try without members go through
            // while the first is refused.
            if (!failWith.isEmpty() && !members.isEmpty())
                throw openim::OpenIMError(1002, failWith);
            co_return QStringLiteral("g%1").arg(created.size());
        };
        d.invite = [this](QString, QStringList ids) -> QCoro::Task<kesh::InviteResult> {
            invited.append(ids);
            if (inviteFails)
                throw openim::OpenIMError(500, QStringLiteral("boom"));
            kesh::InviteResult r;
            // Everyone invited is reported as still pending; nobody joins at once.
            r.pending = ids;
            co_return r;
        };
        d.friends = [friends] { return friendsOf(friends); };
        d.openChat = [this](QWidget*, QString groupID) -> QCoro::Task<> {
            opened << groupID;
            co_return;
        };
        return d;
    }
};

// Gives each test a shown navigator with a blank first page, plus helpers that find the top page,
// click list rows and wait for dialogs.
class GroupFlowsTest : public ::testing::Test {
protected:
    std::unique_ptr<ui::Navigator> nav;

    void SetUp() override
    {
        nav = std::make_unique<ui::Navigator>(new QWidget);
        nav->resize(420, 700);
        nav->show();
    }
    template <typename W>
    W* top() const
    {
        // Null when the top page is of another type, so waits can poll it until the expected page
        // arrives.
        return qobject_cast<W*>(nav->topPage());
    }
    static void clickRow(PersonListView* list, int row)
    {
        // Item views take mouse events on their viewport, and visualRect is in viewport
        // coordinates. The row has to be scrolled into view for the click to land on it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    }
    // A creation page named "Hikers" with bob and ann picked (in that order).
    NewGroupPage* newGroupWithPicks(Creation& c);
    // The visible dialog of that name.
    static ui::ModalDialog* dialog(const char* name)
    {
        ui::ModalDialog* found = nullptr;
        (void)QTest::qWaitFor([&] {
            // Two searches are needed: findChildren looks only below a widget and never returns
            // the widget itself, so a dialog that is its own window is found by the second loop.
            for (QWidget* w : QApplication::topLevelWidgets())
                for (auto* d : w->findChildren<ui::ModalDialog*>(QString::fromLatin1(name)))
                    if (d->isVisible())
                        found = d;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<ui::ModalDialog*>(w); d && d->objectName() == QLatin1String(name) && d->isVisible())
                    found = d;
            // Polls for up to five seconds. On a timeout the result stays null, which callers have
            // to check before using it.
            return found != nullptr;
        }, 5000);
        return found;
    }
};

TEST_F(GroupFlowsTest, ThePickerKeepsTicksHiddenByTheFilterAndGivesThemInOrder)
{
    const QList<openim::FriendInfo> friends{friendOf("ann", "Ann"), friendOf("bob", "Bob", "Bobby"), friendOf("cai", "Cai"),
                                            friendOf("dee", "Dee")};
    // The task is started here and awaited only at the end, so the test can work the picker in
    // between. With dee excluded, three of the four friends are offered.
    auto picking = pickFriends(nav->topPage(), "Pick", "Done", {"dee"}, [friends] { return friendsOf(friends); });
    PickFriendsPage* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = top<PickFriendsPage>()) && page->offeredCount() == 3; }, 5000));
    auto* list = page->findChild<PersonListView*>();
    auto* done = page->findChild<ui::BarButton*>("done");
    EXPECT_EQ(done->text(), "Done");
    EXPECT_FALSE(done->isEnabled());
    // The excluded friend is never offered, even when the search names it.
    auto* search = page->findChild<QLineEdit*>("search");
    // "de" would match Dee alone, so an empty list shows that the exclusion holds during a search
    // too.
    QTest::keyClicks(search, "de");
    EXPECT_EQ(list->rowsModel()->rowCount(), 0);
    search->clear();
    clickRow(list, 2); // Cai
    clickRow(list, 0); // Ann
    EXPECT_EQ(done->text(), "Done(2)");
    // Searching the remark: Cai and Ann hidden, still ticked.
    QTest::keyClicks(search, " BOBBY ");
    // The spaces and capitals around the remark still find bob, so the search trims its text and
    // ignores case.
    ASSERT_EQ(list->rowsModel()->rowCount(), 1);
    EXPECT_EQ(list->rowsModel()->rows()[0].name, "Bobby");
    // Bob is not ticked, so the two picks returned below are exactly the rows the filter hides.
    EXPECT_EQ(list->rowsModel()->rows()[0].check, 0);
    done->click();
    const std::optional<QStringList> picked = await(std::move(picking));
    ASSERT_TRUE(picked.has_value());
    // Cai was clicked before Ann, and the result follows the clicks, not the order of the list.
    EXPECT_EQ(*picked, (QStringList{"cai", "ann"}));
}

TEST_F(GroupFlowsTest, AFailedFriendFetchReachesTheReporter)
{
    // The reporter is shared by the whole process, so reports from earlier tests would upset the
    // count of 1 below.
    ui::ErrorReporter::I().resetForTesting();
    auto* page = new PickFriendsPage("Pick", "Done", {}, []() -> QCoro::Task<QList<openim::FriendInfo>> {
        throw openim::OpenIMError(10002, QStringLiteral("network down"));
        // Never reached, but the co_return makes this lambda a coroutine. Without it the error
        // would be thrown by the call itself and not delivered through the task.
        co_return {};
    });
    auto pushing = nav->push(page);
    EXPECT_TRUE(QTest::qWaitFor([] { return ui::ErrorReporter::I().reportedCount() == 1; }, 5000));
    EXPECT_TRUE(page->findChild<QLabel*>("empty")->isVisible());
}

// Walks the real path: type the name, open the picker, click both rows, press done. It returns
// null when the picker or the picks do not arrive in time, so callers must assert the result.
NewGroupPage* GroupFlowsTest::newGroupWithPicks(Creation& c)
{
    auto* page = new NewGroupPage(c.deps({friendOf("ann", "Ann"), friendOf("bob", "Bob")}));
    auto pushing = nav->push(page);
    QTest::keyClicks(page->findChild<QLineEdit*>("groupName"), "Hikers");
    QTest::mouseClick(page->findChild<InfoRow*>("pickMembers"), Qt::LeftButton);
    PickFriendsPage* picker = nullptr;
    if (!QTest::qWaitFor([&] { return (picker = top<PickFriendsPage>()) && picker->offeredCount() == 2; }, 5000))
        return nullptr;
    // Row 1 is bob and row 0 is ann. Clicking them in this order lets the tests tell pick order
    // from list order.
    clickRow(picker->findChild<PersonListView*>(), 1);
    clickRow(picker->findChild<PersonListView*>(), 0);
    picker->findChild<ui::BarButton*>("done")->click();
    if (!QTest::qWaitFor([&] { return page->picked().size() == 2; }, 5000))
        return nullptr;
    EXPECT_EQ(page->findChild<InfoRow*>("pickMembers")->subtitle(), kesh::t("app.groups.newGroupPage.selected", {{"n", 2}}));
    return page;
}

TEST_F(GroupFlowsTest, ABlankNameIsRefusedAndNoMembersNeverTakeTheConsentPath)
{
    Creation c;
    // The refusal is armed but fires only for a call with members, so the single empty call
    // checked below shows that this path stayed unused.
    c.failWith = QStringLiteral("有人设置了「进群需要我同意」，不能直接拉进新群");
    auto* page = new NewGroupPage(c.deps({}));
    auto pushing = nav->push(page);
    auto* name = page->findChild<QLineEdit*>("groupName");
    auto* create = page->findChild<QPushButton*>("create");
    QTest::keyClicks(name, "   ");
    create->click();
    EXPECT_EQ(toastText(), kesh::t("newGroup.nameRequired"));
    EXPECT_TRUE(c.created.isEmpty());
    // The field still holds the three blanks from before, so the name now has spaces on both sides
    // and is accepted all the same.
    QTest::keyClicks(name, "Hikers ");
    create->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.opened.isEmpty(); }, 5000));
    EXPECT_EQ(c.created, (QList<QStringList>{QStringList{}}));
    EXPECT_TRUE(c.invited.isEmpty());
    EXPECT_EQ(c.opened, QStringList{"g1"});
}

TEST_F(GroupFlowsTest, FriendsWhoWantConsentAreInvitedIntoTheNewGroup)
{
    for (const bool inviteFails : {false, true}) {
        SCOPED_TRACE(inviteFails ? "the invitation fails" : "the invitation waits");
        Creation c;
        // This failure and the one in the next test share the code 1002, so only the message tells
        // the page that consent is what is missing.
        c.failWith = QStringLiteral("有人设置了「进群需要我同意」，不能直接拉进新群");
        c.inviteFails = inviteFails;
        NewGroupPage* page = newGroupWithPicks(c);
        ASSERT_TRUE(page);
        page->findChild<QPushButton*>("create")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c.opened.isEmpty(); }, 5000));
        // Refused with members, created empty, the two invited; the chat opens either way.
        EXPECT_EQ(c.created, (QList<QStringList>{QStringList{"bob", "ann"}, QStringList{}}));
        EXPECT_EQ(c.invited, (QList<QStringList>{QStringList{"bob", "ann"}}));
        // The refused attempt was recorded as the first call, so the empty group made by the
        // second one is g2.
        EXPECT_EQ(c.opened, QStringList{"g2"});
        kesh::InviteResult waiting;
        waiting.pending = QStringList{"bob", "ann"};
        EXPECT_EQ(toastText(), inviteFails ? kesh::t("newGroup.createdButInviteFailed", {{"err", ui::errText(openim::OpenIMError(500, "boom"))}})
                                           : waiting.message());
        // The page's callbacks point at c, which ends with this pass of the loop, so the page is
        // taken off the navigator first.
        nav->popUntilFirst();
    }
}

TEST_F(GroupFlowsTest, OtherCreationFailuresAreToastedAndTheInputsStay)
{
    Creation c;
    c.failWith = QStringLiteral("group id taken");
    NewGroupPage* page = newGroupWithPicks(c);
    ASSERT_TRUE(page);
    page->findChild<QPushButton*>("create")->click();
    // Not being busy would also be true before the creation began, so the wait asks for a recorded
    // call as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy() && !c.created.isEmpty(); }, 5000));
    EXPECT_EQ(c.created.size(), 1); // no second try without members
    EXPECT_TRUE(c.invited.isEmpty());
    EXPECT_TRUE(c.opened.isEmpty());
    EXPECT_EQ(toastText(), kesh::t("newGroup.createFailed", {{"err", ui::errText(openim::OpenIMError(1002, "group id taken"))}}));
    // The picks and the name are still there, so the user can try again without entering them
    // anew.
    EXPECT_EQ(page->picked(), (QStringList{"bob", "ann"}));
    EXPECT_EQ(page->findChild<QLineEdit*>("groupName")->text(), "Hikers");
}

TEST_F(GroupFlowsTest, JoiningByTokenConfirmsThenJoinsOrApplies)
{
    struct Case {
        const char* what;
        bool infoNeedApply;
        QJsonObject reply;
        const char* opened; // empty: nothing opens
        const char* toast;
    };
    // The invite says in all three cases that no approval is needed, so in the last one it is the
    // reply to the join that decides. An empty reply falls back to g1, the group named by the
    // invite.
    const Case cases[] = {
        {"joined", false, QJsonObject{{"groupID", "g9"}}, "g9", ""},
        {"reply without an id opens the invite's group", false, QJsonObject{}, "g1", ""},
        {"the reply asks for approval", false, QJsonObject{{"needApply", true}}, "", "joinByLink.applied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList opened;
        QStringList joined;
        JoinDeps deps;
        deps.getInvite = [&c](QString) -> QCoro::Task<api::InviteInfo> {
            api::InviteInfo info;
            info.groupID = "g1";
            info.groupName = "Hikers";
            info.memberCount = 7;
            info.needApply = c.infoNeedApply;
            co_return info;
        };
        deps.join = [&](QString token) -> QCoro::Task<QJsonObject> {
            joined << token;
            co_return c.reply;
        };
        deps.openChat = [&](QWidget*, QString groupID) -> QCoro::Task<> {
            opened << groupID;
            co_return;
        };
        // Joining stops at the confirmation dialog, so the task is kept, the dialog answered, and
        // only then is the task awaited. The checks after that see the finished join.
        auto joining = joinByToken(nav->topPage(), "abcdefgh", deps);
        ui::ModalDialog* ask = dialog("confirmDialog");
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->findChild<QLabel*>("dialogBody")->text(), kesh::t("joinByLink.members", {{"n", 7}}));
        ask->findChild<QPushButton*>("okButton")->click();
        await(std::move(joining));
        EXPECT_EQ(joined, QStringList{"abcdefgh"});
        // *c.opened reads the first character, which is the terminating zero for an empty string;
        // in that case no chat may have been opened.
        EXPECT_EQ(opened, *c.opened ? QStringList{QString::fromLatin1(c.opened)} : QStringList{});
        // An empty entry means the toast is not checked; it does not claim that none is shown.
        if (*c.toast) {
            EXPECT_EQ(toastText(), kesh::t(QString::fromLatin1(c.toast)));
        }
    }
}

TEST_F(GroupFlowsTest, AJoinedChannelIsListedWithItsSubscribers)
{
    openim::GroupInfo group;
    group.groupID = "g1";
    group.groupName = "Hikers";
    group.memberCount = 5;
    // The channel is a copy with the same count of 5, so the different subtitles below can come
    // only from the flag in ex.
    openim::GroupInfo channel = group;
    channel.groupID = "c1";
    channel.ex = R"({"channel":true})";
    GroupsPageDeps deps;
    deps.load = [group, channel] { return groupsOf({group, channel}); };
    auto* page = new GroupsPage(deps);
    auto pushing = nav->push(page);
    auto* list = page->findChild<PersonListView*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowsModel()->rowCount() == 2; }, 5000));
    EXPECT_EQ(list->rowsModel()->rows()[0].subtitle, kesh::t("groupInfo.memberCount", {{"n", 5}}));
    EXPECT_EQ(list->rowsModel()->rows()[1].subtitle, kesh::t("channels.subscribers", {{"n", 5}}));
    // No creation entries without their pages; the channel one also needs the remote switch.
    EXPECT_FALSE(page->findChild<QWidget*>("createGroup"));
    EXPECT_FALSE(page->findChild<QWidget*>("createChannel"));
}

TEST_F(GroupFlowsTest, PressingAgreeTwiceSendsOneRequest)
{
    kesh::GroupInvite invite;
    invite.id = "7";
    invite.groupID = "g7";
    invite.groupName = "Hikers";
    invite.inviter = "bob";
    invite.createdAt = QDateTime::currentDateTime();
    int accepts = 0;
    bool answered = false;
    // Holds the first accept open until the test completes it, so the second press comes while the
    // request is still under way.
    kesh::OneShot<QString> reply;
    // Starts at 5, a number the list never has, so the 1 after loading shows that the page wrote
    // the count itself. It falls to 0 once the answered invite is gone from the list.
    Observable<qint64> count{5};
    QStringList opened;
    GroupInvitesDeps deps;
    deps.list = [&]() -> QCoro::Task<QList<kesh::GroupInvite>> {
        if (answered)
            co_return QList<kesh::GroupInvite>{};
        co_return QList<kesh::GroupInvite>{invite};
    };
    deps.accept = [&](QString) -> QCoro::Task<QString> {
        ++accepts;
        const QString gid = co_await reply.wait();
        answered = true;
        co_return gid;
    };
    deps.pendingCount = &count;
    deps.openChat = [&](QWidget*, QString groupID) -> QCoro::Task<> {
        opened << groupID;
        co_return;
    };
    auto* page = new GroupInvitesPage(deps);
    auto pushing = nav->push(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
    EXPECT_EQ(count.value(), 1);
    EXPECT_EQ(page->findChild<QLabel*>("time")->text(), invite.createdAt->toString("HH:mm"));
    page->findChild<QPushButton*>("agree")->click();
    QCoreApplication::processEvents();
    // The row is redrawn with its buttons off; a second press sends nothing.
    auto* again = page->findChild<QPushButton*>("agree");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isEnabled());
    again->click();
    // Completes the waiting accept with an empty group id, so the page has to take g7 from the
    // invite.
    reply.complete(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(accepts, 1);
    EXPECT_EQ(opened, QStringList{"g7"}); // the reply named no group
    EXPECT_EQ(count.value(), 0);
    EXPECT_EQ(toastText(), kesh::t("groupInvites.joined", {{"name", "Hikers"}}));
}

} // namespace
} // namespace kesh::test
