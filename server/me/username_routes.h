#pragma once

namespace devserver {

class DevServer;

// GET and PUT "/biz/me/username".
void installUsernameRoutes(DevServer& server);

} // namespace devserver
