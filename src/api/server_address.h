#pragma once

#include <QString>

namespace kesh::api {

// Host and optional port of the default server, from the KESH_SERVER setting.
QString defaultServerHost();
// "https://" followed by the default server's host.
QString origin();
// origin + "/biz": the business API.
QString bizBase();
// origin + "/chat-api": the account API.
QString chatApiBase();

} // namespace kesh::api
