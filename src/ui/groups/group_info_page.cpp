/*
 * Draws one group's information and builds the whole body anew each time a load finishes. The
 * constructor shows a spinner and starts the first load; loadAndShow stores the answer in state_
 * and calls rebuild. That turns the state, the rights and the available hooks into facts, lets
 * groupInfoRows decide which rows appear, and fills a scroll area that replaceBody swaps in. The
 * rows' callbacks capture the page, so they read state_ and deps_ as they are at the click, not as
 * they were when drawn.
 */
#include "src/ui/groups/group_info_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/admins/group_admins.h"
#include "src/im/channels/channel_marker.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/groups/group_info_rules.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/member_rules.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui::groups {

GroupInfoPage::GroupInfoPage(QString groupID, GroupInfoDeps deps, QWidget* parent)
    : QWidget(parent), groupID_(std::move(groupID)), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("groupInfoPage"));
    // A load given by the caller wins. The default one captures the two pointers by value instead
    // of the page, so a load still running does not depend on the page being alive.
    if (!deps_.load && deps_.im)
        deps_.load = [im = deps_.im, admins = deps_.admins](QString gid) { return loadGroupInfo(im, admins, std::move(gid)); };
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    header_ = new PageHeader(t(QStringLiteral("app.groups.groupInfoPage.title")), this);
    col->addWidget(header_);
    body_ = new QWidget(this);
    auto* waiting = new QVBoxLayout(body_);
    auto* spinner = new QProgressBar(body_);
    spinner->setObjectName(QStringLiteral("loading"));
    // An equal minimum and maximum of 0 makes QProgressBar show a busy indicator instead of a
    // percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(120);
    waiting->addWidget(spinner, 0, Qt::AlignCenter);
    col->addWidget(body_, 1);
    reload();
}

// Does not wait for the load: a QCoro task starts running when it is called and goes on after its
// handle is dropped.
void GroupInfoPage::reload()
{
    auto loading = loadAndShow();
    Q_UNUSED(loading);
}

QCoro::Task<> GroupInfoPage::loadAndShow()
{
    // The page can be deleted while the load is awaited. The pointer then turns null, which is the
    // only thing the coroutine may look at after it resumes.
    QPointer<GroupInfoPage> self(this);
    if (!deps_.load)
        co_return;
    auto loading = deps_.load(groupID_);
    GroupInfoState s = co_await std::move(loading);
    if (!self)
        co_return;
    // The state is replaced as a whole and never merged, so a field the new load did not reach
    // falls back to its initial value.
    state_ = std::move(s);
    loaded_ = true;
    rebuild();
}

// Empty when there is no IM service or it has no user ID yet.
QString GroupInfoPage::myID() const
{
    return deps_.im ? deps_.im->userID.value().value_or(QString()) : QString();
}

// Uses the loaded conversation's ID and otherwise derives one from the group: for group "g1", a
// missing conversation or an empty ID gives "sg_g1".
QString GroupInfoPage::conversationID() const
{
    const QString cid = state_.conversation ? state_.conversation->conversationID.value_or(QString()) : QString();
    return cid.isEmpty() ? QStringLiteral("sg_") + groupID_ : cid;
}

// The administrators object decides when there is one. Without it the role alone counts: all
// rights from the owner level, the default set from the administrator level, none below.
api::AdminRights GroupInfoPage::rights() const
{
    if (deps_.admins)
        return deps_.admins->rights(groupID_, state_.myRole, myID());
    if (state_.myRole >= kOwnerLevel)
        return api::AdminRights::all();
    return state_.myRole >= kAdminLevel ? api::AdminRights::defaults() : api::AdminRights::none();
}

