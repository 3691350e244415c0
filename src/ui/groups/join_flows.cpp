/*
 * Takes a user from an invite token, or from pasted text containing one, into the group's chat.
 * joinByLinkPrompt asks for the text, extracts the token with inviteToken and hands over to
 * joinByToken, which looks the invite up, asks for confirmation, joins and opens the chat. Network
 * calls and navigation go through JoinDeps, so the flow itself needs no Im. After an await the
 * context is tested again, since its page may have gone in the meantime.
 */
#include "src/ui/groups/join_flows.h"

#include <QPointer>
#include <QRegularExpression>

#include "src/api/groups/groups_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::groups {
namespace {

constexpr int kMaxPasted = 300;

bool shown(const QPointer<QWidget>& context)
{
    return context && Navigator::isStillShown(context);
}

} // namespace

// The link form is tried first and ends at the first character outside the set:
// "/join/abcd1234?x=1" gives "abcd1234". "/join/abc" gives nothing, as its run is too short and
// the slashes rule out the bare form.
std::optional<QString> inviteToken(const QString& text)
{
    static const QRegularExpression inLink(QStringLiteral("/join/([A-Za-z0-9_-]{8,})"));
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z0-9_-]{8,}$"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch m = inLink.match(trimmed);
    if (m.hasMatch())
        return m.captured(1);
    if (bare.match(trimmed).hasMatch())
        return trimmed;
    return std::nullopt;
}

// The lambdas keep the bare im pointer, so im must outlive any flow that uses these dependencies.
JoinDeps JoinDeps::fromIm(im::Im* im)
{
    JoinDeps d;
    d.getInvite = [im](QString token) { return im->biz().groups().getInvite(std::move(token)); };
    d.join = [im](QString token) { return im->biz().groups().joinByInvite(std::move(token)); };
    d.openChat = [](QWidget* context, QString groupID) { return ui::openChat(context, ChatTarget{QString(), groupID}); };
    return d;
}

// token and deps are taken by value so that they live in the coroutine across its awaits; context
// is guarded by a QPointer before the first one.
QCoro::Task<> joinByToken(QWidget* context, QString token, JoinDeps deps)
{
    QPointer<QWidget> ctx(context);
    QString groupID;
    try {
        auto looking = deps.getInvite(token);
        const api::InviteInfo info = co_await std::move(looking);
        if (!shown(ctx))
            co_return;
        ConfirmOptions o;
        QString body = t(QStringLiteral("joinByLink.members"), {{QStringLiteral("n"), QString::number(info.memberCount)}});
        if (info.needApply)
            body += QLatin1Char('\n') + t(QStringLiteral("app.groups.joinGroup.needApproval"));
        o.body = body;
        o.ok = (info.needApply ? t(QStringLiteral("joinByLink.apply")) : t(QStringLiteral("publicGroups.join")));
        auto asking = confirm(ctx, t(QStringLiteral("app.groups.joinGroup.confirmJoin"), {{QStringLiteral("name"), info.groupName}}), o);
        const bool yes = co_await std::move(asking);
        if (!yes || !shown(ctx))
            co_return;
        auto joining = deps.join(token);
        const QJsonObject reply = co_await std::move(joining);
        if (!shown(ctx))
            co_return;
        // The group wants approval: an application was sent and there is no membership yet, so no
        // chat is opened.
        if (reply.value(QStringLiteral("needApply")).toBool(false)) {
            toast(ctx, t(QStringLiteral("joinByLink.applied")));
            co_return;
        }
        const QJsonValue id = reply.value(QStringLiteral("groupID"));
        // The ID in the reply wins; the one from the invite lookup serves when the reply has no
        // string there.
        groupID = id.isString() ? id.toString() : info.groupID;
    } catch (const std::exception& e) {
        if (shown(ctx))
            toast(ctx, t(QStringLiteral("app.groups.joinGroup.cannotJoin"), {{QStringLiteral("err"), errText(e)}}));
        co_return;
    }
    // Outside the try, as the join has succeeded by now and a failure to open must not be reported
    // as a failure to join.
    auto opening = deps.openChat(ctx, groupID);
    co_await std::move(opening);
}

QCoro::Task<> joinByLinkPrompt(QWidget* context, JoinDeps deps)
{
    QPointer<QWidget> ctx(context);
    PromptOptions o;
    o.hint = t(QStringLiteral("app.groups.joinGroup.pasteHint"));
    auto asking = prompt(ctx, t(QStringLiteral("app.groups.joinGroup.title")), kMaxPasted, o);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer || !shown(ctx))
        co_return;
    const std::optional<QString> token = inviteToken(*answer);
    // Text without a token ends here, before any request is sent.
    if (!token) {
        toast(ctx, t(QStringLiteral("app.groups.joinGroup.invalidLink")));
        co_return;
    }
    auto joining = joinByToken(ctx, *token, std::move(deps));
    co_await std::move(joining);
}

} // namespace kesh::ui::groups
