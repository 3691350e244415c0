// Compile-time check: the exported functions match the declarations the
// application binds against (a differing signature fails to compile here).
#include "openim/core/openimsdk.h"
#include "src/desktop/openim/openim_core_api.h"
