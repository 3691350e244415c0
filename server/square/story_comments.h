#pragma once

#include "server/core/dev_server.h"

// "/biz/stories/<id>/comments": the comments of a story the caller may see,
// adding one, and deleting one by its author or the story's owner.
namespace devserver::square {

void installStoryComments(DevServer& server);

} // namespace devserver::square
