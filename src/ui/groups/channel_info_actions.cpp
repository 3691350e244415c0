/*
 * Carries out the changes a person can make from a channel's information page. The edit flows are
 * coroutines that ask first, stop on a cancelled answer, and pass one server task to act, which
 * has the page reloaded. Leaving and dissolving share askThenLeave, which closes the channel's
 * pages instead, and invite builds its own toast from the returned counts. The page can be
 * destroyed while a dialog is open, so the flows hold a QPointer to it and test that before they
 * use its members again.
 */
#include "src/ui/groups/channel_info_page.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonObject>
#include <QPointer>

#include "src/api/channels/channels_client.h"
#include "src/api/support/support_client.h"
#include "src/i18n/i18n.h"
#include "src/im/channels/channel_rules.h"
#include "src/im/im.h"
#include "src/im/im_upload.h"
#include "src/ui/groups/channel_picture.h"
#include "src/ui/groups/channel_rules_ui.h"
#include "src/ui/groups/page_action.h"
#include "src/ui/message/report_sheet.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::groups {
namespace {

constexpr int kChannelNameLimit = 64;
constexpr int kChannelIntroLimit = 500;
constexpr int kUsernamePromptLimit = 33; // a leading "@" and 32 characters
constexpr int kBotNameLimit = 40;
constexpr qint64 kInviteExcludeCap = 1000;

// Callers fill in the group ID and just the one field they change. The record is taken by value,
// so the coroutine keeps its own copy while it waits.
QCoro::Task<> setChannelGroup(im::Im* im, openim::GroupInfo change)
{
    auto setting = im->sdk().groupManager().setGroupInfo(change);
    co_await std::move(setting);
}

// Turns a task with a JSON reply into the plain task that act and askThenLeave accept. The reply
// is dropped, but an exception still passes through the co_await to whoever waits.
QCoro::Task<> ignoreReply(QCoro::Task<QJsonValue> task)
{
    co_await std::move(task);
}

// Uploads first and writes the group second, because the group stores the URL that the upload
// returns. If the upload throws, the group is left untouched.
QCoro::Task<> uploadFace(im::Im* im, QString groupID, QString path)
{
    auto uploading = im::uploadMomentFileWith(im, std::move(path));
    const QString url = co_await std::move(uploading);
    openim::GroupInfo change;
    change.groupID = groupID;
    change.faceURL = url;
    auto setting = setChannelGroup(im, change);
    co_await std::move(setting);
}

QCoro::Task<> receiveOption(im::Im* im, QString conversationID, qint64 option)
{
    auto setting = im->sdk().conversationManager().setConversation(conversationID, {{QStringLiteral("recvMsgOpt"), openim::Value(option)}});
    co_await std::move(setting);
}

} // namespace

// QCoro tasks start when they are created, so the action is already under way when it arrives
// here. The callback holds a QPointer because the page may be gone by the time it runs.
void ChannelInfoPage::act(QCoro::Task<> action, QString successText)
{
    QPointer<ChannelInfoPage> self(this);
    auto running = runPageAction(this, std::move(action), std::move(successText), [self] {
        if (self)
            self->reload();
    });
    // Dropping a QCoro task does not cancel it; the coroutine runs on to its end.
    Q_UNUSED(running);
}

void ChannelInfoPage::begin(QCoro::Task<> flow)
{
    // The flow runs on its own and checks the page after each step.
    Q_UNUSED(flow);
}

// Writes 0 for on and 2 for off. The switch in rebuild counts only 0 as on, so the two must change
// together.
void ChannelInfoPage::setNotify(bool on)
{
    act(receiveOption(deps_.im, conversationID(), on ? 0 : 2));
}

// The key must be exactly "commentFold", "comments" or "sign"; another key would send a request
// with no setting in it. For example, update("sign", true) passes true in the last place and
// nullopt in the others, so those settings are not mentioned.
void ChannelInfoPage::update(const char* key, bool on)
{
    api::ChannelsClient channels = deps_.im->biz().channels();
    const QLatin1String k(key);
    const auto flag = [&](const char* name) { return k == QLatin1String(name) ? std::optional(on) : std::nullopt; };
    act(ignoreReply(channels.updateChannel(groupID_, flag("commentFold"), flag("comments"), std::nullopt, flag("sign"))));
}

