#pragma once

#include <QString>

#include <optional>

class QHttpServerRequest;

namespace devserver {

class DevServer;

// An address of this server's media store ("https", this host as the server
// or the request names it, this port, "/im-api/object/<name>") whose file exists.
bool ownMediaFile(DevServer& server, const QHttpServerRequest& request, const QString& address);
// The stored length of such a file; none when the address is not one.
std::optional<qint64> ownMediaFileSize(DevServer& server, const QHttpServerRequest& request, const QString& address);

} // namespace devserver
