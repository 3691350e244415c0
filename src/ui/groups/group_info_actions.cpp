/*
 * Carries out what the user starts from a group's info page: switching settings, editing texts,
 * inviting, converting, leaving and reporting. A switch wraps one request in a task and passes it
 * to act(), which runs it and supplies a reload callback. Longer flows are coroutines that first
 * ask through a prompt, sheet or picker, stop if the user backs out or the page is gone, and only
 * then send the request. The small helpers at the top turn SDK and business API calls into plain
 * tasks without a result, the form the page actions take.
 */
#include "src/ui/groups/group_info_page.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/api/groups/groups_client.h"
#include "src/api/support/support_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/ui/groups/choice_sheet.h"
#include "src/ui/groups/group_info_rules.h"
#include "src/ui/groups/member_actions.h"
#include "src/ui/groups/page_action.h"
#include "src/ui/message/report_sheet.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::groups {
namespace {

// Both text limits are handed to the prompt; the edit methods do not check the length again.
constexpr int kNameLimit = 32;
constexpr int kAnnouncementLimit = 500;
// Serves both as the size asked for and as the test for the last page in inviteFriends(), so the
// two must stay equal.
constexpr qint64 kMemberPage = 500;
// The validities an invite link is offered with, in hours; 0 never expires.
constexpr int kLinkHours[] = {24, 168, 720, 0};

// Takes the change by value, so it stays alive in the coroutine's frame until the SDK call has
// finished.
QCoro::Task<> setInfo(im::Im* im, openim::GroupInfo change)
{
    auto setting = im->sdk().groupManager().setGroupInfo(change);
    co_await std::move(setting);
}

// The map holds just the settings to change; the callers here pass a single key each.
QCoro::Task<> setConversation(im::Im* im, QString conversationID, openim::ValueMap change)
{
    auto setting = im->sdk().conversationManager().setConversation(conversationID, change);
    co_await std::move(setting);
}

QCoro::Task<> muteGroup(im::Im* im, QString groupID, bool on)
{
    auto muting = im->sdk().groupManager().changeGroupMute(groupID, on);
    co_await std::move(muting);
}

// Dismissing ends the group for everyone, quitting removes only the user. The caller decides
// which; leave() passes true for the owner.
QCoro::Task<> leaveGroup(im::Im* im, QString groupID, bool dismiss)
{
    auto leaving = dismiss ? im->sdk().groupManager().dismissGroup(groupID) : im->sdk().groupManager().quitGroup(groupID);
    co_await std::move(leaving);
}

// Drops the JSON reply so that a business API call fits where a task without a result is expected.
// A failure still surfaces, since awaiting the inner task rethrows its exception.
QCoro::Task<> done(QCoro::Task<QJsonValue> task)
{
    co_await std::move(task);
}

QCoro::Task<> reportGroup(im::Im* im, QJsonObject body)
{
    auto reporting = im->biz().support().report(std::move(body));
    co_await std::move(reporting);
}

// Shows the new link, selectable, with one button.
QCoro::Task<> showLink(QWidget* context, QString url)
{
    // The coroutine ends when the dialog has finished running, so a caller that awaits it
    // continues only after the link has been dismissed.
    auto* dialog = new ModalDialog(context);
    dialog->setObjectName(QStringLiteral("inviteLinkDialog"));
    dialog->body()->addWidget(dialogTitle(t(QStringLiteral("app.groups.groupInfoPage.linkCopied")), dialog->card()));
    auto* text = new QLabel(url, dialog->card());
    text->setObjectName(QStringLiteral("link"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialog->body()->addWidget(text);
    auto* ok = dialogTextButton(t(QStringLiteral("common.ok")), QStringLiteral("ok"), dialog->card());
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->closeWith(true); });
    dialog->body()->addWidget(ok, 0, Qt::AlignRight);
    auto running = dialog->run();
    co_await std::move(running);
}

} // namespace