// The old name is copied before the wait, so the answer is compared with what the prompt showed
// even if a reload replaces group_ meanwhile. An empty name is ignored.
QCoro::Task<> ChannelInfoPage::editName()
{
    QPointer<ChannelInfoPage> self(this);
    const QString current = group_ ? group_->groupName.value_or(QString()) : QString();
    auto asking =
        prompt(this, t(QStringLiteral("channels.namePh")), kChannelNameLimit, PromptOptions{QString(), current});
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !name || name->isEmpty() || *name == current)
        co_return;
    openim::GroupInfo change;
    change.groupID = groupID_;
    change.groupName = *name;
    act(setChannelGroup(deps_.im, change), t(QStringLiteral("common.saved")));
}

QCoro::Task<> ChannelInfoPage::editIntro()
{
    QPointer<ChannelInfoPage> self(this);
    const QString current = group_ ? group_->introduction.value_or(QString()) : QString();
    auto asking =
        prompt(this, t(QStringLiteral("channels.intro")), kChannelIntroLimit, PromptOptions{QString(), current});
    const std::optional<QString> intro = co_await std::move(asking);
    // Unlike the name, an empty answer is accepted here, so an introduction can be blanked.
    if (!self || !intro || *intro == current)
        co_return;
    openim::GroupInfo change;
    change.groupID = groupID_;
    change.introduction = *intro;
    act(setChannelGroup(deps_.im, change), t(QStringLiteral("common.saved")));
}

QCoro::Task<> ChannelInfoPage::editPicture()
{
    QPointer<ChannelInfoPage> self(this);
    auto picking = pickChannelPicture(this);
    const QString path = co_await std::move(picking);
    // An empty path means that no picture was chosen. Otherwise the upload and the group change
    // run as one action, with one success text for both.
    if (!self || path.isEmpty())
        co_return;
    act(uploadFace(deps_.im, groupID_, path), t(QStringLiteral("common.saved")));
}

QCoro::Task<> ChannelInfoPage::editUsername()
{
    QPointer<ChannelInfoPage> self(this);
    const QString current = info_ ? info_->username : QString();
    auto asking = prompt(this, t(QStringLiteral("channels.username")), kUsernamePromptLimit,
                         PromptOptions{t(QStringLiteral("channels.usernamePh")), current});
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer)
        co_return;
    // Cleaned before the comparison, so an answer that differs from the stored username only in
    // what cleaning removes sends nothing. With no username stored, an answer that cleans to
    // nothing also ends here, without a toast.
    const QString clean = channels::cleanUsername(*answer);
    if (clean == current)
        co_return;
    // An empty result from validChannelUsername means the name was refused.
    if (validChannelUsername(clean).isEmpty()) {
        toast(this, t(QStringLiteral("channels.usernamePh")));
        co_return;
    }
    act(ignoreReply(deps_.im->biz().channels().updateChannel(groupID_, std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt, clean)),
        t(QStringLiteral("common.saved")));
}

// Switching off is sent at once. Switching on needs a username, and for some channels a
// confirmation as well. The switch has already moved when this runs, so each way out that sends
// nothing calls rebuild to put it back.
QCoro::Task<> ChannelInfoPage::setPublic(bool on)
{
    QPointer<ChannelInfoPage> self(this);
    api::ChannelsClient channels = deps_.im->biz().channels();
    if (!on) {
        act(ignoreReply(channels.updateChannel(groupID_, std::nullopt, std::nullopt, false)));
        co_return;
    }
    QString username = info_ ? info_->username : QString();
    // A channel that already has a username skips the prompt, and its stored name is sent again
    // with the request.
    if (username.isEmpty()) {
        auto asking = prompt(this, t(QStringLiteral("channels.usernameRequired")), kUsernamePromptLimit,
                             PromptOptions{t(QStringLiteral("channels.usernamePh")), {}});
        const std::optional<QString> answer = co_await std::move(asking);
        if (!self || !answer) {
            if (self)
                rebuild(); // the switch shows the stored value again
            co_return;
        }
        username = validChannelUsername(*answer);
        if (username.isEmpty()) {
            toast(this, t(QStringLiteral("channels.usernamePh")));
            rebuild();
            co_return;
        }
    }
    // Only a channel with a convertedSeq above zero gets this extra question.
    if (info_ && info_->convertedSeq > 0) {
        ConfirmOptions o;
        o.body = t(QStringLiteral("channels.goPublicWarn"));
        o.ok = t(QStringLiteral("channels.goPublicConfirm"));
        o.danger = true;
        auto asking = confirm(this, t(QStringLiteral("channels.goPublicTitle")), o);
        const bool yes = co_await std::move(asking);
        if (!self)
            co_return;
        // A username typed a moment ago is dropped here too, since it is sent only together with
        // the public flag below.
        if (!yes) {
            rebuild();
            co_return;
        }
    }
    act(ignoreReply(channels.updateChannel(groupID_, std::nullopt, std::nullopt, true, std::nullopt, username)));
}

