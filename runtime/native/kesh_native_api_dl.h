/* Dynamic linking to the Kesh runtime's native API: compile
 * kesh_native_api_dl.c into the native library and call KeshNativeApiDL_Init
 * with the data pointer the application passes on. */
#ifndef KESH_NATIVE_API_DL_H
#define KESH_NATIVE_API_DL_H

#include <stdatomic.h>
#include <stdint.h>

#include "kesh_native/kesh_native_api.h"

/* The runtime's post function, or NULL before a successful initialisation.
 * Atomic: callbacks on other threads read it while the loop thread sets it. */
extern _Atomic(KeshPostMessage_Type) KeshPostMessage_DL;

/* 0 when the API is ready; -1 when the runtime's major version differs from
 * KESH_NATIVE_API_MAJOR or the data lacks a needed function. */
intptr_t KeshNativeApiDL_Init(void* data);

#endif