// Runs a request in the background and reloads the page through the callback. The callback holds a
// QPointer and not the bare page, because the page may be destroyed before the request ends. QCoro
// coroutines start when called, so the request is already under way when its task arrives here.
void GroupInfoPage::act(QCoro::Task<> action, QString successText)
{
    QPointer<GroupInfoPage> self(this);
    auto running = runPageAction(this, std::move(action), std::move(successText), [self] {
        if (self)
            self->reload();
    });
    Q_UNUSED(running);
}

void GroupInfoPage::begin(QCoro::Task<> flow)
{
    // The flow runs on its own and checks the page after each step.
    Q_UNUSED(flow);
}

// The option is written as a number and not as a flag: on gives 0, off gives 2. The cast makes the
// value a 64-bit integer.
void GroupInfoPage::setNotify(bool on)
{
    act(setConversation(deps_.im, conversationID(), {{QStringLiteral("recvMsgOpt"), openim::Value(qint64(on ? 0 : 2))}}));
}

void GroupInfoPage::setPinned(bool on)
{
    act(setConversation(deps_.im, conversationID(), {{QStringLiteral("isPinned"), openim::Value(on)}}));
}

void GroupInfoPage::setMuteAll(bool on)
{
    act(muteGroup(deps_.im, groupID_, on));
}

void GroupInfoPage::setPublic(bool on)
{
    act(done(deps_.im->biz().groups().setGroupPublic(groupID_, on)));
}

// The API stores the opposite of the switch: showing the history sends hidden as false, so the
// value is negated.
void GroupInfoPage::setHistoryShown(bool on)
{
    act(done(deps_.im->biz().groups().setGroupHistoryHidden(groupID_, !on)));
}

void GroupInfoPage::setMembersPin(bool on)
{
    act(done(deps_.im->biz().groups().setGroupMembersPin(groupID_, on)));
}

// Asks for a new name, starting from the current one. Cancelling, an empty name or an unchanged
// one ends the flow without a request.
QCoro::Task<> GroupInfoPage::editName()
{
    QPointer<GroupInfoPage> self(this);
    const QString current = state_.group ? state_.group->groupName.value_or(QString()) : QString();
    PromptOptions o;
    o.initial = current;
    auto asking = prompt(this, t(QStringLiteral("groupEdit.namePlaceholder")), kNameLimit, o);
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !name || name->isEmpty() || *name == current)
        co_return;
    // Only the group ID and the changed field are filled in; the loaded group record is not sent
    // back with it.
    openim::GroupInfo change;
    change.groupID = groupID_;
    change.groupName = *name;
    auto saving = runPageAction(self.data(), setInfo(deps_.im, change), t(QStringLiteral("common.saved")), [self] {
        if (self)
            self->reload();
    });
    co_await std::move(saving);
}

// Works like editName() with one difference: an empty text is let through, so an existing
// announcement can be cleared. Only cancelling or leaving the text as it was skips the request.
QCoro::Task<> GroupInfoPage::editAnnouncement()
{
    QPointer<GroupInfoPage> self(this);
    const QString current = state_.group ? state_.group->notification.value_or(QString()) : QString();
    PromptOptions o;
    o.initial = current;
    auto asking = prompt(this, t(QStringLiteral("groupInfo.announcement")), kAnnouncementLimit, o);
    const std::optional<QString> text = co_await std::move(asking);
    if (!self || !text || *text == current)
        co_return;
    openim::GroupInfo change;
    change.groupID = groupID_;
    change.notification = *text;
    auto saving = runPageAction(self.data(), setInfo(deps_.im, change), t(QStringLiteral("app.groups.groupInfoPage.published")),
                                [self] {
                                    if (self)
                                        self->reload();
                                });
    co_await std::move(saving);
}

QCoro::Task<> GroupInfoPage::chooseJoinMode()
{
    QPointer<GroupInfoPage> self(this);
    QList<Choice> modes;
    // Adds one choice per join mode in the order of kJoinModes, because the sheet's answer is an
    // index that is used on that same array below. Filtering or sorting the choices would make the
    // index point to another mode.
    for (size_t i = 0; i < std::size(kJoinModes); ++i)
        modes.append({joinModeText(kJoinModes[i]), QStringLiteral("joinMode-%1").arg(kJoinModes[i])});
    auto choosing = chooseFrom(this, {}, modes, QStringLiteral("joinModes"));
    const std::optional<int> picked = co_await std::move(choosing);
    if (!self || !picked)
        co_return;
    openim::GroupInfo change;
    change.groupID = groupID_;
    change.needVerification = kJoinModes[*picked];
    act(setInfo(deps_.im, change));
}

