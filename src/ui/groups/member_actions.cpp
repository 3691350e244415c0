/*
 * Runs the sheet of actions on one group member, from working out what is allowed to carrying out
 * the choice. Rights are loaded if needed, memberActionRules turns them into flags, and the flags
 * together with the hooks in deps decide which rows appear. The picked index is mapped back to a
 * Row, whose branch asks any further question and calls the group manager. Branches that break out
 * of the switch reach changed(); those that return skip it.
 */
#include "src/ui/groups/member_actions.h"

#include <QDateTime>

#include "src/i18n/i18n.h"
#include "src/im/admins/group_admins.h"
#include "src/im/im.h"
#include "src/ui/groups/choice_sheet.h"
#include "src/ui/groups/group_info_rules.h"
#include "src/ui/groups/member_rules.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::groups {
namespace {

// Names the meaning of each sheet row, since rows are left out case by case and a bare index would
// not tell which was picked.
enum class Row { Name, Profile, Rights, Mute, Remove, Transfer };

} // namespace

// The arguments are taken by value because the coroutine outlives the caller's statement. context
// is a QPointer, tested after each wait for the user, as the page may be closed meanwhile.
QCoro::Task<> memberActions(QPointer<QWidget> context, QString groupID, openim::GroupMembersInfo member, qint64 myRole,
                            std::function<void()> changed, MemberActionDeps deps)
{
    const QString me = deps.im ? deps.im->userID.value().value_or(QString()) : QString();
    const QString uid = member.userID.value_or(QString());
    // An administrator's rights come from the group's admin list, so it is fetched unless already
    // held; other levels skip the wait.
    if (myRole == kAdminLevel && deps.admins && !deps.admins->of(groupID)) {
        auto loading = deps.admins->load(groupID);
        co_await std::move(loading);
    }
    if (!context || !Navigator::isStillShown(context))
        co_return;
    const api::AdminRights mine = deps.admins ? deps.admins->rights(groupID, myRole, me) : api::AdminRights::none();
    // A member without a level counts as a plain member.
    const qint64 target = member.roleLevel.value_or(kMemberLevel);
    const MemberActionRules may = memberActionRules(uid == me, myRole, target, mine, deps.channel);
    // muteEndTime is compared as milliseconds since the epoch; a missing or past time means not
    // muted.
    const bool muted = QDateTime::currentMSecsSinceEpoch() < member.muteEndTime.value_or(0);
    QString name = member.nickname.value_or(QString());
    if (name.isEmpty())
        name = uid;

    // choices and rows grow in step, one append to each, so an index into one fits the other. With
    // a profile hook and no rights they hold the name and the profile, and index 1 means
    // Row::Profile.
    QList<Choice> choices{{name, QStringLiteral("name")}};
    QList<Row> rows{Row::Name};
    if (deps.userProfile) {
        choices.append({t(QStringLiteral("components.memberActions.profile")), QStringLiteral("profile")});
        rows.append(Row::Profile);
    }
    // Needs both the permission and a page to open. The wording tells editing an existing
    // administrator from appointing a new one.
    if (may.setRights && deps.adminRights) {
        choices.append({(target == kAdminLevel ? t(QStringLiteral("adminRights.title"))
                                               : t(QStringLiteral("components.memberActions.admin"))),
                        QStringLiteral("rights")});
        rows.append(Row::Rights);
    }
    if (may.mute) {
        choices.append({(muted ? t(QStringLiteral("components.memberActions.unmute"))
                               : t(QStringLiteral("components.memberActions.mute"))),
                        QStringLiteral("mute")});
        rows.append(Row::Mute);
    }
    if (may.remove) {
        choices.append({t(QStringLiteral("components.memberActions.kick")), QStringLiteral("kick"), true});
        rows.append(Row::Remove);
    }
    if (may.transfer) {
        choices.append({t(QStringLiteral("components.memberActions.owner")), QStringLiteral("transfer"), true});
        rows.append(Row::Transfer);
    }
    auto choosing = chooseFrom(context, {}, choices, QStringLiteral("memberActions"));
    const std::optional<int> picked = co_await std::move(choosing);
    if (!picked || !context || !Navigator::isStillShown(context))
        co_return;
    try {
        openim::GroupManager& groups = deps.im->sdk().groupManager();
        // The name at index 0 is a heading, and picking it does nothing; an index out of range
        // falls back to it.
        switch (rows.value(*picked, Row::Name)) {
        case Row::Name: co_return;
        case Row::Profile: {
            // Not awaited: looking at a profile changes nothing here, so the flow ends without
            // calling changed.
            auto opening = push(context, deps.userProfile(uid));
            Q_UNUSED(opening);
            co_return;
        }
        case Row::Rights:
        {
            auto pushing = push(context, deps.adminRights(groupID, uid, myRole));
            // Awaited, unlike the profile, so that changed runs after the push has finished and
            // not while the page is opening.
            co_await std::move(pushing);
            break;
        }
        case Row::Mute:
            if (muted) {
                // A duration of 0 lifts the mute.
                auto unmuting = groups.changeGroupMemberMute(groupID, uid, 0);
                co_await std::move(unmuting);
                if (context)
                    toast(context, t(QStringLiteral("components.memberActions.unmuted")));
            } else {
                // Built in the order of kMuteOptions, so the picked index serves for both: index 1
                // is the "mute-3600" row and sends 3600. The duration is in seconds, while
                // muteEndTime above is read in milliseconds.
                QList<Choice> durations;
                for (size_t i = 0; i < std::size(kMuteOptions); ++i)
                    durations.append({kMuteOptions[i].text(), QStringLiteral("mute-%1").arg(kMuteOptions[i].seconds)});
                auto choosingTime = chooseFrom(context, {}, durations, QStringLiteral("muteOptions"));
                const std::optional<int> d = co_await std::move(choosingTime);
                // Dismissing the second sheet leaves the member as before, so changed is skipped.
                if (!d || !context)
                    co_return;
                auto muting = groups.changeGroupMemberMute(groupID, uid, kMuteOptions[*d].seconds);
                co_await std::move(muting);
                if (context)
                    toast(context,
                          t(QStringLiteral("components.memberActions.muted"), {{QStringLiteral("name"), name}}));
            }
            break;
        case Row::Remove: {
            ConfirmOptions o;
            o.danger = true;
            o.ok = t(QStringLiteral("components.memberActions.kickBtn"));
            auto asking = confirm(
                context, t(QStringLiteral("app.groups.groupMembersPage.kickTitle"), {{QStringLiteral("name"), name}}),
                o);
            const bool yes = co_await std::move(asking);
            if (!yes || !context)
                co_return;
            const QStringList one{uid};
            auto kicking = groups.kickGroupMember(groupID, one);
            co_await std::move(kicking);
            break;
        }
        case Row::Transfer: {
            ConfirmOptions o;
            o.danger = true;
            o.body = t(QStringLiteral("app.groups.groupMembersPage.ownerBody"));
            o.ok = t(QStringLiteral("components.memberActions.ownerBtn"));
            auto asking = confirm(
                context, t(QStringLiteral("app.groups.groupMembersPage.ownerTitle"), {{QStringLiteral("name"), name}}),
                o);
            const bool yes = co_await std::move(asking);
            // Declining returns before the request, again without changed.
            if (!yes || !context)
                co_return;
            auto transferring = groups.transferGroupOwner(groupID, uid);
            co_await std::move(transferring);
            break;
        }
        }
        // Reached after a completed rights, mute, remove or transfer branch. A failed request
        // jumps to the catch instead, which shows the error and leaves changed uncalled.
        if (context && changed)
            changed();
    } catch (const std::exception& e) {
        if (context)
            toast(context, errText(e));
    }
}

} // namespace kesh::ui::groups
