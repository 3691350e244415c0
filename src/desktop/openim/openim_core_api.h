/* The C interface of the OpenIM SDK core library `libopenimsdk` as the
 * application binds it: the three callback types and the 119
 * functions, declared from openim_functions.def. A core library includes this
 * header so that the compiler checks its exports against the contract.
 *
 * Strings are NUL-terminated UTF-8 and may be NULL. Every string argument
 * belongs to the caller and lives only until the function returns; every
 * string result is allocated with malloc and passes to the caller. */
#ifndef KESH_OPENIM_CORE_API_H
#define KESH_OPENIM_CORE_API_H

#ifdef __cplusplus
extern "C" {
#endif

/* Result of an asynchronous call, called once per operation identifier. */
typedef void (*OpenIMBaseCallback)(const char* operationID, int errCode, const char* errMsg, const char* data);
/* Progress (errCode 0, empty data) and outcome of a message send. */
typedef void (*OpenIMSendCallback)(const char* operationID, int errCode, const char* errMsg, const char* data,
                                   int progress);
/* One listener event: the event code and its (usually JSON) text. */
typedef void (*OpenIMListenerCallback)(int event, const char* data);

#ifndef KESH_OPENIM_NO_DECLARATIONS
#define OPENIM_FN(result, name, kind, params, args) result name params;
#include "openim_functions.def"
#undef OPENIM_FN
#endif

#ifdef __cplusplus
}
#endif

#endif /* KESH_OPENIM_CORE_API_H */
