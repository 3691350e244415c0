/*
 * Shows a group's members page by page, with a search and an action sheet for each member.
 * askPage() starts loadPage(), which appends to members_ and to the list's model in step, so a row
 * number is also an index into members_. submit() and reset() empty both and raise generation_,
 * which makes replies to older requests count for nothing. Staff titles load separately and are
 * put in by redraw() when they arrive.
 */
#include "src/ui/groups/group_members_page.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/admins/group_admins.h"
#include "src/ui/groups/group_info_rules.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/member_rules.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::groups {

PersonRow memberRow(const openim::GroupMembersInfo& m, const QString& title, qint64 nowMs)
{
    PersonRow r;
    r.id = m.userID.value_or(QString());
    r.name = m.nickname.value_or(QString());
    if (r.name.isEmpty())
        r.name = r.id;
    r.face = m.faceURL.value_or(QString());
    // A missing end time counts as 0, which means not muted. The end itself is excluded: with
    // nowMs at 1000, an end of 1001 shows the mark and an end of 1000 does not.
    if (nowMs < m.muteEndTime.value_or(0))
        r.suffix = t(QStringLiteral("groupMembers.muted"));
    r.value = roleLabel(m.roleLevel, title);
    return r;
}

GroupMembersPage::GroupMembersPage(QString groupID, qint64 myRole, SourcePtr source, ProfileHook userProfile, QWidget* parent)
    : QWidget(parent), groupID_(std::move(groupID)), myRole_(myRole), source_(std::move(source)),
      userProfile_(std::move(userProfile))
{
    QVBoxLayout* col = pageColumn(this, QStringLiteral("groupMembersPage"), t(QStringLiteral("app.groups.groupMembersPage.title")));
    col->addWidget(searchRow(t(QStringLiteral("app.groups.groupMembersPage.search")), this, &search_));
    list_ = new PersonListView(new PersonListModel, 40, this);
    list_->setObjectName(QStringLiteral("members"));
    col->addWidget(list_, 1);
    connect(search_, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(list_, &PersonListView::nearEnd, this, [this] { askPage(); });
    connect(list_, &PersonListView::rowClicked, this, [this](int row) {
        if (row < members_.size()) {
            auto opening = openMember(members_.at(row));
            Q_UNUSED(opening);
        }
    });
    askPage();
    auto titles = loadTitles();
    Q_UNUSED(titles);
}

void GroupMembersPage::askPage()
{
    // One request runs at a time, however often nearEnd fires. A second one would start from the
    // same offset and add the same members twice.
    if (loading_ || done_)
        return;
    auto loading = loadPage(generation_);
    Q_UNUSED(loading);
}

QCoro::Task<> GroupMembersPage::loadPage(int generation)
{
    QPointer<GroupMembersPage> self(this);
    loading_ = true;
    try {
        // The number of members held serves as the offset, so with 100 in the list the next page
        // starts at 100. A failed page leaves it unchanged, and the next nearEnd asks for the same
        // page again.
        auto asking = source_->members(groupID_, query_, members_.size());
        const QList<openim::GroupMembersInfo> page = co_await std::move(asking);
        if (!self)
            co_return;
        // Say this page was asked for in generation 0 and a search has since made it 1: its
        // members belong to the old query and are dropped.
        if (generation == generation_) {
            const QString gid = groupID_;
            admins::GroupAdmins* titles = source_->groupAdmins();
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            QList<PersonRow> rows;
            for (const openim::GroupMembersInfo& m : page)
                rows.append(memberRow(m, titles ? titles->title(gid, m.userID.value_or(QString())) : QString(), now));
            members_.append(page);
            list_->rowsModel()->append(rows);
            // A page that is not full is the last. When the total is an exact multiple of kPage,
            // one more request returns an empty page and ends the paging.
            if (page.size() < AdminsSource::kPage)
                done_ = true;
        }
    } catch (const std::exception&) {
        // Paging failures are quiet: the list keeps what it has.
        if (!self)
            co_return;
    }
    // A stale reply must not clear the flag, which by now may belong to a newer request.
    if (generation == generation_)
        loading_ = false;
}

// Runs beside the first page, and either may finish first. Rows drawn before the titles are known
// get theirs from the redraw; if the load fails, they stay as they are.
QCoro::Task<> GroupMembersPage::loadTitles()
{
    QPointer<GroupMembersPage> self(this);
    try {
        auto loading = source_->admins(groupID_);
        co_await std::move(loading);
    } catch (const std::exception&) {
        co_return;
    }
    if (self)
        redraw();
}

void GroupMembersPage::redraw()
{
    admins::GroupAdmins* titles = source_->groupAdmins();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<PersonRow> rows;
    for (const openim::GroupMembersInfo& m : members_)
        rows.append(memberRow(m, titles ? titles->title(groupID_, m.userID.value_or(QString())) : QString(), now));
    list_->rowsModel()->setRows(rows);
}

void GroupMembersPage::submit()
{
    query_ = search_->text().trimmed();
    // Raising the generation disowns a request still in flight. That request will no longer clear
    // loading_, so it is cleared below; otherwise askPage() would return without asking.
    ++generation_;
    members_.clear();
    list_->rowsModel()->setRows({});
    done_ = false;
    loading_ = false;
    askPage();
}

// Runs after a member action, which may have changed roles, mine included. The list is emptied at
// once, then my role is read again before the first page is asked for. No record of me gives role
// 0, and a failed read keeps the former role.
QCoro::Task<> GroupMembersPage::reset()
{
    QPointer<GroupMembersPage> self(this);
    ++generation_;
    members_.clear();
    list_->rowsModel()->setRows({});
    done_ = false;
    loading_ = false;
    try {
        const QStringList mine{source_->me()};
        auto reading = source_->info(groupID_, mine);
        const QList<openim::GroupMembersInfo> me = co_await std::move(reading);
        if (!self)
            co_return;
        myRole_ = me.isEmpty() ? 0 : me.first().roleLevel.value_or(0);
    } catch (const std::exception&) {
        if (!self)
            co_return;
    }
    askPage();
}

QCoro::Task<> GroupMembersPage::openMember(openim::GroupMembersInfo member)
{
    QPointer<GroupMembersPage> self(this);
    // The callback holds the QPointer and not this, because the action may finish after the page
    // has closed.
    auto acting = memberActions(this, groupID_, member, myRole_, [self] {
        if (self) {
            auto resetting = self->reset();
            Q_UNUSED(resetting);
        }
    }, memberActionDeps(source_, userProfile_));
    co_await std::move(acting);
}

} // namespace kesh::ui::groups
