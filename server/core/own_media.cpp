/*
 * Decides whether a URL points at an object in this server's own media directory and, if so, how
 * long that file is. The address is narrowed step by step, from scheme to host, port and path, and
 * the disk is looked at last.
 */
#include "server/core/own_media.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "server/core/dev_server.h"

namespace devserver {

bool ownMediaFile(DevServer& server, const QHttpServerRequest& request, const QString& address)
{
    return ownMediaFileSize(server, request, address).has_value();
}

std::optional<qint64> ownMediaFileSize(DevServer& server, const QHttpServerRequest& request, const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.hasQuery() || url.hasFragment()
        || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString requestHost = QString::fromUtf8(DevServer::header(request, "Host")).section(QLatin1Char(':'), 0, 0);
    const QString ownHost = server.address().section(QLatin1Char(':'), 0, 0);
    // QUrl::port() is -1 when the address names no port, so the port must be written out.
    if (url.host().isEmpty() || (url.host() != ownHost && url.host() != requestHost) || url.port() != server.port())
        return std::nullopt;
    static const QRegularExpression path(QStringLiteral("^/im-api/object/([0-9a-f]{32}(?:\\.[a-z0-9]{1,8})?)$"));
    const QRegularExpressionMatch m = path.match(url.path(QUrl::FullyEncoded));
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern admits 32 hex digits and a short extension, with no slash, so the name stays
    // directly inside media/.
    const QFileInfo file(QDir(server.dataDir()).filePath(QStringLiteral("media/") + m.captured(1)));
    if (!file.isFile())
        return std::nullopt;
    return file.size();
}

} // namespace devserver
