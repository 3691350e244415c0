#pragma once

#include "server/bots/biz_route.h"
#include "server/im/im_module.h"

namespace devserver::people {

// The IM module, whose users, friendships and block lists these routes read;
// its absence is a server fault.
ImModule& imOf(DevServer& server);

void installNudgeRoutes(DevServer& server);

} // namespace devserver::people
