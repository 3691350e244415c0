/*
 * Finds the runtime's post function by name in the table it is given and publishes it through an
 * atomic pointer that threads can read at any time.
 */
#include "kesh_native_api_dl.h"

#include <stddef.h>
#include <string.h>

_Atomic(KeshPostMessage_Type) KeshPostMessage_DL;

static void (*find_function(const KeshNativeApi* api, const char* name))(void)
{
  for (const KeshNativeApiEntry* e = api->functions; e && e->name; ++e) {
    if (strcmp(e->name, name) == 0) return e->function;
  }
  return NULL;
}

intptr_t KeshNativeApiDL_Init(void* data)
{
  const KeshNativeApi* api = (const KeshNativeApi*)data;
  /* Only the major version is compared, so a different minor is accepted. A failed call leaves the
     pointer NULL, even after an earlier success. */
  if (api == NULL || api->major != KESH_NATIVE_API_MAJOR) {
    atomic_store(&KeshPostMessage_DL, (KeshPostMessage_Type)0);
    return -1;
  }
  KeshPostMessage_Type post = (KeshPostMessage_Type)find_function(api, "KeshPostMessage");
  atomic_store(&KeshPostMessage_DL, post);
  return post ? 0 : -1;
}
