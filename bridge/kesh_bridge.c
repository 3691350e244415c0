/* Callbacks the IM core calls on its own threads: each posts one message to a
 * receive port of the application. No locks, no heap, no system calls. */
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>

#include "kesh_native_api_dl.h"

#define KESH_EXPORT __attribute__((visibility("default")))
#define EVENT_SLOTS 8

static _Atomic int64_t base_port;
static _Atomic int64_t send_port;
static _Atomic int64_t event_ports[EVENT_SLOTS];

static const char* or_empty(const char* s) { return s ? s : ""; }

static void set_string(KeshNativeMessage* m, const char* s)
{
  m->type = KeshNativeMessage_String;
  m->value.as_string = or_empty(s);
}

static void set_int(KeshNativeMessage* m, int v)
{
  m->type = KeshNativeMessage_Int64;
  m->value.as_int64 = (int64_t)v;
}

/* Posts an array of n elements to the port read from slot. */
static void post_array(_Atomic int64_t* slot, KeshNativeMessage* elements, int n)
{
  KeshNativeMessage* table[5];
  for (int i = 0; i < n; ++i) table[i] = &elements[i];
  KeshNativeMessage array;
  array.type = KeshNativeMessage_Array;
  array.value.as_array.length = n;
  array.value.as_array.values = table;

  const int64_t port = atomic_load_explicit(slot, memory_order_acquire);
  const KeshPostMessage_Type post = atomic_load_explicit(&KeshPostMessage_DL, memory_order_acquire);
  if (port == 0 || post == NULL) return;
  (void)post(port, &array);
}

KESH_EXPORT intptr_t kesh_init_port_api(void* data)
{
  for (int i = 0; i < EVENT_SLOTS; ++i) atomic_store(&event_ports[i], 0);
  return KeshNativeApiDL_Init(data);
}

KESH_EXPORT void kesh_set_ports(int64_t base, int64_t send)
{
  atomic_store(&base_port, base);
  atomic_store(&send_port, send);
}

KESH_EXPORT void kesh_set_event_port(uint32_t slot, int64_t port)
{
  if (slot < EVENT_SLOTS) atomic_store(&event_ports[slot], port);
}

KESH_EXPORT void kesh_base_cb(const char* op, int err_code, const char* err_msg, const char* data)
{
  KeshNativeMessage e[4];
  set_string(&e[0], op);
  set_int(&e[1], err_code);
  set_string(&e[2], err_msg);
  set_string(&e[3], data);
  post_array(&base_port, e, 4);
}

KESH_EXPORT void kesh_send_cb(const char* op, int err_code, const char* err_msg, const char* data,
                              int progress)
{
  KeshNativeMessage e[5];
  set_string(&e[0], op);
  set_int(&e[1], err_code);
  set_string(&e[2], err_msg);
  set_string(&e[3], data);
  set_int(&e[4], progress);
  post_array(&send_port, e, 5);
}

static void post_event(int slot, int code, const char* data)
{
  KeshNativeMessage e[2];
  set_int(&e[0], code);
  set_string(&e[1], data);
  post_array(&event_ports[slot], e, 2);
}

#define EVENT_CB(n) \
  KESH_EXPORT void kesh_event_cb_##n(int code, const char* data) { post_event(n, code, data); }

EVENT_CB(0)
EVENT_CB(1)
EVENT_CB(2)
EVENT_CB(3)
EVENT_CB(4)
EVENT_CB(5)
EVENT_CB(6)
EVENT_CB(7)