// Asks how long the link shall be valid, creates it, copies it to the clipboard and shows it.
QCoro::Task<> GroupInfoPage::makeInviteLink()
{
    QPointer<GroupInfoPage> self(this);
    // Must have the same order and length as kLinkHours, since the picked index selects the hours
    // there. Picking the second entry gives index 1 and so 168 hours, which is 7 days.
    const QList<Choice> validities{
        {t(QStringLiteral("im.mute.day1")), QStringLiteral("hours-24")},
        {t(QStringLiteral("app.groups.groupInfoPage.days7")), QStringLiteral("hours-168")},
        {t(QStringLiteral("app.groups.groupInfoPage.days30")), QStringLiteral("hours-720")},
        {t(QStringLiteral("groupInviteLink.forever")), QStringLiteral("hours-0")},
    };
    auto choosing = chooseFrom(this, t(QStringLiteral("app.groups.groupInfoPage.linkValidity")), validities, QStringLiteral("linkValidity"));
    const std::optional<int> picked = co_await std::move(choosing);
    if (!self || !picked)
        co_return;
    try {
        // The hours go to the server as they stand in the table, including the 0 of the last
        // choice.
        auto creating = deps_.im->biz().groups().createInvite(groupID_, kLinkHours[*picked]);
        const QJsonObject reply = co_await std::move(creating);
        if (!self)
            co_return;
        const QString url = reply.value(QStringLiteral("url")).toString();
        // The clipboard is filled before the dialog opens, so the link is already copied while it
        // is being shown.
        QGuiApplication::clipboard()->setText(url);
        auto showing = showLink(this, url);
        co_await std::move(showing);
    } catch (const std::exception& e) {
        if (self)
            toast(this, t(QStringLiteral("app.groups.groupInfoPage.genFailed"), {{QStringLiteral("err"), errText(e)}}));
    }
}

// Runs in three steps: collect the IDs of the present members, let the user pick friends with that
// list at hand, then invite those picked. The group ID is copied first, so later steps use the
// local value.
QCoro::Task<> GroupInfoPage::inviteFriends()
{
    QPointer<GroupInfoPage> self(this);
    const QString gid = groupID_;
    QStringList present;
    try {
        openim::GroupManager& groups = deps_.im->sdk().groupManager();
        // Reads page by page until one comes back short. With 1200 members the offsets 0, 500 and
        // 1000 give 500, 500 and 200 entries, and the last ends the loop. With exactly 1000 a
        // third, empty page is needed to see the end.
        for (qint64 offset = 0;; offset += kMemberPage) {
            auto listing = groups.getGroupMemberList(gid, 0, offset, kMemberPage);
            const QList<openim::GroupMembersInfo> page = co_await std::move(listing);
            if (!self)
                co_return;
            for (const openim::GroupMembersInfo& m : page)
                present << m.userID.value_or(QString());
            if (page.size() < kMemberPage)
                break;
        }
    } catch (const std::exception& e) {
        // The picker needs the complete member list, so a failure on any page ends the whole flow
        // here instead of going on with a part of it.
        if (self)
            toast(this, errText(e));
        co_return;
    }
    auto picking = deps_.hooks.pickFriends(this, present);
    const QStringList picked = co_await std::move(picking);
    // Picking nobody ends the flow without a request or a reload.
    if (!self || picked.isEmpty())
        co_return;
    try {
        auto inviting = deps_.im->biz().groups().inviteToGroup(gid, picked);
        // The reply is turned into an InviteResult, whose own message is shown, so the text can
        // reflect the outcome the server reported.
        const InviteResult result = co_await std::move(inviting);
        if (self)
            toast(this, result.message());
    } catch (const std::exception& e) {
        if (self)
            toast(this, t(QStringLiteral("groupInfo.inviteFailed"), {{QStringLiteral("err"), errText(e)}}));
    }
    // Reached after success and after failure alike, so the page is refreshed in both cases.
    if (self)
        reload();
}

