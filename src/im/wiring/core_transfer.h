#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace openim {
class IMManager;
}

namespace kesh::im {

// Uploads bytes as an opaque file ("<24 hex>.bin") through the IM core's
// upload; gives the file's address, which must be on our own server. The bytes
// pass through a file in the user's private temporary folder, removed after.
QCoro::Task<QString> uploadThroughCore(openim::IMManager* sdk, QByteArray bytes);

// The bytes of a file on the default server (any other address is refused).
QCoro::Task<QByteArray> downloadFromServer(QString address);

} // namespace kesh::im
