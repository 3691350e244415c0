#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace openim {
class IMManager;
}

namespace kesh::im {

// Uploads bytes as an opaque file through the IM core's upload; gives the
// file's address. The bytes pass through a temporary file, removed after.
QCoro::Task<QString> uploadThroughCore(openim::IMManager* sdk, QByteArray bytes);

// The bytes of a file on the default server (any other address is refused).
QCoro::Task<QByteArray> downloadFromServer(QString address);

} // namespace kesh::im
