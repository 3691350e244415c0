#pragma once

#include "src/im/menu/menu_sync.h"

namespace kesh::im {

class Im;

// Where the message-menu layout is kept: the session's preferences and the
// server's preferences map.
MenuBackend menuBackendOf(Im& im);

} // namespace kesh::im
