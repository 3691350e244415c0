/*
 * Takes pictures of the group pages over fixed in-memory data. groupPagesGallery builds one page
 * after another, either over a shared FakeSource or over a deps struct whose callbacks return
 * sample coroutines, and gives each to shoot. There the page goes into a themed navigator, gets a
 * few rounds of events to load and lay out, and is passed to the caller's save with its picture
 * name. Nothing here checks a result, and the event rounds need a running Qt application.
 */
#include "tests/ui_groups/gallery_groups.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QLineEdit>

#include "src/theme/build_theme.h"
#include "src/ui/groups/admin_rights_page.h"
#include "src/ui/groups/group_admins_page.h"
#include "src/ui/groups/pick_member_page.h"
#include "src/ui/groups/group_applications_page.h"
#include "src/ui/groups/group_invites_page.h"
#include "src/ui/groups/group_members_page.h"
#include "src/ui/groups/groups_page.h"
#include "src/ui/groups/new_group_page.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/groups/pick_friends_page.h"
#include "src/ui/groups/public_groups_page.h"
#include "src/ui/widgets/navigator.h"
#include "tests/ui_groups/fake_source.h"

namespace kesh::test {
namespace {

using namespace ui::groups;
using api::AdminRights;

using Save = std::function<void(QWidget*, const QString&)>;

// Shows page in a navigator, lets it load, then saves it.
void shoot(Brightness b, const Save& save, const QString& name, QWidget* page, const std::function<void(QWidget*)>& before = {})
{
    auto* nav = new ui::Navigator(page);
    applyTheme(nav, buildTheme(b));
    nav->resize(440, 760);
    nav->show();
    // Work done in one pass can post more events, so several passes run. The count is fixed and
    // waits for no condition, so sample data must be ready without real delays.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The hook runs only after the first load, when the rows and fields it looks up exist; the
    // second round of events lets its change reach the layout before the picture.
    if (before) {
        before(page);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    save(nav, name);
    // The window goes as soon as save returns, so save must be finished with the widget by then
    // and must not keep the pointer.
    delete nav;
}

std::shared_ptr<FakeSource> sampleSource()
{
    auto s = std::make_shared<FakeSource>();
    s->all = {FakeSource::member("ann", 100, "Ann 安妮"), FakeSource::member("me", 60, "Me 我"),
              FakeSource::member("bob", 60, "Bob 鲍勃"), FakeSource::member("cai", 20, "Cai 小蔡"),
              FakeSource::member("dee", 20, "Dee"), FakeSource::member("eli", 20, "Eli 伊莱")};
    // Index 4 is dee, so a member inserted earlier in the list would move the mute to someone
    // else. The end time is 3600000 ms, one hour, from now and so still ahead when the pictures
    // are taken.
    s->all[4].muteEndTime = QDateTime::currentMSecsSinceEpoch() + 3600000;
    // The ids and levels repeat those of the member list above and have to change together with
    // it.
    s->staff = {FakeSource::admin("ann", 100, AdminRights::all(), {}, "团长"),
                FakeSource::admin("me", 60, AdminRights::all().withRight("banUsers", false), "ann"),
                FakeSource::admin("bob", 60, AdminRights::defaults(), "me", "Scout")};
    return s;
}

openim::FriendInfo sampleFriend(const char* id, const char* nick)
{
    openim::FriendInfo f;
    f.userID = QString::fromLatin1(id);
    // Nicknames hold Chinese text and need UTF-8 decoding; read as Latin-1, each byte would become
    // a character of its own.
    f.nickname = QString::fromUtf8(nick);
    return f;
}

QCoro::Task<QList<openim::FriendInfo>> sampleFriends()
{
    co_return QList<openim::FriendInfo>{sampleFriend("ann", "Ann 安妮"), sampleFriend("bob", "Bob 鲍勃"),
                                        sampleFriend("cai", "Cai 小蔡"), sampleFriend("dee", "Dee")};
}

QCoro::Task<QList<openim::GroupInfo>> sampleGroups()
{
    QList<openim::GroupInfo> out;
    const struct {
        const char* id;
        const char* name;
        qint64 count;
        const char* ex;
    } rows[] = {{"g1", "周末徒步 Hikers", 42, ""}, {"g2", "Kesh 公告", 1280, R"({"channel":true})"}, {"g3", "Book club", 7, ""}};
    // Only g2 carries the channel flag in ex, so the list shows a channel between two ordinary
    // groups.
    for (const auto& r : rows) {
        openim::GroupInfo g;
        g.groupID = QString::fromLatin1(r.id);
        g.groupName = QString::fromUtf8(r.name);
        g.memberCount = r.count;
        g.ex = QString::fromLatin1(r.ex);
        out.append(g);
    }
    co_return out;
}

// The search text is ignored: whatever the page asks for, it gets the same two groups, one open
// and one that needs an application.
QCoro::Task<QList<QJsonObject>> samplePublic(QString)
{
    co_return QList<QJsonObject>{
        QJsonObject{{"groupID", "p1"}, {"groupName", "城市摄影"}, {"memberCount", 356}, {"needApply", false}},
        QJsonObject{{"groupID", "p2"}, {"groupName", "Rust learners"}, {"memberCount", 91}, {"needApply", true}}};
}

QCoro::Task<QList<kesh::GroupInvite>> sampleInvites()
{
    kesh::GroupInvite a;
    a.id = "1";
    a.groupID = "g1";
    a.groupName = "周末徒步 Hikers";
    a.inviter = "bob";
    a.inviterName = "Bob 鲍勃";
    a.createdAt = QDateTime::currentDateTime();
    // The copy keeps bob as inviter; id, group and time are replaced. Three days back gives the
    // second row a label with a date, where the first shows only the time.
    kesh::GroupInvite b = a;
    b.id = "2";
    b.groupID = "g2";
    b.groupName = "Book club";
    b.createdAt = QDateTime::currentDateTime().addDays(-3);
    co_return QList<kesh::GroupInvite>{a, b};
}

QCoro::Task<QList<openim::GroupApplicationInfo>> sampleApplications()
{
    QList<openim::GroupApplicationInfo> out;
    const struct {
        const char* id;
        const char* nick;
        const char* msg;
        qint64 result;
    } rows[] = {{"fay", "Fay 菲", "我是小蔡的朋友", 0}, {"gus", "Gus", "", 1}, {"hal", "Hal", "spam?", -1}};
    // The rows cover three different handleResult values, and gus has an empty message, so a
    // request without text is pictured too.
    for (const auto& r : rows) {
        openim::GroupApplicationInfo a;
        a.groupID = "g1";
        a.userID = QString::fromLatin1(r.id);
        a.nickname = QString::fromUtf8(r.nick);
        a.reqMsg = QString::fromUtf8(r.msg);
        a.handleResult = r.result;
        out.append(a);
    }
    co_return out;
}

} // namespace

void groupPagesGallery(Brightness b, const Save& save)
{
    // The first five pages share this one source, so a change made through one of them would show
    // up in the pictures after it.
    const auto source = sampleSource();
    shoot(b, save, "group-members", new GroupMembersPage("g1", 100, source, {}));
    shoot(b, save, "group-admins-owner", new GroupAdminsPage("g1", 100, source, {}));
    shoot(b, save, "admin-rights-limited", new AdminRightsPage("g1", "cai", 60, source));
    shoot(b, save, "admin-rights-owner-edits", new AdminRightsPage("g1", "bob", 100, source));
    shoot(b, save, "admin-pick-member", new PickMemberPage("g1", source));
    // Only the friends callback is set, because the page is filled in but never submitted.
    NewGroupDeps deps;
    deps.friends = [] { return sampleFriends(); };
    shoot(b, save, "new-group", new NewGroupPage(deps), [](QWidget* page) {
        page->findChild<QLineEdit*>("groupName")->setText(QStringLiteral("周末徒步 Hikers"));
    });
    shoot(b, save, "pick-friends", new PickFriendsPage("选择成员", "完成", {}, [] { return sampleFriends(); }), [](QWidget* page) {
        auto* list = page->findChild<PersonListView*>();
        // Rows count from 0, so this ticks the second friend. It goes through the model, which has
        // rows only once the friends have loaded.
        list->rowsModel()->setCheck(1, true);
    });
    GroupsPageDeps groups;
    groups.channelsOn = true;
    groups.load = [] { return sampleGroups(); };
    // The page offers its creation entries only when these callbacks are set. The blank widgets
    // are placeholders, as no entry is pressed here.
    groups.newGroup = [] { return new QWidget; };
    groups.newChannel = [] { return new QWidget; };
    shoot(b, save, "groups", new GroupsPage(groups));
    PublicGroupsDeps pub;
    pub.search = [](QString q) { return samplePublic(q); };
    pub.channelDirectory = [] { return new QWidget; };
    shoot(b, save, "public-groups", new PublicGroupsPage(pub));
    GroupInvitesDeps invites;
    invites.list = [] { return sampleInvites(); };
    shoot(b, save, "group-invites", new GroupInvitesPage(invites));
    ApplicationsDeps apps;
    apps.list = [] { return sampleApplications(); };
    shoot(b, save, "group-applications", new GroupApplicationsPage("g1", apps));
}

} // namespace kesh::test
