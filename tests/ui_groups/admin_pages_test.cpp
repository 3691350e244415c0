// The member list, the administrator pages and their rules over a scripted
// source, driven through their widgets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/ui/groups/admin_rights_page.h"
#include "src/ui/groups/group_admins_page.h"
#include "src/ui/groups/pick_member_page.h"
#include "src/ui/groups/admin_rules.h"
#include "src/ui/groups/group_members_page.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/navigator.h"
#include "tests/ui_groups/fake_source.h"

namespace kesh::test {
namespace {

using api::AdminRights;
using namespace ui::groups;

// Gives back a changed copy, so calls can be nested to take away several rights.
AdminRights lacking(AdminRights r, const char* right)
{
    return r.withRight(QString::fromLatin1(right), false);
}

TEST(AdminRulesTest, RightsPageStartsFromWhatIMayGrant)
{
    const AdminRights noBan = lacking(AdminRights::all(), "banUsers");
    const AdminRights custom{true, false, false, true, false, false};
    struct Case {
        const char* what;
        qint64 myLevel;
        AdminRights mine;
        qint64 target;
        // Empty when the target is not an administrator yet, which makes the page an appointment.
        std::optional<api::GroupAdmin> entry;
        bool mayEdit;
        AdminRights edited;
    };
    const Case cases[] = {
        {"owner appoints", 100, AdminRights::all(), 20, std::nullopt, true, AdminRights::defaults()},
        {"admin lacking banUsers appoints", 60, noBan, 20, std::nullopt, true, lacking(AdminRights::defaults(), "banUsers")},
        {"admin edits its own appointee", 60, noBan, 60, FakeSource::admin("x", 60, custom, "me"), true, custom},
        {"admin edits another's appointee", 60, noBan, 60, FakeSource::admin("x", 60, custom, "amy"), false, custom},
        {"admin without addAdmins", 60, AdminRights::defaults(), 20, std::nullopt, false, AdminRights::defaults()},
        {"admin on the owner", 60, AdminRights::all(), 100, FakeSource::admin("o", 100, AdminRights::all()), false, AdminRights::all()},
        {"owner on itself", 100, AdminRights::all(), 100, FakeSource::admin("me", 100, AdminRights::all()), true, AdminRights::all()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // My id is "me", and the third and fourth cases differ only in who appointed the target:
        // "me" may edit, "amy" makes the page read-only.
        const RightsPageRules r = rightsPageRules(c.myLevel, c.mine, QStringLiteral("me"), c.target, c.entry);
        EXPECT_EQ(r.mayEdit, c.mayEdit);
        EXPECT_EQ(r.edited, c.edited);
    }
}

TEST(AdminRulesTest, MineAndWhoseRightsPageOpens)
{
    // The last argument names who appointed the administrator. That makes list[2] mine and list[3]
    // the owner's, while list[0] is the owner.
    const QList<api::GroupAdmin> list{FakeSource::admin("o", 100, AdminRights::all()),
                                      FakeSource::admin("me", 60, AdminRights::all(), "o"),
                                      FakeSource::admin("x", 60, AdminRights::defaults(), "me"),
                                      FakeSource::admin("y", 60, AdminRights::defaults(), "o")};
    // Mine: all for the owner; my entry's rights; none without an entry (not the default set).
    EXPECT_EQ(pageRights(100, "o", {}), AdminRights::all());
    // Below the owner's level the rights come from my own entry in the list, so an id without one
    // gets none even at level 60.
    EXPECT_EQ(pageRights(60, "me", list), AdminRights::all());
    EXPECT_EQ(pageRights(60, "nobody", list), AdminRights::none());
    const AdminRights mine = AdminRights::all();
    // The owner may open anybody's appointee; an administrator needs both addAdmins and to have
    // made the appointment.
    EXPECT_TRUE(mayOpenRights(100, mine, "o", list[3]));
    EXPECT_TRUE(mayOpenRights(60, mine, "me", list[2]));
    EXPECT_FALSE(mayOpenRights(60, mine, "me", list[3])); // appointed by the owner
    EXPECT_FALSE(mayOpenRights(60, mine, "me", list[0])); // the owner
    EXPECT_FALSE(mayOpenRights(60, lacking(mine, "addAdmins"), "me", list[2]));
}

// Pages run on a real navigator and share one fake source, which both feeds them and records what
// they ask for and save. Tests fill the source before building a page, then wait for the page to
// load.
class AdminPagesTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::unique_ptr<ui::Navigator> nav;
    // The navigator's bottom page, so a depth of 1 means that every page a test opened has closed.
    QWidget* root = nullptr;

    void SetUp() override
    {
        root = new QWidget;
        nav = std::make_unique<ui::Navigator>(root);
        nav->resize(420, 700);
        nav->show();
    }
    // The push is not awaited; one round of events lets it begin, and callers wait for the page's
    // own loaded() or done().
    void open(QWidget* page)
    {
        auto pushing = nav->push(page);
        Q_UNUSED(pushing);
        QCoreApplication::processEvents();
    }
    template <typename W>
    W* top() const
    {
        // Null while a page of another type is on top, which lets tests poll it until the expected
        // page arrives.
        return qobject_cast<W*>(nav->topPage());
    }
    static void clickRow(PersonListView* list, int row)
    {
        // An item view takes its mouse events on the viewport, and visualRect() is in the
        // viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    }
};

TEST_F(AdminPagesTest, AnAdministratorWithoutBanUsersAppointsWithThatSwitchLocked)
{
    // "cal" is an ordinary member with no staff entry, so the page opens as a new appointment.
    source->all = {FakeSource::member("o", 100), FakeSource::member("me", 60), FakeSource::member("cal", 20, "Cal")};
    source->staff = {FakeSource::admin("o", 100, AdminRights::all()),
                     FakeSource::admin("me", 60, lacking(AdminRights::all(), "banUsers"), "o")};
    auto* page = new AdminRightsPage("g1", "cal", 60, source);
    open(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
    EXPECT_EQ(page->findChild<ui::PageHeader*>()->title(), kesh::t("adminRights.newTitle"));
    auto* ban = page->findChild<SwitchRow*>("right-banUsers");
    auto* info = page->findChild<SwitchRow*>("right-changeInfo");
    auto* add = page->findChild<SwitchRow*>("right-addAdmins");
    ASSERT_TRUE(ban && info && add);
    EXPECT_FALSE(ban->box()->isChecked());
    EXPECT_FALSE(ban->box()->isEnabled());
    EXPECT_TRUE(info->box()->isChecked());
    EXPECT_TRUE(info->box()->isEnabled());
    EXPECT_FALSE(add->box()->isChecked()); // not in the default set
    EXPECT_TRUE(add->box()->isEnabled());
    EXPECT_EQ(page->findChild<QLabel*>("foot")->text(), kesh::t("adminRights.footLimited"));

    // Turning changeInfo off; a typed title of 20 characters stops at 16 and is saved trimmed.
    info->box()->click();
    auto* title = page->findChild<QLineEdit*>("titleField");
    ASSERT_TRUE(title);
    QTest::keyClicks(title, QStringLiteral("  Scout of the hills"));
    // The limit counts the two leading spaces, so 14 characters of the name fit and trimming
    // leaves "Scout of the h".
    EXPECT_EQ(title->text().size(), 16);
    auto* save = page->findChild<ui::BarButton*>("save");
    ASSERT_TRUE(save && save->isEnabled());
    save->click();
    // Saving is asynchronous, so the recorded put has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !source->puts.isEmpty(); }, 5000));
    ASSERT_TRUE(source->puts[0].rights.has_value());
    // Two rights are missing for two reasons: banUsers was never mine to give, and changeInfo was
    // switched off by hand.
    EXPECT_EQ(*source->puts[0].rights, lacking(lacking(AdminRights::defaults(), "banUsers"), "changeInfo"));
    EXPECT_EQ(source->puts[0].title, QStringLiteral("Scout of the h")); // trimmed
    // The page closes after saving.
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 5000));
}

TEST_F(AdminPagesTest, TheOwnersOwnPageSavesTheTitleAloneAndSpacesSaveNone)
{
    // Set before the page is built, so that "o" is both the user and the target.
    source->mine = "o";
    source->all = {FakeSource::member("o", 100)};
    source->staff = {FakeSource::admin("o", 100, AdminRights::all(), {}, "Chief")};
    auto* page = new AdminRightsPage("g1", "o", 100, source);
    open(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
    // The owner's rights are not up for change, so there are no switches and no row for removing
    // the administrator.
    EXPECT_TRUE(page->findChildren<SwitchRow*>().isEmpty());
    EXPECT_FALSE(page->findChild<InfoRow*>("unadmin"));
    auto* title = page->findChild<QLineEdit*>("titleField");
    EXPECT_EQ(title->text(), "Chief");
    EXPECT_EQ(title->placeholderText(), kesh::t("groupMembers.owner"));
    title->setText(QStringLiteral("   "));
    page->findChild<ui::BarButton*>("save")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !source->puts.isEmpty(); }, 5000));
    // No rights at all are sent, which is different from sending a set with everything off.
    EXPECT_FALSE(source->puts[0].rights.has_value());
    // Qt compares a null and an empty string as equal, so this holds for either.
    EXPECT_EQ(source->puts[0].title, QString());
}