QCoro::Task<> ChannelInfoPage::addBot()
{
    QPointer<ChannelInfoPage> self(this);
    auto asking = prompt(this, t(QStringLiteral("channels.addBot")), kBotNameLimit,
                         PromptOptions{t(QStringLiteral("channels.botPh")), {}});
    const std::optional<QString> answer = co_await std::move(asking);
    // Blanks alone count as no answer, so no request is made for them.
    if (!self || !answer || answer->trimmed().isEmpty())
        co_return;
    act(ignoreReply(deps_.im->biz().channels().addChannelBot(groupID_, channels::cleanUsername(*answer))),
        t(QStringLiteral("channels.botAdded")));
}

// Collects the IDs of present members, lets the person pick friends outside that list, and sends
// the invitation. It does not go through act, because the toast depends on the counts in the
// reply.
QCoro::Task<> ChannelInfoPage::invite()
{
    QPointer<ChannelInfoPage> self(this);
    api::ChannelsClient channels = deps_.im->biz().channels();
    // A local copy, because the loop below goes on without checking the page and so must not read
    // its members.
    const QString groupID = groupID_;
    QStringList present;
    // Reads pages of 100 until a short one. With 250 members the offsets 0, 100 and 200 give 100,
    // 100 and 50, and the last ends the loop. The cap allows ten pages, so members after the first
    // 1000 are not excluded from the picker.
    for (qint64 offset = 0; offset < kInviteExcludeCap; offset += 100) {
        QList<api::ChannelMember> page;
        try {
            auto listing = channels.channelMembers(groupID, offset);
            page = co_await std::move(listing);
        } catch (const std::exception&) {
            break; // what was collected stays
        }
        for (const api::ChannelMember& m : page)
            present.append(m.userID);
        if (page.size() < 100)
            break;
    }
    if (!self || !Navigator::isStillShown(self) || !deps_.pickFriends)
        co_return;
    auto picking = deps_.pickFriends(this, present);
    const QStringList ids = co_await std::move(picking);
    // Up to the reply only locals are used, so the chosen friends are invited even if the page has
    // closed since.
    if (ids.isEmpty())
        co_return;
    try {
        auto inviting = channels.channelInvite(groupID, ids);
        const api::ChannelInviteCounts counts = co_await std::move(inviting);
        if (!self || !Navigator::isStillShown(self))
            co_return;
        // Any waiting invitation decides the message. With 3 joined, 1 pending and none waiting, n
        // is 4; with 2 waiting, n is 2 and the others are not counted.
        if (counts.waiting < 1)
            toast(self, t(QStringLiteral("channels.invited"), {{QStringLiteral("n"), QString::number(counts.joined + counts.pending)}}));
        else
            toast(self, t(QStringLiteral("channels.inviteWaiting"), {{QStringLiteral("n"), QString::number(counts.waiting)}}));
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(self, errText(e));
    }
}

// Does nothing when the page is no longer shown, so a late reply does not close whatever the
// person has opened since. Nothing after the pop uses this page, which may be gone by then.
void ChannelInfoPage::leftChannel()
{
    if (!Navigator::isStillShown(this))
        return;
    if (Navigator* nav = Navigator::rootOf(this))
        nav->popUntilFirst();
    closePaneChat();
}

