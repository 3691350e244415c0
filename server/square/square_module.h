#pragma once

#include "server/core/dev_server.h"

#include <QJsonArray>
#include <QString>

namespace devserver {

void installSquareModule(DevServer& server);

namespace square {

// The user's square status as "/biz/square/me" answers it.
void setSquareStatus(DevServer& server, const QString& user, bool enabled, bool banned);
// The feed events stored for user, oldest first, as sent.
QJsonArray feedEventsOf(DevServer& server, const QString& user);

} // namespace square
} // namespace devserver
