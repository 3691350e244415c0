#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::im {

class Im;

// Uploads bytes as an opaque file ("<24 hex>.bin", "application/octet-stream")
// through the notes' file upload, onProgress (optional) following it; gives
// the file's address, which must be on our own server. The bytes pass through
// a file in the user's private temporary folder, removed after.
QCoro::Task<QString> uploadOpaqueFile(Im* im, QByteArray bytes, std::function<void(double)> onProgress);

// The bytes of a file on the default server (any other address is refused).
QCoro::Task<QByteArray> downloadFromServer(QString address);

} // namespace kesh::im