void GroupInfoPage::rebuild()
{
    // A channel is shown by its own page in this one's place.
    if (channels::isChannelGroup(state_.group) && deps_.hooks.channelInfo) {
        // The hook may return null; the ordinary group rows are then built instead.
        if (QWidget* channel = deps_.hooks.channelInfo(groupID_)) {
            header_->hide();
            replaceBody(channel);
            return;
        }
    }
    const Tg& c = tg(this);
    const api::AdminRights mine = rights();
    GroupInfoFacts facts;
    facts.member = state_.member;
    facts.myRole = state_.myRole;
    facts.rights = mine;
    facts.hasAnnouncement = state_.group && !state_.group->notification.value_or(QString()).isEmpty();
    facts.isPublic = state_.isPublic;
    // A switch counts as on only if the hook behind it is set as well. The row builders rely on
    // this: addManageSection calls gcallSwitch after looking at shown.groupCalls alone.
    facts.channelsOn = deps_.channelsOn && bool(deps_.hooks.channelInfo);
    facts.callsOn = deps_.callsOn && bool(deps_.hooks.gcallSwitch);
    // The presence of groupNotes goes in here because addMemberSection calls that hook with no
    // check of its own beyond shown.groupDocs.
    const GroupInfoRows shown = groupInfoRows(facts, bool(deps_.hooks.groupNotes));

    // The header's edit button follows the rights of this load.
    if (auto* old = header_->findChild<QToolButton*>(QStringLiteral("editName"))) {
        // deleteLater acts only once control is back in the event loop. Detaching the button first
        // means a search by name finds just the new one.
        old->setParent(nullptr);
        old->deleteLater();
    }
    if (state_.group && shown.editName) {
        auto* edit = new QToolButton(header_);
        edit->setObjectName(QStringLiteral("editName"));
        edit->setIcon(lineIcon(QStringLiteral("edit"), tg(this).textPrimary, 20));
        edit->setToolTip(t(QStringLiteral("app.groups.groupInfoPage.editNameTip")));
        edit->setAutoRaise(true);
        connect(edit, &QToolButton::clicked, this, [this] { begin(editName()); });
        header_->addAction(edit);
    }

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("groupInfoBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 16, 0, 24);
    rows->setSpacing(0);
    // The layout is already set on content at this point, as QScrollArea expects; rows added later
    // still become children of content.
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns this property on for the widget it is given. Set any
    // earlier, it would be undone and the page's background would be covered.
    content->setAutoFillBackground(false);

    // No group in the answer: a single line is centred between two stretches, and none of the
    // sections that read the group are built.
    if (!state_.group) {
        rows->addStretch(1);
        rows->addWidget(centredLine(QStringLiteral("notExist"), t(QStringLiteral("app.groups.groupInfoPage.notExist")),
                                    c.textMuted, 15, false, content));
        rows->addStretch(1);
    } else {
        // The reference stays valid for the whole build, because nothing is awaited here and
        // state_ is replaced only in loadAndShow.
        const openim::GroupInfo& g = *state_.group;
        const QString name = g.groupName.value_or(QString());
        auto* avatar = new Avatar(groupID_, name, g.faceURL.value_or(QString()), 88, content);
        avatar->setObjectName(QStringLiteral("groupAvatar"));
        rows->addWidget(avatar, 0, Qt::AlignHCenter);
        rows->addSpacing(10);
        rows->addWidget(centredLine(QStringLiteral("groupName"), name, c.textPrimary, 20, true, content));
        rows->addWidget(centredLine(QStringLiteral("memberCount"),
                                t(QStringLiteral("groupInfo.memberCount"), {{QStringLiteral("n"), QString::number(g.memberCount.value_or(0))}}),
                                c.textMuted, 13, false, content));
        rows->addSpacing(12);
        if (shown.announcement) {
            const QString text = g.notification.value_or(QString());
            // Members who may not edit get the same row with an empty callback. An empty text is
            // shown as "not set".
            auto* row =
                new InfoRow(QStringLiteral("announcement"), t(QStringLiteral("groupInfo.announcement")),
                            shown.announcementEditable ? std::function<void()>([this] { begin(editAnnouncement()); })
                                                       : std::function<void()>(),
                            content);
            row->setSubtitle(text.isEmpty() ? t(QStringLiteral("userProfile.notSet")) : text);
            rows->addWidget(row);
        }
        if (shown.memberRows)
            addMemberSection(rows, shown);
        if (shown.manage)
            addManageSection(rows, shown);
        addEndRows(rows, shown);
        rows->addStretch(1);
    }
    replaceBody(scroll);
}

// Puts body in the old one's place in the layout, which also makes it a child of the page, even if
// a hook created it without a parent. body_ must already be set when this is called, as the
// constructor ensures with the spinner's widget.
void GroupInfoPage::replaceBody(QWidget* body)
{
    QWidget* old = body_;
    body_ = body;
    delete layout()->replaceWidget(old, body_); // the old widget's layout item is ours to free
    // Out of the page at once, so that only the new rows are found.
    old->hide();
    // Deletion is deferred because a handler belonging to the old body may still be running;
    // deleting it at once would pull the widget out from under that handler.
    old->setParent(nullptr);
    old->deleteLater();
}

void GroupInfoPage::addMemberSection(QVBoxLayout* rows, const GroupInfoRows& shown)
{
    QWidget* content = rows->parentWidget();
    const Tg& c = tg(this);
    // Only 0 draws the switch as on. A missing conversation or option counts as 0, so it shows on
    // without a hint, while an option of 2 shows it off with the muted hint.
    const qint64 opt = state_.conversation ? state_.conversation->recvMsgOpt.value_or(0) : 0;
    auto* notify = new SwitchRow(
        QStringLiteral("notify"), t(QStringLiteral("app.groups.groupInfoPage.notify")), opt == 0,
        [this](bool on) { setNotify(on); }, content);
    if (opt != 0)
        notify->setSubtitle(t(QStringLiteral("app.groups.groupInfoPage.mutedHint")));
    rows->addWidget(notify);
    const bool pinned = state_.conversation && state_.conversation->isPinned.value_or(false);
    rows->addWidget(new SwitchRow(
        QStringLiteral("pin"), t(QStringLiteral("app.groups.groupInfoPage.pin")), pinned,
        [this](bool on) { setPinned(on); }, content));
    if (deps_.hooks.sharedMedia)
        rows->addWidget(new InfoRow(
            QStringLiteral("sharedMedia"), t(QStringLiteral("chatSearch.shared")),
            [this] {
                // The hook runs at the click, so each opening gets a new page and the conversation
                // ID comes from the latest load.
                auto opening = push(this, deps_.hooks.sharedMedia(conversationID(), groupID_));
                Q_UNUSED(opening);
            },
            content));
    if (shown.groupDocs)
        rows->addWidget(new InfoRow(
            QStringLiteral("groupDocs"), t(QStringLiteral("noteCollab.groupDocs")),
            [this] {
                auto opening = push(this, deps_.hooks.groupNotes(groupID_));
                Q_UNUSED(opening);
            },
            content));
    rows->addWidget(new SectionHeader(t(QStringLiteral("app.groups.groupInfoPage.members")), content));
    if (deps_.hooks.pickFriends) {
        auto* invite = new InfoRow(
            QStringLiteral("inviteMembers"), t(QStringLiteral("groupInfo.inviteMembers")),
            [this] { begin(inviteFriends()); }, content);
        invite->setTone(InfoRow::Tone::Accent);
        rows->addWidget(invite);
    }
    if (shown.inviteLink) {
        auto* link = new InfoRow(
            QStringLiteral("inviteLink"), t(QStringLiteral("groupInfo.inviteLink")),
            [this] { begin(makeInviteLink()); }, content);
        link->setTone(InfoRow::Tone::Accent);
        rows->addWidget(link);
    }
    const QString me = myID();
    for (const openim::GroupMembersInfo& m : state_.firstMembers) {
        const QString uid = m.userID.value_or(QString());
        QString name = m.nickname.value_or(QString());
        // A missing or empty nickname gives way to the user ID before the mark for oneself is
        // added: the current user "u7" without a nickname reads as "u7" followed by that mark.
        if (name.isEmpty())
            name = uid;
        if (uid == me)
            name += t(QStringLiteral("groupInfo.you"));
        // The member is captured by copy. A reload replaces state_.firstMembers, and a reference
        // into the old list would dangle if the row were clicked afterwards.
        auto* row = new InfoRow(QStringLiteral("member-") + uid, name, [this, m] {
            auto opening = openMember(m);
            Q_UNUSED(opening);
        }, content);
        row->setLeading(new Avatar(uid, m.nickname.value_or(uid), m.faceURL.value_or(QString()), 40));
        const qint64 level = m.roleLevel.value_or(0);
        // Staff get a label built from their level and their own title; the title is empty when
        // there is no administrators object. Ordinary members get no value at all.
        if (level >= kAdminLevel)
            row->setValue(staffLabel(level, deps_.admins ? deps_.admins->title(groupID_, uid) : QString()), c.accent);
        rows->addWidget(row);
    }
    if (deps_.hooks.members) {
        auto* all = new InfoRow(
            QStringLiteral("allMembers"), t(QStringLiteral("groupInfo.allMembers")),
            [this] {
                // The role passed on is the one known at the click. The same holds for the
                // administrators row.
                auto opening = openAndReload(deps_.hooks.members(groupID_, state_.myRole));
                Q_UNUSED(opening);
            },
            content);
        all->setTone(InfoRow::Tone::Accent);
        rows->addWidget(all);
    }
}

// Dereferences state_.group, so it may be called only when the group was found; rebuild calls it
// from that branch. Missing rights mostly disable a control here instead of removing its row, so
// the current settings stay readable.
void GroupInfoPage::addManageSection(QVBoxLayout* rows, const GroupInfoRows& shown)
{
    QWidget* content = rows->parentWidget();
    const openim::GroupInfo& g = *state_.group;
    rows->addWidget(new SectionHeader(t(QStringLiteral("groupInfo.manage")), content));
    if (deps_.hooks.admins)
        rows->addWidget(new InfoRow(
            QStringLiteral("admins"), t(QStringLiteral("groupAdmins.title")),
            [this] {
                auto opening = openAndReload(deps_.hooks.admins(groupID_, state_.myRole));
                Q_UNUSED(opening);
            },
            content));
    // Status 3 draws the switch on; any other status, or none, draws it off.
    auto* muteAll = new SwitchRow(
        QStringLiteral("muteAll"), t(QStringLiteral("groupManage.muteAll")), g.status.value_or(0) == 3,
        [this](bool on) { setMuteAll(on); }, content);
    muteAll->setSubtitle(t(QStringLiteral("app.groups.groupInfoPage.muteAllHint")));
    // Only the box is disabled, not the row around it, and the same goes for the other switches
    // here. The join mode row has no box and is disabled as a whole.
    muteAll->box()->setEnabled(shown.muteAllEnabled);
    rows->addWidget(muteAll);
    auto* joinMode = new InfoRow(
        QStringLiteral("joinMode"), t(QStringLiteral("groupManage.joinMode")), [this] { begin(chooseJoinMode()); },
        content);
    joinMode->setSubtitle(joinModeText(g.needVerification.value_or(0)));
    joinMode->setEnabled(shown.joinModeEnabled);
    rows->addWidget(joinMode);
    auto* isPublic = new SwitchRow(
        QStringLiteral("public"), t(QStringLiteral("app.groups.groupInfoPage.public")), state_.isPublic,
        [this](bool on) { setPublic(on); }, content);
    isPublic->setSubtitle(t(QStringLiteral("app.groups.groupInfoPage.publicHint")));
    isPublic->box()->setEnabled(shown.publicEnabled);
    rows->addWidget(isPublic);
    // The stored flag says hidden while the switch says shown, so the value is inverted:
    // historyHidden true draws the switch off. The callback receives the switch's sense, not the
    // flag's.
    auto* history = new SwitchRow(
        QStringLiteral("history"), t(QStringLiteral("groupManage.history")), !state_.historyHidden,
        [this](bool on) { setHistoryShown(on); }, content);
    // The hint depends on both flags, so it is worked out from the public setting as well.
    history->setSubtitle(historyHintText(state_.isPublic, state_.historyHidden));
    history->box()->setEnabled(shown.historyEnabled);
    rows->addWidget(history);
    auto* pins = new SwitchRow(
        QStringLiteral("membersPin"), t(QStringLiteral("groupManage.membersPin")), state_.membersPin,
        [this](bool on) { setMembersPin(on); }, content);
    pins->setSubtitle(state_.membersPin ? t(QStringLiteral("groupManage.membersPinOn"))
                                        : t(QStringLiteral("groupManage.membersPinOff")));
    pins->box()->setEnabled(shown.membersPinEnabled);
    rows->addWidget(pins);
    // Unlike the hooks that open pages, this one is called while drawing, because its widget is
    // itself the row. Null adds nothing.
    if (shown.groupCalls)
        if (QWidget* calls = deps_.hooks.gcallSwitch(groupID_))
            rows->addWidget(calls);
    // The facts given to groupInfoRows say nothing of this hook, so its presence is tested here
    // next to the rule's answer.
    if (shown.applications && deps_.hooks.applications)
        rows->addWidget(new InfoRow(
            QStringLiteral("applications"), t(QStringLiteral("groupInfo.applications")),
            [this] {
                auto opening = push(this, deps_.hooks.applications(groupID_));
                Q_UNUSED(opening);
            },
            content));
}

// Runs for everyone once the group is found, members or not, so each row here has its own
// condition.
void GroupInfoPage::addEndRows(QVBoxLayout* rows, const GroupInfoRows& shown)
{
    QWidget* content = rows->parentWidget();
    rows->addSpacing(12);
    if (shown.convert)
        rows->addWidget(new InfoRow(
            QStringLiteral("convert"), t(QStringLiteral("channels.convert")), [this] { begin(convert()); }, content));
    if (shown.report) {
        auto* row = new InfoRow(
            QStringLiteral("report"), t(QStringLiteral("groupInfo.report")), [this] { report(); }, content);
        row->setTone(InfoRow::Tone::Danger);
        rows->addWidget(row);
    }
    // Dismissing and quitting share one row and one action; shown.dismiss changes just the label.
    // The row depends on memberRows, the same condition that brings in the member section.
    if (shown.memberRows) {
        auto* row = new InfoRow(
            QStringLiteral("leave"),
            (shown.dismiss ? t(QStringLiteral("groupInfo.dismiss")) : t(QStringLiteral("groupInfo.quit"))),
            [this] {
                auto leaving = leave();
                Q_UNUSED(leaving);
            },
            content);
        row->setTone(InfoRow::Tone::Danger);
        rows->addWidget(row);
    }
    if (shown.notInGroup) {
        rows->addSpacing(24);
        rows->addWidget(centredLine(QStringLiteral("notInGroup"),
                                    t(QStringLiteral("app.groups.groupInfoPage.notInGroup")), tg(this).textMuted, 14,
                                    false, content));
    }
}

} // namespace kesh::ui::groups
