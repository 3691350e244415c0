/*
 * Gives the runtime's symbols default visibility while the runtime itself is built and expands to
 * nothing for its users.
 */
#pragma once

#if defined(KESH_RUNTIME_BUILD)
#define KESH_RUNTIME_API __attribute__((visibility("default")))
#else
#define KESH_RUNTIME_API
#endif
