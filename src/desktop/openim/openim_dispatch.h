#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

#include "kesh/runtime/value.h"
#include "src/desktop/openim/openim_native.h"

namespace kesh::desktop {

// The generated method dispatch table: the call of the table entry for the
// key manager + "." + method, or nothing when the table has no such entry.
// A failing argument conversion throws before the core is called.
std::optional<QCoro::Task<kesh::rt::Value>> dispatchGenerated(OpenIMNative& native, const QString& key,
                                                              const kesh::rt::ValueMap& arguments,
                                                              OpenIMNative::ProgressHandler progress);

// One row of the table, for tests and tools.
struct DispatchEntry {
    enum class Kind { Base, Send, String, Status };
    const char* manager;
    const char* method;
    const char* function;
    Kind kind;
};
const std::vector<DispatchEntry>& dispatchEntries();

// The login-status query's operation identifier: "sync-" + a process-wide counter.
QString nextLoginStatusOperation();

// The argument conversions of the table; absent and null are the same.
// A result that is there already.
QCoro::Task<kesh::rt::Value> ready(kesh::rt::Value value);

namespace conv {
// The text form of a value: a text unchanged, a number in decimal, true/false,
// a list or map as JSON.
QString textForm(const kesh::rt::Value& value);
// t: the text form; absent gives "".
const char* text(const kesh::rt::ValueMap& arguments, const QString& key, ArenaStrings& arena);
// j: the JSON encoding; absent gives "" (never the word null).
const char* json(const kesh::rt::ValueMap& arguments, const QString& key, ArenaStrings& arena);
// i: true 1, false 0, a number's integer part; absent 0; anything else throws.
qint64 integer(const kesh::rt::ValueMap& arguments, const QString& key);
// r: a number as a double; absent 0.0; anything else throws.
double real(const kesh::rt::ValueMap& arguments, const QString& key);
// m: the JSON encoding of the whole map without "ManagerName".
const char* whole(const kesh::rt::ValueMap& arguments, ArenaStrings& arena);
// _withoutManager: the map without the key "ManagerName", in the same order.
kesh::rt::ValueMap withoutManager(const kesh::rt::ValueMap& arguments);
} // namespace conv

} // namespace kesh::desktop
