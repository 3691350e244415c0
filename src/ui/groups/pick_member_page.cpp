/*
 * Lists a group's members page by page so that one below admin level can be chosen, and closes
 * with that member as JSON. Nearing the end of the list calls askPage(), which starts loadPage()
 * unless a load is running or the last page has come. A search restarts the paging and raises
 * generation_, by which a load begun for the older query can tell that its result is stale.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/groups/pick_member_page.h"
#include "src/ui/groups/group_info_rules.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::groups {

PickMemberPage::PickMemberPage(QString groupID, SourcePtr source, QWidget* parent)
    : QWidget(parent), groupID_(std::move(groupID)), source_(std::move(source))
{
    QVBoxLayout* col = pageColumn(this, QStringLiteral("pickMemberPage"), t(QStringLiteral("groupAdmins.add")));
    col->addWidget(searchRow(t(QStringLiteral("app.groups.groupMembersPage.search")), this, &search_));
    list_ = new PersonListView(new PersonListModel, 40, this);
    list_->setObjectName(QStringLiteral("members"));
    col->addWidget(list_, 1);
    none_ = centredLine(QStringLiteral("none"), t(QStringLiteral("groupAdmins.none")), tg(this).textMuted, this);
    none_->hide();
    col->addWidget(none_, 1);
    connect(search_, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(list_, &PersonListView::nearEnd, this, [this] { askPage(); });
    connect(list_, &PersonListView::rowClicked, this, [this](int row) {
        if (row < shown_.size())
            closePage(this, shown_.at(row).toJson());
    });
    askPage();
}

void PickMemberPage::askPage()
{
    if (loading_ || done_)
        return;
    auto loading = loadPage(generation_);
    Q_UNUSED(loading);
}

QCoro::Task<> PickMemberPage::loadPage(int generation)
{
    QPointer<PickMemberPage> self(this);
    loading_ = true;
    bool more = false;
    try {
        auto asking = source_->members(groupID_, query_, fetched_);
        const QList<openim::GroupMembersInfo> page = co_await std::move(asking);
        if (!self)
            co_return;
        if (generation == generation_) {
            // Counts members received, not rows shown, because the source is told how many were
            // fetched already: 20 members with 3 admins among them add 20 here but only 17 rows.
            fetched_ += page.size();
            QList<PersonRow> rows;
            for (const openim::GroupMembersInfo& m : page) {
                if (m.roleLevel.value_or(0) >= kAdminLevel)
                    continue;
                shown_.append(m);
                PersonRow r;
                r.id = m.userID.value_or(QString());
                r.name = m.nickname.value_or(QString());
                if (r.name.isEmpty())
                    r.name = r.id;
                r.face = m.faceURL.value_or(QString());
                rows.append(r);
            }
            list_->rowsModel()->append(rows);
            // A short page, an empty one included, is taken as the last.
            if (page.size() < AdminsSource::kPage)
                done_ = true;
            more = !done_;
        }
    } catch (const std::exception&) {
        if (!self)
            co_return;
    }
    if (generation == generation_) {
        // Cleared before checkEnd(), because nearEnd leads straight to askPage(), which returns
        // while loading_ is set. After a failure more is still false, so the next try waits for
        // another nearEnd or a new search.
        loading_ = false;
        showEmpty();
        // A page that left the end in reach asks for the next at once.
        if (more)
            list_->checkEnd();
    }
}

void PickMemberPage::showEmpty()
{
    // Waits for done_, so the line stays away while pages are still to come, even if those so far
    // held only admins.
    const bool empty = done_ && shown_.isEmpty();
    none_->setVisible(empty);
    list_->setVisible(!empty);
}

void PickMemberPage::submit()
{
    query_ = search_->text().trimmed();
    ++generation_;
    shown_.clear();
    list_->rowsModel()->setRows({});
    fetched_ = 0;
    done_ = false;
    loading_ = false;
    showEmpty();
    askPage();
}

} // namespace kesh::ui::groups
