/*
 * Loads a channel's data and draws it as a column of rows that start the actions. The constructor
 * shows a loading indicator and calls reload; load then fetches the group, the conversation, the
 * channel record and, for an owner, the invite requests, and stores each in a member. After that
 * rebuild turns the members into facts, asks channelInfoRows which rows to show, and replaces the
 * whole body. Rows never edit the stored values themselves: they start a flow, and a later load
 * brings in the new state.
 */
#include "src/ui/groups/channel_info_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/api/channels/channels_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/groups/channel_rules_ui.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::groups {
namespace {

// Runs an action when the watched widget is clicked.
class ChannelTapFilter : public QObject {
public:
    // The parent owns the filter. Passing the watched widget as parent makes both go together, so
    // the action cannot be called for a widget that is gone.
    ChannelTapFilter(std::function<void()> action, QObject* parent) : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Acts on release and stops the event there, so the watched widget does not handle it as
        // well. Other events pass through unchanged.
        if (e->type() == QEvent::MouseButtonRelease) {
            action_();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> action_;
};

// A row with a leading glyph.
// A row led by a line icon in the row's tone (danger rows in the negative colour).
InfoRow* iconRow(const QString& name, const QString& icon, const QString& title, std::function<void()> action,
                 QWidget* parent, InfoRow::Tone tone = InfoRow::Tone::Plain)
{
    auto* row = new InfoRow(name, title, std::move(action), parent);
    const Tg& c = tg(parent);
    row->setLeading(iconLabel(icon, tone == InfoRow::Tone::Danger ? c.negative : c.textSecondary, row));
    row->setTone(tone);
    return row;
}

// The SDK call takes and returns lists, so this asks for one ID and unwraps the answer. An empty
// list becomes nullopt, which leads the page to its "not found" line.
QCoro::Task<std::optional<openim::GroupInfo>> firstGroup(im::Im* im, QString groupID)
{
    auto asking = im->sdk().groupManager().getGroupsInfo({groupID});
    const QList<openim::GroupInfo> found = co_await std::move(asking);
    co_return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

} // namespace

// Fills in the data sources and the service, but none of the callbacks that open other pages or
// pick friends. Rows that depend on those stay hidden until the caller sets them. The lambdas keep
// the bare pointer, so im must outlive the pages that use this set.
ChannelInfoDeps ChannelInfoDeps::fromIm(im::Im* im)
{
    ChannelInfoDeps d;
    d.im = im;
    d.untilReady = [im] { return im->untilReady(); };
    d.group = [im](QString gid) { return firstGroup(im, std::move(gid)); };
    d.conversation = [im](QString gid) { return im->conversationFor(std::move(gid), std::nullopt); };
    d.info = [im](QString gid) { return im->biz().channels().channelInfo(std::move(gid)); };
    d.requests = [im](QString gid) { return im->biz().channels().channelInviteRequests(std::move(gid)); };
    return d;
}

ChannelInfoPage::ChannelInfoPage(QString groupID, ChannelInfoDeps deps, QWidget* parent)
    : QWidget(parent), groupID_(std::move(groupID)), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("channelInfoPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    header_ = new PageHeader(t(QStringLiteral("channels.info")), this);
    col->addWidget(header_);
    body_ = loadingIndicator(this);
    col->addWidget(body_, 1, Qt::AlignCenter);
    // Comes last because load starts running inside this call. If its tasks finish without
    // suspending, rebuild runs before the constructor returns and needs header_ and body_ in
    // place.
    reload();
}

// The task is dropped on purpose: load keeps running without it and finishes by calling rebuild.
void ChannelInfoPage::reload()
{
    auto loading = load();
    Q_UNUSED(loading);
}

// The steps run one after another, so a failed step also skips those after it. If the channel
// record fails on the first load, info_ stays empty and the page shows "not found"; on a later
// load the old info_ remains beside the new group_.
QCoro::Task<> ChannelInfoPage::load()
{
    QPointer<ChannelInfoPage> self(this);
    // Each step's value replaces the old one as it arrives; a failure ends the load silently.
    try {
        auto ready = deps_.untilReady();
        co_await std::move(ready);
        auto finding = deps_.group(groupID_);
        std::optional<openim::GroupInfo> group = co_await std::move(finding);
        if (!self)
            co_return;
        group_ = std::move(group);
        auto opening = deps_.conversation(groupID_);
        openim::ConversationInfo conversation = co_await std::move(opening);
        if (!self)
            co_return;
        conversation_ = std::move(conversation);
        auto fetching = deps_.info(groupID_);
        api::ChannelInfo info = co_await std::move(fetching);
        if (!self)
            co_return;
        info_ = info;
        QList<api::ChannelInviteRequest> requests;
        // Only owners have their invite requests fetched. The inner try keeps a failure here from
        // ending the load: the page then appears without requests.
        if (info.role >= kChannelOwnerLevel && deps_.requests) {
            try {
                auto asking = deps_.requests(groupID_);
                requests = co_await std::move(asking);
            } catch (const std::exception&) {
                requests.clear();
            }
            // Stands after the inner catch, so it covers both the answered and the failed request.
            if (!self)
                co_return;
        }
        // Assigned for every role, so requests from an earlier load disappear once the person is
        // no longer the owner.
        requests_ = std::move(requests);
    } catch (const std::exception&) {
        if (!self)
            co_return;
    }
    // Reached after a caught failure too, so loaded_ says that a load has ended and not that it
    // succeeded.
    loaded_ = true;
    rebuild();
}

QString ChannelInfoPage::link() const
{
    return info_ ? channelLinkOf(*info_) : QString();
}

// Falls back to "sg_" plus the group ID when the conversation is absent or has no ID. For a group
// "42" that gives "sg_42", so the notify and shared media rows always have an ID to pass on.
QString ChannelInfoPage::conversationID() const
{
    const QString cid = conversation_ ? conversation_->conversationID.value_or(QString()) : QString();
    return cid.isEmpty() ? QStringLiteral("sg_") + groupID_ : cid;
}

// Draws everything anew from the stored members without asking the server. That is why setPublic
// can call it to undo a switch that was moved but not confirmed.
void ChannelInfoPage::rebuild()
{
    const Tg& c = tg(this);
    // Missing data counts as the least: without info_ the role is 0 and there are no comments or
    // link.
    ChannelInfoFacts facts;
    facts.role = info_ ? info_->role : 0;
    facts.hasIntro = group_ && !group_->introduction.value_or(QString()).isEmpty();
    facts.hasLink = !link().isEmpty();
    facts.comments = info_ && info_->comments;
    facts.hasRequests = !requests_.isEmpty();
    const ChannelInfoRows shown = channelInfoRows(facts);

    // The header outlives each rebuild, so the previous edit button must go or a second would
    // appear beside it. Clearing the parent removes it at once, while the deletion waits for the
    // event loop.
    if (auto* old = header_->findChild<QToolButton*>(QStringLiteral("editName"))) {
        old->setParent(nullptr);
        old->deleteLater();
    }
    // Placed after the button's removal, so the "not found" view has no edit button. Below this
    // point group_ and info_ can be read without a test.
    if (!group_ || !info_) {
        swapBody(this, body_,
                 centredLine(QStringLiteral("notFound"), t(QStringLiteral("channels.notFound")), c.textSecondary, 15,
                             false, this));
        return;
    }
    if (shown.editName) {
        auto* edit = new QToolButton(header_);
        edit->setObjectName(QStringLiteral("editName"));
        edit->setIcon(lineIcon(QStringLiteral("edit"), c.textPrimary, 20));
        edit->setToolTip(t(QStringLiteral("app.groups.groupInfoPage.editNameTip")));
        edit->setAccessibleName(t(QStringLiteral("app.groups.groupInfoPage.editNameTip")));
        edit->setAutoRaise(true);
        connect(edit, &QToolButton::clicked, this, [this] { begin(editName()); });
        header_->addAction(edit);
    }

    QVBoxLayout* rows = nullptr;
    auto* area = rowsArea(QStringLiteral("channelInfoBody"), this, &rows);
    QWidget* content = area->widget();
    // Valid only during this call. A later load replaces the contents of group_, so the row
    // callbacks must read the members again and not capture g.
    const openim::GroupInfo& g = *group_;
    const QString name = g.groupName.value_or(QString());
    auto* avatar = new Avatar(groupID_, name, g.faceURL.value_or(QString()), 88, content);
    avatar->setObjectName(QStringLiteral("channelAvatar"));
    // The editName permission also covers the picture and, further down, the introduction.
    if (shown.editName) {
        // For administrators a tap on the picture edits it.
        avatar->setCursor(Qt::PointingHandCursor);
        avatar->installEventFilter(new ChannelTapFilter([this] { begin(editPicture()); }, avatar));
    }
    rows->addWidget(avatar, 0, Qt::AlignHCenter);
    rows->addSpacing(10);
    rows->addWidget(centredLine(QStringLiteral("channelName"), name, c.textPrimary, 21, true, content));
    if (!info_->username.isEmpty())
        rows->addWidget(centredLine(QStringLiteral("username"), QStringLiteral("@") + info_->username, c.accent, 15, false, content));
    rows->addWidget(centredLine(QStringLiteral("subscribers"),
                                t(QStringLiteral("channels.subscribers"), {{QStringLiteral("n"), QString::number(g.memberCount.value_or(0))}}),
                                c.textSecondary, 14, false, content));
    rows->addSpacing(12);
    // People who may not edit get the same row with an empty action.
    if (shown.intro) {
        const QString intro = g.introduction.value_or(QString());
        auto* row = iconRow(
            QStringLiteral("intro"), QStringLiteral("info"), t(QStringLiteral("channels.intro")),
            shown.editName ? std::function<void()>([this] { begin(editIntro()); }) : std::function<void()>(), content);
        row->setSubtitle(intro.isEmpty() ? t(QStringLiteral("userProfile.notSet")) : intro);
        rows->addWidget(row);
    }
    // A missing option is read as 0 and shows the switch on. Without a conversation that is only a
    // default, so the switch is disabled below.
    const qint64 receive = conversation_ ? conversation_->recvMsgOpt.value_or(0) : 0;
    auto* notify = new SwitchRow(
        QStringLiteral("notify"), t(QStringLiteral("app.groups.groupInfoPage.notify")), receive == 0,
        [this](bool on) { setNotify(on); }, content);
    notify->setEnabled(conversation_.has_value());
    rows->addWidget(notify);
    // Without this callback there is no page to open, so the row is left out.
    if (deps_.sharedMedia) {
        auto* media = iconRow(
            QStringLiteral("sharedMedia"), QStringLiteral("media"), t(QStringLiteral("chatSearch.shared")),
            [this] { begin(openAndReload(deps_.sharedMedia(conversationID(), groupID_))); }, content);
        media->setChevron();
        rows->addWidget(media);
    }
    // Share and copy run the same action; the second row also shows the link itself.
    if (shown.linkRows) {
        rows->addWidget(iconRow(
            QStringLiteral("share"), QStringLiteral("share"), t(QStringLiteral("channels.share")), [this] { copyLink(); },
            content));
        auto* copy = iconRow(
            QStringLiteral("copyLink"), QStringLiteral("link"), t(QStringLiteral("channels.copyLink")),
            [this] { copyLink(); }, content);
        copy->setSubtitle(link());
        rows->addWidget(copy);
    }
    if (shown.requests) {
        rows->addWidget(new SectionHeader(t(QStringLiteral("channels.inviteRequests")), content));
        for (const api::ChannelInviteRequest& r : requests_) {
            // The raw invitee value stands in when no display name came with the request.
            auto* row = new InfoRow(QStringLiteral("request-") + r.id,
                                    t(QStringLiteral("channels.inviteRequestLine"),
                                      {{QStringLiteral("who"), r.inviterName},
                                       {QStringLiteral("name"), r.inviteeName.isEmpty() ? r.invitee : r.inviteeName}}),
                                    {}, content);
            auto* no = new QPushButton(t(QStringLiteral("channels.decline")), row);
            no->setObjectName(QStringLiteral("decline"));
            no->setProperty("kind", kTextButton);
            auto* yes = new QPushButton(t(QStringLiteral("channels.approve")), row);
            yes->setObjectName(QStringLiteral("approve"));
            yes->setProperty("kind", kFilledButton);
            // Both buttons share one handler and differ only in the approve flag. The request ID
            // is copied into the handler, because a reload replaces requests_ while r only refers
            // into it.
            for (auto [button, approve] : {std::pair{no, false}, std::pair{yes, true}}) {
                connect(button, &QPushButton::clicked, this, [this, id = r.id, approve] {
                    // Captures nothing and takes parameters, because the lambda object ends with
                    // the click handler while its coroutine may still wait. Parameters are kept in
                    // the coroutine frame; captures would not be.
                    auto answering = [](im::Im* im, QString id, bool approve) -> QCoro::Task<> {
                        auto resolving = im->biz().channels().resolveChannelInvite(std::move(id), approve);
                        co_await std::move(resolving);
                    };
                    act(answering(deps_.im, id, approve));
                });
                // The cast is unchecked, so it relies on InfoRow using a QHBoxLayout. The buttons
                // are added in loop order, decline before approve.
                static_cast<QHBoxLayout*>(row->layout())->addWidget(button);
            }
            rows->addWidget(row);
        }
    }
    if (shown.manage)
        addManageSection(rows, shown, content);
    rows->addSpacing(12);
    // Captures by reference, which works because it is called only within this function. The
    // action itself is moved into the row and lives on there.
    auto danger = [&](const char* name, const QString& icon, const QString& text, std::function<void()> action) {
        rows->addWidget(iconRow(QString::fromLatin1(name), icon, text, std::move(action), content, InfoRow::Tone::Danger));
    };
    if (shown.report)
        danger("report", QStringLiteral("flag"), t(QStringLiteral("channels.report")), [this] { report(); });
    if (shown.leave)
        danger("leave", QStringLiteral("leave"), t(QStringLiteral("channels.leave")), [this] { begin(leave()); });
    if (shown.dissolve)
        danger("dissolve", QStringLiteral("delete"), t(QStringLiteral("channels.dissolve")),
               [this] { begin(dissolve()); });
    rows->addStretch(1);
    // The old body stays in place until the new one is complete, so the page is not blank while
    // rows are being made.
    swapBody(this, body_, area);
}

// Requires info_ to hold a value; rebuild returns early when it does not. Rows that open a page or
// the friend picker also need their callback in deps_, while the switches need nothing beyond the
// channel record.
void ChannelInfoPage::addManageSection(QVBoxLayout* rows, const ChannelInfoRows& shown, QWidget* content)
{
    // Copied for the row callbacks, which pass on the role as it was when the rows were built.
    const qint64 role = info_->role;
    rows->addWidget(new SectionHeader(t(QStringLiteral("channels.manage")), content));
    // For rows that lead to another page. The invite and bot rows start a dialog flow instead and
    // are added without the arrow.
    auto chevron = [&](InfoRow* row) {
        row->setChevron();
        rows->addWidget(row);
    };
    if (deps_.scheduled)
        chevron(iconRow(
            QStringLiteral("schedule"), QStringLiteral("schedule"), t(QStringLiteral("channels.schedule")),
            [this] { begin(openAndReload(deps_.scheduled(groupID_))); }, content));
    if (deps_.pickFriends)
        rows->addWidget(iconRow(
            QStringLiteral("invite"), QStringLiteral("person"), t(QStringLiteral("channels.invite")),
            [this] { begin(invite()); }, content));
    if (deps_.members)
        chevron(iconRow(
            QStringLiteral("subscriberList"), QStringLiteral("people"), t(QStringLiteral("channels.subscriberList")),
            [this, role] { begin(openAndReload(deps_.members(groupID_, role))); }, content));
    if (shown.ownerRows) {
        if (deps_.admins)
            chevron(iconRow(
                QStringLiteral("admins"), QStringLiteral("shield"), t(QStringLiteral("groupAdmins.title")),
                [this, role] { begin(openAndReload(deps_.admins(groupID_, role))); }, content));
        rows->addWidget(iconRow(
            QStringLiteral("addBot"), QStringLiteral("bot"), t(QStringLiteral("channels.addBot")),
            [this] { begin(addBot()); }, content));
        // The switch shows the stored value, but moving it only starts setPublic, which may still
        // ask for a username or a confirmation and put the switch back.
        auto* pub = new SwitchRow(
            QStringLiteral("public"), t(QStringLiteral("channels.public")), info_->isPublic,
            [this](bool on) { begin(setPublic(on)); }, content);
        pub->setSubtitle(info_->isPublic ? t(QStringLiteral("channels.publicHint"))
                                         : t(QStringLiteral("channels.privateHint")));
        rows->addWidget(pub);
        auto* name = iconRow(
            QStringLiteral("username"), QStringLiteral("at"), t(QStringLiteral("channels.username")),
            [this] { begin(editUsername()); }, content);
        name->setSubtitle(info_->username.isEmpty() ? t(QStringLiteral("userProfile.notSet"))
                                                    : QStringLiteral("@") + info_->username);
        rows->addWidget(name);
    }
    // The strings given to update here and below must match the keys it compares with, since a
    // misspelt key would change no setting.
    auto* sign = new SwitchRow(
        QStringLiteral("signature"), t(QStringLiteral("channels.signature")), info_->sign,
        [this](bool on) { update("sign", on); }, content);
    sign->setSubtitle(t(QStringLiteral("channels.signHint")));
    rows->addWidget(sign);
    auto* comments = new SwitchRow(
        QStringLiteral("comments"), t(QStringLiteral("channels.interactOn")), info_->comments,
        [this](bool on) { update("comments", on); }, content);
    comments->setSubtitle(t(QStringLiteral("channels.interactHint")));
    rows->addWidget(comments);
    // The choice comes from channelInfoRows, which rebuild has told whether comments are on.
    if (shown.commentFold) {
        auto* fold = new SwitchRow(
            QStringLiteral("commentFold"), t(QStringLiteral("channels.commentFold")), info_->commentFold,
            [this](bool on) { update("commentFold", on); }, content);
        fold->setSubtitle(t(QStringLiteral("channels.commentFoldHint")));
        rows->addWidget(fold);
    }
}

} // namespace kesh::ui::groups
