/*
 * Fetches a group's administrators, then their member records, and builds a list of rows from the
 * two. Each completed load replaces the stored state and ends in a rebuild of the whole body.
 * Tapping a row or the add row pushes another page, and the list is loaded again when that page
 * returns. The coroutines hold a QPointer to the page and test it after waiting, because the page
 * can be destroyed while they are suspended.
 */
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/groups/group_admins_page.h"
#include "src/ui/groups/admin_rights_page.h"
#include "src/ui/groups/pick_member_page.h"
#include "src/ui/groups/admin_rules.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/member_rules.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::groups {

// Puts an empty widget in place as the first body, so that rebuild() has something to swap out,
// and starts loading at once. Dropping the returned task does not cancel it: a QCoro coroutine
// runs on without its task object.
GroupAdminsPage::GroupAdminsPage(QString groupID, qint64 myRole, SourcePtr source, ProfileHook userProfile, QWidget* parent)
    : QWidget(parent), groupID_(std::move(groupID)), myRole_(myRole), source_(std::move(source)),
      userProfile_(std::move(userProfile))
{
    QVBoxLayout* col = pageColumn(this, QStringLiteral("groupAdminsPage"), t(QStringLiteral("groupAdmins.title")));
    body_ = new QWidget(this);
    col->addWidget(body_, 1);
    auto loading = load();
    Q_UNUSED(loading);
}

QCoro::Task<> GroupAdminsPage::load()
{
    QPointer<GroupAdminsPage> self(this);
    auto asking = source_->admins(groupID_);
    QList<api::GroupAdmin> list = co_await std::move(asking);
    if (!self)
        co_return;
    // Higher role levels come first and equal levels keep the order the source gave: levels 1, 3,
    // 1 become 3, 1, 1 with the two 1s in their former order.
    std::stable_sort(list.begin(), list.end(),
                     [](const api::GroupAdmin& a, const api::GroupAdmin& b) { return a.roleLevel > b.roleLevel; });
    QList<openim::GroupMembersInfo> found;
    // With no administrators there is nobody to look up, so the second request is skipped and the
    // records end up empty.
    if (!list.isEmpty()) {
        QStringList ids;
        for (const api::GroupAdmin& a : list)
            ids.append(a.userID);
        try {
            auto reading = source_->info(groupID_, ids);
            found = co_await std::move(reading);
        } catch (const std::exception&) {
            // Rows fall back to the user identifier.
        }
        if (!self)
            co_return;
    }
    // State is replaced only after both waits, with no suspension from here to rebuild(), so the
    // list and the records shown belong to the same load.
    admins_ = std::move(list);
    records_.clear();
    for (const openim::GroupMembersInfo& m : found)
        records_.insert(m.userID.value_or(QString()), m);
    loaded_ = true;
    rebuild();
}

// Builds a complete new scroll area from admins_ and records_ and hands it over together with the
// old body. The viewer's rights are worked out from the loaded list, so it has to run after
// admins_ is set.
void GroupAdminsPage::rebuild()
{
    const Tg& c = tg(this);
    const QString me = source_->me();
    const api::AdminRights mine = pageRights(myRole_, me, admins_);
    QVBoxLayout* rows = nullptr;
    QScrollArea* area = rowsArea(QStringLiteral("adminsBody"), this, &rows);
    QWidget* content = area->widget();
    if (mine.addAdmins) {
        auto* add = new InfoRow(QStringLiteral("addAdmin"), t(QStringLiteral("groupAdmins.add")), [this] {
            auto appointing = appoint();
            Q_UNUSED(appointing);
        }, content);
        add->setLeading(iconLabel(QStringLiteral("addCircle"), c.accent, add));
        add->setTone(InfoRow::Tone::Accent);
        rows->addWidget(add);
    }
    rows->addWidget(new SectionHeader(t(QStringLiteral("groupAdmins.listTitle"), {{QStringLiteral("n"), QString::number(admins_.size())}}),
                                      content));
    // A user without a record gets a default one from the hash, so the name falls back to the user
    // ID and the picture address is empty.
    for (const api::GroupAdmin& a : admins_) {
        const openim::GroupMembersInfo m = records_.value(a.userID);
        QString name = m.nickname.value_or(QString());
        if (name.isEmpty())
            name = a.userID;
        // The entry is captured by value, since a later load replaces admins_ while the row still
        // exists.
        auto* row = new InfoRow(QStringLiteral("admin-") + a.userID, name, [this, a] {
            auto opening = openEntry(a);
            Q_UNUSED(opening);
        }, content);
        row->setLeading(new Avatar(a.userID, name, m.faceURL.value_or(QString()), 40));
        row->setValue(staffLabel(a.roleLevel, a.title), c.accent);
        rows->addWidget(row);
    }
    rows->addWidget(
        noteLabel(QStringLiteral("foot"),
                  (mine.addAdmins ? t(QStringLiteral("groupAdmins.footOwner")) : t(QStringLiteral("groupAdmins.foot"))),
                  content));
    rows->addStretch(1);
    swapBody(this, body_, area);
}

QCoro::Task<> GroupAdminsPage::openEntry(api::GroupAdmin entry)
{
    QPointer<GroupAdminsPage> self(this);
    const api::AdminRights mine = pageRights(myRole_, source_->me(), admins_);
    // A viewer who may not open this entry's rights is led to the user's profile if a hook was
    // given; otherwise the tap does nothing. Neither case reloads the list.
    if (!mayOpenRights(myRole_, mine, source_->me(), entry)) {
        if (userProfile_) {
            auto opening = push(this, userProfile_(entry.userID));
            Q_UNUSED(opening);
        }
        co_return;
    }
    // Waits until the rights page is left, then reloads whether or not something was changed
    // there.
    auto pushing = push(this, new AdminRightsPage(groupID_, entry.userID, myRole_, source_));
    co_await std::move(pushing);
    if (self) {
        auto loading = self->load();
        Q_UNUSED(loading);
    }
}

// Chains two pages: the picker yields a member, and the rights page opens for that member. Nothing
// is appointed here; this method only passes the user ID on and reloads afterwards.
QCoro::Task<> GroupAdminsPage::appoint()
{
    QPointer<GroupAdminsPage> self(this);
    auto picking = push(this, new PickMemberPage(groupID_, source_));
    const QVariant picked = co_await std::move(picking);
    if (!self)
        co_return;
    // The picker gives the chosen member record as JSON.
    const QString uid = openim::GroupMembersInfo::fromJson(picked.toJsonObject()).userID.value_or(QString());
    // A result without a user ID means there is nobody to appoint, so the rights page is not
    // opened and no reload follows.
    if (uid.isEmpty())
        co_return;
    auto pushing = push(this, new AdminRightsPage(groupID_, uid, myRole_, source_));
    co_await std::move(pushing);
    if (self) {
        auto loading = self->load();
        Q_UNUSED(loading);
    }
}

} // namespace kesh::ui::groups