QCoro::Task<> ChannelInfoPage::leave()
{
    QPointer<ChannelInfoPage> self(this);
    // This branch returns in every case, so an owner never reaches quitGroup from here. The
    // members page is opened instead, and the reload after it picks up a changed role.
    if (info_ && info_->role >= kChannelOwnerLevel) {
        // The owner hands the channel over first.
        ConfirmOptions o;
        o.body = t(QStringLiteral("channels.ownerCannotLeave"));
        o.ok = t(QStringLiteral("channels.goTransfer"));
        auto asking = confirm(this, t(QStringLiteral("channels.leave")), o);
        const bool yes = co_await std::move(asking);
        if (!self)
            co_return;
        if (yes && deps_.members && Navigator::isStillShown(self)) {
            auto opening = openAndReload(deps_.members(groupID_, info_->role));
            co_await std::move(opening);
        } else {
            reload();
        }
        co_return;
    }
    ConfirmOptions o;
    o.ok = t(QStringLiteral("channels.leaveBtn"));
    // The lambda captures the service and the ID by value, so it does not depend on the page.
    auto leaving = askThenLeave(t(QStringLiteral("channels.leaveAsk")), o,
                                [im = deps_.im, id = groupID_] { return im->sdk().groupManager().quitGroup(id); });
    co_await std::move(leaving);
}

QCoro::Task<> ChannelInfoPage::dissolve()
{
    ConfirmOptions o;
    o.body = t(QStringLiteral("channels.dissolveAsk"));
    o.ok = t(QStringLiteral("channels.dissolveBtn"));
    auto dissolving = askThenLeave(t(QStringLiteral("channels.dissolve")), o, [im = deps_.im, id = groupID_] {
        return ignoreReply(im->biz().channels().dissolveChannel(id));
    });
    co_await std::move(dissolving);
}

// Takes a function and not a task: a QCoro task would start when created, and the channel would be
// left before the question was answered. The parameter hides the member function act inside this
// body.
QCoro::Task<> ChannelInfoPage::askThenLeave(QString question, ConfirmOptions options, std::function<QCoro::Task<>()> act)
{
    QPointer<ChannelInfoPage> self(this);
    options.danger = true;
    auto asking = confirm(this, question, options);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    try {
        auto acting = act();
        co_await std::move(acting);
    } catch (const std::exception& e) {
        if (self)
            toast(self, errText(e));
        // After a failure the channel's pages stay open, so the person can try again.
        co_return;
    }
    if (self)
        leftChannel();
}

// A null page is ignored. Otherwise the reload waits until push has finished, so that changes made
// on the opened page can show.
QCoro::Task<> ChannelInfoPage::openAndReload(QWidget* page)
{
    QPointer<ChannelInfoPage> self(this);
    if (!page)
        co_return;
    auto pushing = push(this, page);
    co_await std::move(pushing);
    if (self)
        reload();
}

void ChannelInfoPage::copyLink()
{
    // Sharing on this platform puts the link on the clipboard too.
    QApplication::clipboard()->setText(link());
    toast(this, t(QStringLiteral("common.copied")));
}

// The channel is reported as a group, so the target and the group carry the same ID. A name that
// has not loaded is sent as an empty summary.
void ChannelInfoPage::report()
{
    QJsonObject payload{{QStringLiteral("type"), QStringLiteral("group")},
                        {QStringLiteral("targetID"), groupID_},
                        {QStringLiteral("groupID"), groupID_},
                        {QStringLiteral("summary"), group_ ? group_->groupName.value_or(QString()) : QString()}};
    // The capture belongs to the lambda object and not to the coroutine frame, so im is read
    // before the first co_await and must not be used after it.
    message::ReportSubmit submit = [im = deps_.im](QJsonObject body) -> QCoro::Task<> {
        auto reporting = im->biz().support().report(std::move(body));
        co_await std::move(reporting);
    };
    auto showing = message::showReportSheet(this, std::move(payload), std::move(submit));
    Q_UNUSED(showing);
}

} // namespace kesh::ui::groups
