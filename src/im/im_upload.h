#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace kesh::im {

class Im;

// Uploads a local file for media that the server delivers later (moments,
// scheduled messages, channel posts): a picture is turned upright first; once
// the service is ready it goes up through the core's upload as "moment-" +
// microseconds + "." + the lower-cased extension. Gives the file's address
// (as safeMediaUrl accepts it); fails with "app.moments.widgets.uploadFailed"
// when the reply has no acceptable address.
QCoro::Task<QString> uploadMomentFile(QString path);
QCoro::Task<QString> uploadMomentFileWith(Im* im, QString path);

} // namespace kesh::im