TEST_F(AdminPagesTest, WithoutAnEntryAnAdministratorChangesNothing)
{
    source->all = {FakeSource::member("o", 100), FakeSource::member("me", 60), FakeSource::member("x", 60)};
    source->staff = {FakeSource::admin("o", 100, AdminRights::all()), FakeSource::admin("x", 60, AdminRights::defaults(), "o")};
    auto* list = new GroupAdminsPage("g1", 60, source, {});
    open(list);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->loaded(); }, 5000));
    EXPECT_FALSE(list->findChild<InfoRow*>("addAdmin"));
    EXPECT_EQ(list->findChild<QLabel*>("foot")->text(), kesh::t("groupAdmins.foot"));
    auto* page = new AdminRightsPage("g1", "x", 60, source);
    open(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
    EXPECT_FALSE(page->mayEdit());
    // The button is absent, not merely disabled.
    EXPECT_FALSE(page->findChild<ui::BarButton*>("save"));
    for (SwitchRow* s : page->findChildren<SwitchRow*>())
        EXPECT_FALSE(s->box()->isEnabled()) << s->objectName().toStdString();
    EXPECT_TRUE(page->findChild<QLineEdit*>("titleField")->isReadOnly());
}

TEST_F(AdminPagesTest, TheListLeadsToRightsPagesOnlyForMyAppointees)
{
    source->all = {FakeSource::member("o", 100, "Olga"), FakeSource::member("me", 60), FakeSource::member("x", 60, "Xu"),
                   FakeSource::member("y", 60, "Yan"), FakeSource::member("m", 20, "Mo")};
    // The owner is deliberately not first here, so the order checked below must come from the
    // page.
    source->staff = {FakeSource::admin("x", 60, AdminRights::defaults(), "me", "Scout"),
                     FakeSource::admin("o", 100, AdminRights::all()),
                     FakeSource::admin("me", 60, AdminRights::all(), "o"),
                     FakeSource::admin("y", 60, AdminRights::defaults(), "o")};
    QStringList profiles;
    // Stands in for the profile page: it notes whose profile was asked for and hands back a blank
    // widget to push.
    auto* list = new GroupAdminsPage("g1", 60, source, [&](QString uid) {
        profiles << uid;
        return new QWidget;
    });
    open(list);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->loaded(); }, 5000));
    // The owner leads; titles and the staff word on the right.
    ASSERT_EQ(list->admins().size(), 4);
    EXPECT_EQ(list->admins().first().userID, "o");
    // A title of one's own is shown as it is; the owner has none here, so the word for owner takes
    // its place.
    EXPECT_EQ(list->findChild<InfoRow*>("admin-x")->value(), "Scout");
    EXPECT_EQ(list->findChild<InfoRow*>("admin-o")->value(), kesh::t("groupMembers.owner"));
    // The staff entry is given no name, so "Yan" has to come from the member list.
    EXPECT_EQ(list->findChild<InfoRow*>("admin-y")->title(), "Yan");
    ASSERT_TRUE(list->findChild<InfoRow*>("addAdmin"));

    // Another's appointee and the owner open profiles; my appointee its rights.
    QTest::mouseClick(list->findChild<InfoRow*>("admin-y"), Qt::LeftButton);
    QTest::mouseClick(list->findChild<InfoRow*>("admin-o"), Qt::LeftButton);
    EXPECT_EQ(profiles, (QStringList{"y", "o"}));
    // Depth 2 is the root and the admin list, so this closes both profiles and leaves the list on
    // top.
    while (nav->depth() > 2)
        nav->pop();
    QTest::mouseClick(list->findChild<InfoRow*>("admin-x"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<AdminRightsPage>() != nullptr; }, 5000));

    // Adding: the picker offers ordinary members only; picking opens a new rights page.
    nav->pop();
    QTest::mouseClick(list->findChild<InfoRow*>("addAdmin"), Qt::LeftButton);
    PickMemberPage* picker = nullptr;
    // The pointer is set again on each poll and stays null until the picker is on top; the
    // assertion guards its use below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = top<PickMemberPage>()) && picker->done(); }, 5000));
    // Of the five members, "o", "me", "x" and "y" are staff already, which leaves "m" at level 20.
    ASSERT_EQ(picker->shown().size(), 1);
    EXPECT_EQ(picker->shown().first().userID, "m");
    clickRow(picker->findChild<PersonListView*>(), 0);
    AdminRightsPage* rights = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (rights = top<AdminRightsPage>()) && rights->loaded(); }, 5000));
    EXPECT_EQ(rights->findChild<InfoRow*>("target")->title(), "Mo");
}

