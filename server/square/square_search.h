#pragma once

#include "server/core/dev_server.h"

// "/biz/moments/notes/search", "/hot-topics" and "/topic/<name>": finding
// square notes, their authors and topics.
namespace devserver::square {

void installSquareSearch(DevServer& server);

} // namespace devserver::square
