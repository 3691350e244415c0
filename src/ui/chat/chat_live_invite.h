#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace kesh::im {
class Im;
}

namespace kesh::ui::chat {

// Whether live location sharing is offered in a chat: one-to-one, with a
// person who is no bot and no system account.
bool liveShareOffered(bool group, bool peerIsBot, const QString& peer);

// Invites the peer of a one-to-one chat to share live locations for minutes:
// the server's invitation, then "live.inviteSent" or the failure as a toast
// on page while it is shown, then the live shares reloaded. True when sent.
QCoro::Task<bool> inviteToLiveShare(QWidget* page, im::Im* im, QString peer, int minutes);

} // namespace kesh::ui::chat
