#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/api/channels/channel_records.h"
#include "src/im/channels/forward_origin.h"

namespace kesh::ui::post {

// What following a forwarded post needs; the defaults ask the business API,
// open chats through the navigator and toast. The channel preview page is set
// by the screens that have it; without one a channel that cannot be opened
// shows "channels.notFound".
struct ForwardedChannelEnv {
    std::function<QCoro::Task<api::ChannelInfo>(QString channelID)> channelInfo;
    std::function<void(QWidget* context, QString groupID)> openChat;
    std::function<void(QWidget* context, QString username)> openPreview;
    std::function<void(QWidget* context, QString text)> toast;
};
void setForwardedChannelEnv(ForwardedChannelEnv env);

// Opens the channel of a forwarded post: its chat when I belong to it, else
// its preview by public name; never fails.
QCoro::Task<> openForwardedChannel(QWidget* context, channels::ForwardedFrom from);

} // namespace kesh::ui::post
