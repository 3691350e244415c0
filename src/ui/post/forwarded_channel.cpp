/*
 * Follows a forwarded post to its channel. openForwardedChannel asks for the channel's current
 * record, then tries the chat, the preview by the current public name, the preview by the name
 * stored in the post, and last a toast. Its outside calls go through an environment that screens
 * can replace in part.
 */
#include "src/ui/post/forwarded_channel.h"

#include <QPointer>

#include "src/api/channels/channels_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::post {

namespace {

QCoro::Task<api::ChannelInfo> askServer(QString channelID)
{
    auto asking = im::Im::I().biz().channels().channelInfo(channelID);
    co_return co_await std::move(asking);
}

ForwardedChannelEnv& envSlot()
{
    static ForwardedChannelEnv env;
    return env;
}

// Fills the gaps in a copy, so the stored environment keeps its empty members. openPreview gets no
// default and must be tested before each call.
ForwardedChannelEnv currentEnv()
{
    ForwardedChannelEnv env = envSlot();
    if (!env.channelInfo)
        env.channelInfo = [](QString id) { return askServer(std::move(id)); };
    if (!env.openChat)
        env.openChat = [](QWidget* context, QString groupID) { openChat(context, ChatTarget{{}, std::move(groupID)}); };
    if (!env.toast)
        env.toast = [](QWidget* context, QString text) { ui::toast(context, text); };
    return env;
}

} // namespace

void setForwardedChannelEnv(ForwardedChannelEnv env) { envSlot() = std::move(env); }

QCoro::Task<> openForwardedChannel(QWidget* context, channels::ForwardedFrom from)
{
    // The widget can be destroyed during the wait, so it is held weakly and checked before use.
    QPointer<QWidget> view(context);
    const ForwardedChannelEnv env = currentEnv();
    std::optional<api::ChannelInfo> info;
    try {
        auto asking = env.channelInfo(from.id);
        info = co_await std::move(asking);
    } catch (const std::exception&) {
        // Falls back to the record's own public name below.
    }
    if (!view)
        co_return;
    if (info && info->role > 0) {
        env.openChat(view, from.id);
        co_return;
    }
    if (info && !info->username.isEmpty() && env.openPreview) {
        env.openPreview(view, info->username);
        co_return;
    }
    // A view hidden meanwhile gets neither the fallback preview nor the toast.
    if (!view->isVisible())
        co_return;
    if (!from.username.isEmpty() && env.openPreview)
        env.openPreview(view, from.username);
    else
        env.toast(view, t(QStringLiteral("channels.notFound")));
}

} // namespace kesh::ui::post
