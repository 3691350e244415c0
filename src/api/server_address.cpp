/*
 * Builds the base addresses from the KESH_SERVER environment variable, which is read and trimmed
 * anew on each call, with nothing cached.
 */
#include "src/api/server_address.h"

#include <QtGlobal>

namespace kesh::api {

QString defaultServerHost()
{
    return qEnvironmentVariable("KESH_SERVER").trimmed();
}

QString origin()
{
    return QStringLiteral("https://") + defaultServerHost();
}

QString bizBase()
{
    return origin() + QStringLiteral("/biz");
}

QString chatApiBase()
{
    return origin() + QStringLiteral("/chat-api");
}

} // namespace kesh::api