TEST_F(AdminPagesTest, MembersArriveAHundredAtATimeAndSearchStartsOver)
{
    // u0 is the owner. Names alternate between "even" and "odd", so a search for "odd" matches 125
    // of the 250, enough for a second page.
    for (int i = 0; i < 250; ++i)
        source->all.append(FakeSource::member(QStringLiteral("u%1").arg(i), i == 0 ? 100 : 20,
                                              QStringLiteral("%1 %2").arg(i % 2 ? "odd" : "even").arg(i)));
    // Ten minutes ahead, so the mute is still running when the rows are read. Row 4, not muted and
    // not the owner, shows that both texts are otherwise empty.
    source->all[3].muteEndTime = QDateTime::currentMSecsSinceEpoch() + 600000;
    auto* page = new GroupMembersPage("g1", 100, source, {});
    open(page);
    auto* list = page->findChild<PersonListView*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->members().size() == 100; }, 5000));
    const PersonListModel* rows = list->rowsModel();
    EXPECT_EQ(rows->rows()[0].value, kesh::t("groupMembers.owner"));
    EXPECT_EQ(rows->rows()[3].suffix, kesh::t("groupMembers.muted"));
    EXPECT_TRUE(rows->rows()[4].suffix.isEmpty());
    EXPECT_TRUE(rows->rows()[4].value.isEmpty());

    // Scrolling to the end asks for the next pages until one holds fewer than 100.
    QScrollBar* bar = list->verticalScrollBar();
    // Scrolls to the end once the list has laid out its rows.
    const auto toEnd = [&] {
        const int rowsHigh = list->rowsModel()->rowCount() * list->sizeHintForRow(0);
        // Rows are laid out after they are added, so the bar's maximum can lag behind. Going to
        // the old maximum would stop short of the end and ask for nothing. With 100 rows of 50
        // pixels in a 600 pixel viewport, the maximum must reach 4400.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() >= rowsHigh - list->viewport()->height(); }, 5000));
        bar->setValue(bar->maximum());
    };
    // The third page holds 50 rows, fewer than 100, and so ends the paging.
    for (int n : {200, 250}) {
        toEnd();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->members().size() == n; }, 5000)) << n;
    }
    EXPECT_TRUE(page->done());
    // One more scroll to the end, with events processed, must not bring a fourth request.
    toEnd();
    QCoreApplication::processEvents();
    // Each entry is the query, then "@" and the offset; the query is empty before a search.
    EXPECT_EQ(source->asked, (QStringList{"@0", "@100", "@200"}));

    // A search starts from offset 0 and pages on with the same query.
    auto* search = page->findChild<QLineEdit*>("search");
    // The spaces are typed on purpose: the recorded query is "odd", so the page trims it.
    QTest::keyClicks(search, QStringLiteral(" odd "));
    QTest::keyClick(search, Qt::Key_Return);
    // Falling from 250 to 100 shows that the results replace the old rows and are not added to
    // them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->members().size() == 100; }, 5000));
    toEnd();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->members().size() == 125; }, 5000));
    // Skips the three requests made before the search.
    EXPECT_EQ(source->asked.mid(3), (QStringList{"odd@0", "odd@100"}));
}

TEST_F(AdminPagesTest, ThePickerSaysSoWhenOnlyStaffAreLeft)
{
    // Both members are staff, so the picker finishes loading with nobody to offer.
    source->all = {FakeSource::member("o", 100), FakeSource::member("a", 60)};
    auto* picker = new PickMemberPage("g1", source);
    open(picker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->done(); }, 5000));
    EXPECT_TRUE(picker->shown().isEmpty());
    // The label has to be really on screen, which needs the navigator shown and the picker on top.
    EXPECT_TRUE(picker->findChild<QLabel*>("none")->isVisible());
}

} // namespace
} // namespace kesh::test