// Converts the group to a channel after a confirmation marked as dangerous. The request starts
// only once the user has agreed and the page still exists.
QCoro::Task<> GroupInfoPage::convert()
{
    QPointer<GroupInfoPage> self(this);
    ConfirmOptions o;
    o.danger = true;
    o.body = t(QStringLiteral("channels.convertWarn"));
    o.ok = t(QStringLiteral("channels.convertBtn"));
    auto asking = confirm(this, t(QStringLiteral("channels.convert")), o);
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    act(done(deps_.im->biz().groups().convertToChannel(groupID_)), t(QStringLiteral("channels.converted")));
}

// Dismisses the group for its owner and quits it for other members, after a confirmation worded
// for the case.
QCoro::Task<> GroupInfoPage::leave()
{
    QPointer<GroupInfoPage> self(this);
    // Read once before the question, so the title, the button and the request agree even if a
    // reload changes the role while the dialog is open.
    const bool owner = state_.myRole == kOwnerLevel;
    ConfirmOptions o;
    o.danger = true;
    if (owner)
        o.body = t(QStringLiteral("app.groups.groupInfoPage.dismissBody"));
    o.ok = (owner ? t(QStringLiteral("groupInfo.dismissBtn")) : t(QStringLiteral("groupInfo.quitBtn")));
    const QString title = (owner ? t(QStringLiteral("app.groups.groupInfoPage.dismissTitle"))
                                 : t(QStringLiteral("app.groups.groupInfoPage.quitTitle")));
    auto asking = confirm(this, title, o);
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    // Kept in a local before the request and the navigation, so the value for closing the chat
    // does not depend on what happens to the page in between.
    const QString cid = conversationID();
    // Passes no success text and no callback: the page is about to be left, so there is nothing to
    // reload.
    auto leaving = runPageAction(self.data(), leaveGroup(deps_.im, groupID_, owner), {}, {});
    co_await std::move(leaving);
    if (!self)
        co_return;
    // Back to the first route, also after a failure; the pane's chat closes.
    if (Navigator* nav = Navigator::rootOf(this))
        nav->popUntilFirst();
    closePaneChat(cid);
}

// Hands the member over to the shared member actions together with the viewer's role and the
// page's services. The reload callback checks the page first, as the actions can outlast it.
QCoro::Task<> GroupInfoPage::openMember(openim::GroupMembersInfo member)
{
    QPointer<GroupInfoPage> self(this);
    MemberActionDeps d;
    d.im = deps_.im;
    d.admins = deps_.admins;
    d.userProfile = deps_.hooks.userProfile;
    d.adminRights = deps_.hooks.adminRights;
    auto acting = memberActions(self.data(), groupID_, std::move(member), state_.myRole, [self] {
        if (self)
            self->reload();
    }, std::move(d));
    co_await std::move(acting);
}

// Opens a page and waits until it is left, then reloads regardless of what was done there, so
// changes made on it show up here.
QCoro::Task<> GroupInfoPage::openAndReload(QWidget* page)
{
    QPointer<GroupInfoPage> self(this);
    auto pushing = push(this, page);
    co_await std::move(pushing);
    if (self)
        reload();
}

// Describes the group for the report sheet; its ID is given both as the target and as the group,
// with the name as summary, or an empty one while no group is loaded.
void GroupInfoPage::report()
{
    QJsonObject payload{{QStringLiteral("type"), QStringLiteral("group")},
                        {QStringLiteral("targetID"), groupID_},
                        {QStringLiteral("groupID"), groupID_},
                        {QStringLiteral("summary"), state_.group ? state_.group->groupName.value_or(QString()) : QString()}};
    // Captures only the Im pointer, so submitting a report does not touch this page.
    message::ReportSubmit submit = [im = deps_.im](QJsonObject body) { return reportGroup(im, std::move(body)); };
    auto showing = message::showReportSheet(this, std::move(payload), std::move(submit));
    Q_UNUSED(showing);
}

} // namespace kesh::ui::groups
