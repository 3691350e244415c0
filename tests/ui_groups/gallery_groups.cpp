/*
 * Takes pictures of the group information page for an owner, an ordinary member, an outsider and a
 * group that has no data. groupsGallery picks the role and the membership, sampleState turns them
 * into a page state, and render serves that state through the page's load callback, shows the page
 * in a themed navigator and passes it to save. The owner's page is taken twice, at the top and
 * scrolled to the end.
 */
#include "tests/ui_groups/gallery_groups.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>

#include "src/theme/build_theme.h"
#include "src/ui/groups/group_info_page.h"
#include "src/ui/widgets/navigator.h"

namespace kesh::test {
namespace {

using ui::groups::GroupInfoDeps;
using ui::groups::GroupInfoPage;
using ui::groups::GroupInfoState;

openim::GroupMembersInfo sampleMember(const char* id, const char* name, qint64 level)
{
    openim::GroupMembersInfo m;
    m.groupID = QStringLiteral("g1");
    m.userID = QString::fromLatin1(id);
    m.nickname = QString::fromUtf8(name);
    m.roleLevel = level;
    return m;
}

GroupInfoState sampleState(qint64 myRole, bool member)
{
    GroupInfoState s;
    openim::GroupInfo g;
    g.groupID = QStringLiteral("g1");
    g.groupName = QStringLiteral("周末徒步 Hikers");
    g.notification = QStringLiteral("周六早上八点在北门集合，记得带水。");
    g.memberCount = 42;
    g.needVerification = 1;
    s.group = g;
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("sg_g1");
    c.recvMsgOpt = 0;
    c.isPinned = true;
    s.conversation = c;
    s.member = member;
    s.myRole = myRole;
    // An outsider's state keeps an empty member list. For members the four entries are only the
    // start of the list, since the group counts 42.
    if (member)
        s.firstMembers = {sampleMember("ann", "Ann 安妮", 100), sampleMember("bob", "Bob 鲍勃", 60),
                          sampleMember("cai", "Cai 小蔡", 20), sampleMember("dee", "Dee", 20)};
    s.historyHidden = true;
    return s;
}

QCoro::Task<GroupInfoState> ready(GroupInfoState state)
{
    co_return state;
}

void render(Brightness b, const std::function<void(QWidget*, const QString&)>& save, const QString& name,
            GroupInfoState state, bool scrollToEnd)
{
    GroupInfoDeps deps;
    // The lambda keeps its own copy of the state, so each call to load can hand out the same data
    // again.
    deps.load = [state](QString) { return ready(state); };
    deps.channelsOn = true;
    // Only for the convert row: the samples are groups, never channels.
    deps.hooks.channelInfo = [](QString) -> QWidget* { return nullptr; };
    auto* page = new GroupInfoPage(QStringLiteral("g1"), std::move(deps));
    auto* nav = new ui::Navigator(page);
    applyTheme(nav, buildTheme(b));
    nav->resize(440, 900);
    nav->show();
    QCoreApplication::processEvents();
    if (scrollToEnd)
        if (auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("groupInfoBody"))) {
            // The scroll range is known only after layout. Without this further pass maximum()
            // could still be too small and the picture would stop short of the end.
            QCoreApplication::processEvents();
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        }
    save(nav, name);
    delete nav;
}

} // namespace

void groupsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    render(b, save, QStringLiteral("group-info-owner"), sampleState(100, true), false);
    render(b, save, QStringLiteral("group-info-owner-manage"), sampleState(100, true), true);
    render(b, save, QStringLiteral("group-info-member"), sampleState(20, true), false);
    render(b, save, QStringLiteral("group-info-outsider"), sampleState(0, false), false);
    // Neither group nor conversation is filled in, which sets this state apart from the
    // outsider's, where the group is still there.
    GroupInfoState gone;
    gone.member = false;
    render(b, save, QStringLiteral("group-info-missing"), gone, false);
}

} // namespace kesh::test
