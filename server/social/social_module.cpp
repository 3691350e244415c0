/*
 * Registers the five route families of the social features on the server in one call.
 */
#include "server/social/social_common.h"

namespace devserver {

void installSocialModule(DevServer& server)
{
    social::installCircleRoutes(server);
    social::installPairsRoutes(server);
    social::installStreaksRoutes(server);
    social::installLiveRoutes(server);
    social::installMomentsRoutes(server);
}

} // namespace devserver
