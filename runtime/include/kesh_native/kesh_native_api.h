/* Native message API of the Kesh runtime: how native code posts messages to
 * the application's receive ports from any thread. */
#ifndef KESH_NATIVE_API_H
#define KESH_NATIVE_API_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KESH_NATIVE_API_MAJOR 1
#define KESH_NATIVE_API_MINOR 0

typedef int64_t KeshPort;

typedef enum {
  KeshNativeMessage_Null = 0,
  KeshNativeMessage_Bool = 1,
  KeshNativeMessage_Int64 = 2,
  KeshNativeMessage_Double = 3,
  KeshNativeMessage_String = 4,
  KeshNativeMessage_Array = 5
} KeshNativeMessageType;

/* A message value. Strings are NUL-terminated UTF-8. The runtime copies the
 * whole message during the post; the caller keeps ownership of its memory. */
typedef struct KeshNativeMessage {
  int32_t type; /* a KeshNativeMessageType */
  union {
    bool as_bool;
    int64_t as_int64;
    double as_double;
    const char* as_string;
    struct {
      intptr_t length;
      struct KeshNativeMessage** values;
    } as_array;
  } value;
} KeshNativeMessage;

/* Posts a message to a receive port; thread-safe. False when the port is not
 * open or the message is malformed. */
typedef bool (*KeshPostMessage_Type)(KeshPort port_id, KeshNativeMessage* message);

typedef struct {
  const char* name;
  void (*function)(void);
} KeshNativeApiEntry;

/* What the runtime hands to native libraries for initialising their access to
 * the API: its version and a table of named functions ended by a NULL name. */
typedef struct {
  int major;
  int minor;
  const KeshNativeApiEntry* functions;
} KeshNativeApi;

#ifdef __cplusplus
}
#endif

#endif /* KESH_NATIVE_API_H */
