#pragma once

#include "server/core/dev_server.h"

#include <QJsonObject>

namespace devserver {

// The configuration this server announces at "/biz/config";
// "<dataDir>/config.json" overrides members.
QJsonObject publicConfig(const DevServer& server);

} // namespace devserver
