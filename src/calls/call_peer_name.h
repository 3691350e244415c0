#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace openim {
class IMManager;
}

namespace kesh::calls {

// The name calls show for a user: my remark for a friend, else the friend's
// nickname, else the public nickname, else the identifier; any failure gives
// the identifier. Asks the IM service's SDK.
QCoro::Task<QString> callPeerName(QString userID);
QCoro::Task<QString> callPeerNameOf(openim::IMManager* sdk, QString userID);

} // namespace kesh::calls
