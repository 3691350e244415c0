#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::im {
class Im;
}

namespace kesh::ui::groups {

// What a channel page does once the server made the user a member: wait for
// the IM service to show the membership, then open the channel's chat.
struct ChannelOpen {
    std::function<QCoro::Task<>()> untilReady;
    // Gives up silently after its tries.
    std::function<QCoro::Task<>(QString groupID)> waitJoined;
    std::function<QCoro::Task<>(QWidget* context, QString groupID)> openChat;

    static ChannelOpen fromIm(im::Im* im);

    // Waits for the membership (raising nothing) and opens the chat while context is shown.
    QCoro::Task<> joinedThenOpen(QPointer<QWidget> context, QString groupID) const;
};

} // namespace kesh::ui::groups
