/*
 * Turns a "manager.method" key and an argument map into one call of a core function and hands back
 * its result as a task. Each row of kRows holds a function that converts the arguments through
 * conv and calls the core by one of four routes: callback, send, returned string or login status.
 * dispatchGenerated finds the row through rowsByKey, a hash built on first use that points into
 * kRows. The core call happens before the task is returned, so conversion errors reach the caller
 * directly and not through the task.
 */
#include "src/desktop/openim/openim_dispatch.h"

#include <QHash>
#include <QLocale>

#include <cmath>
#include <limits>
#include <stdexcept>

using kesh::rt::Value;
using kesh::rt::ValueMap;

namespace kesh::desktop {

// Wraps a result that needs no waiting, so the String and Status rows have the same return type as
// the asynchronous ones.
QCoro::Task<Value> ready(Value value) { co_return value; }

namespace {


// The noreturn mark lets the switches in integer and real end in a call of this function without a
// return value.
[[noreturn]] void wrongType(const QString& key, const char* expected, const Value& value)
{
    throw std::invalid_argument(QStringLiteral("Invalid argument \"%1\": %2 expected, got %3 %4")
                                    .arg(key, QLatin1String(expected), QLatin1String(kesh::rt::typeName(value.type())),
                                         value.debugText())
                                    .toStdString());
}

// The decimal form of a double as the platform writes it: "20.0", "0.5", "1e+21".
QString doubleText(double d)
{
    // NaN and the infinities are spelled out here because QString::number would write them as
    // "nan" and "inf".
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Format 'f' with no decimals writes 20.0 as "20", so the ".0" is added by hand. From 1e21 on
    // the exponent form below is used instead.
    if (d == std::trunc(d) && std::fabs(d) < 1e21)
        return QString::number(d, 'f', 0) + QStringLiteral(".0");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

using Handler = QCoro::Task<Value> (*)(OpenIMNative&, const ValueMap&, OpenIMNative::ProgressHandler&);

// A row pairs the public description with the code that runs it. The lambda in OPENIM_ENTRY
// captures nothing, which is what lets it convert to the plain Handler pointer.
struct Row {
    DispatchEntry entry;
    Handler run;
};

// The argument marks of openim_dispatch.def.
#undef T
#undef J
#undef I
#undef R
#undef M
#define T(key) conv::text(args, QStringLiteral(#key), arena)
#define J(key) conv::json(args, QStringLiteral(#key), arena)
#define I(key) conv::integer(args, QStringLiteral(#key))
#define R(key) conv::real(args, QStringLiteral(#key))
#define M() conv::whole(args, arena)

// The lambda may capture by reference because callForValue runs it before returning. The
// conversions are arguments of the core function, so one that throws stops the call before the
// core is entered.
#define KESH_KIND_BASE(fn, ...)                                                                                \
    return native.callForValue([&](OpenIMBaseCallback cb, const char* op, [[maybe_unused]] ArenaStrings& arena) { \
        native.bindings().fn(cb, op __VA_OPT__(, ) __VA_ARGS__);                                                \
    });
// As for Base, but with the send callback. The progress handler is moved out of the caller's
// variable, so a row can use it once.
#define KESH_KIND_SEND(fn, ...)                                                                                \
    return native.callSendForValue(                                                                            \
        [&](OpenIMSendCallback cb, const char* op, [[maybe_unused]] ArenaStrings& arena) {                     \
            native.bindings().fn(cb, op __VA_OPT__(, ) __VA_ARGS__);                                            \
        },                                                                                                     \
        std::move(progress));
// The core answers at once with a string; native.sync converts it and ready wraps it.
#define KESH_KIND_STRING(fn, ...)                                                                              \
    return ready(Value(native.sync([&](const char* op, [[maybe_unused]] ArenaStrings& arena) {                \
        return native.bindings().fn(op __VA_OPT__(, ) __VA_ARGS__);                                             \
    })));
// The result is a number, so this route bypasses native.sync and takes its identifier from the
// separate "sync-" counter. The inner scope keeps the arena alive until the core function has
// returned, since op points into it.
#define KESH_KIND_STATUS(fn)                                                                                   \
    qint64 status = 0;                                                                                         \
    {                                                                                                          \
        ArenaStrings arena;                                                                                    \
        const char* op = arena.str(nextLoginStatusOperation());                                                \
        status = native.bindings().fn(op);                                                                     \
    }                                                                                                          \
    return ready(Value(status));

// OPENIM_ENTRY pastes the kind's name onto two prefixes, one for this enum value and one for the
// body. A new kind therefore needs both macros as well as an enumerator.
#define KESH_KIND_NAME_BASE DispatchEntry::Kind::Base
#define KESH_KIND_NAME_SEND DispatchEntry::Kind::Send
#define KESH_KIND_NAME_STRING DispatchEntry::Kind::String
#define KESH_KIND_NAME_STATUS DispatchEntry::Kind::Status

#define OPENIM_ENTRY(manager, method, fn, kind, ...)                                                           \
    Row{DispatchEntry{#manager, #method, #fn, KESH_KIND_NAME_##kind},                                          \
        [](OpenIMNative& native, [[maybe_unused]] const ValueMap& args,                                        \
           [[maybe_unused]] OpenIMNative::ProgressHandler& progress) -> QCoro::Task<Value> {                    \
            KESH_KIND_##kind(fn __VA_OPT__(, ) __VA_ARGS__)                                                     \
        }},

const Row kRows[] = {
#include "src/desktop/openim/openim_dispatch.def"
};

#undef OPENIM_ENTRY
#undef T
#undef J
#undef I
#undef R
#undef M

// Adding or removing a row in the .def file must be matched here, otherwise the build stops.
static_assert(std::size(kRows) == 111, "the dispatch table has 111 entries");

// The pointers stay valid because kRows has static storage. If two rows had the same key, the
// later one would replace the earlier in the hash.
const QHash<QString, const Row*>& rowsByKey()
{
    static const QHash<QString, const Row*> rows = [] {
        QHash<QString, const Row*> map;
        for (const Row& row : kRows)
            map.insert(QLatin1String(row.entry.manager) + u'.' + QLatin1String(row.entry.method), &row);
        return map;
    }();
    return rows;
}

// Raised before use, so the first identifier is "sync-1". It is separate from the counter of any
// OpenIMNative object.
qint64 gLoginStatusCounter = 0;

} // namespace

std::optional<QCoro::Task<Value>> dispatchGenerated(OpenIMNative& native, const QString& key,
                                                    const ValueMap& arguments, OpenIMNative::ProgressHandler progress)
{
    // A missing key gives a null pointer, and the empty optional then tells the caller that no
    // core call was made.
    const Row* row = rowsByKey().value(key);
    if (!row)
        return std::nullopt;
    return row->run(native, arguments, progress);
}

const std::vector<DispatchEntry>& dispatchEntries()
{
    static const std::vector<DispatchEntry> entries = [] {
        std::vector<DispatchEntry> list;
        for (const Row& row : kRows)
            list.push_back(row.entry);
        return list;
    }();
    return entries;
}

QString nextLoginStatusOperation() { return QStringLiteral("sync-") + QString::number(++gLoginStatusCounter); }

namespace conv {

QString textForm(const Value& value)
{
    // There is no default label, so the compiler can warn when a new value type is not handled.
    switch (value.type()) {
    case Value::Type::Null: return QStringLiteral("null");
    case Value::Type::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Type::Int: return QString::number(value.toInt());
    case Value::Type::Double: return doubleText(value.toDouble());
    case Value::Type::String: return value.toString();
    case Value::Type::Bytes:
    case Value::Type::List:
    case Value::Type::Map: return QString::fromUtf8(kesh::rt::toJson(value));
    }
    return {};
}

const char* text(const ValueMap& arguments, const QString& key, ArenaStrings& arena)
{
    const Value& value = arguments.value(key);
    // Without this check textForm would send the word "null" for an absent argument.
    if (value.isNull())
        return arena.str(QByteArrayView(""));
    if (value.isString())
        return arena.str(value.toString());
    return arena.str(textForm(value));
}

// A text value is encoded too: abc becomes "abc" with its quotes. An argument that already holds
// JSON would be encoded a second time, so such an argument belongs under T.
const char* json(const ValueMap& arguments, const QString& key, ArenaStrings& arena)
{
    const Value& value = arguments.value(key);
    if (value.isNull())
        return arena.str(QByteArrayView(""));
    try {
        return arena.str(QByteArrayView(kesh::rt::toJson(value)));
    } catch (const std::invalid_argument& e) {
        // The failure is thrown again under the same type, with the argument's key added so that
        // the message says which one was at fault.
        throw std::invalid_argument(QStringLiteral("Converting argument \"%1\" to JSON failed: %2")
                                        .arg(key, QString::fromUtf8(e.what()))
                                        .toStdString());
    }
}

qint64 integer(const ValueMap& arguments, const QString& key)
{
    const Value& value = arguments.value(key);
    switch (value.type()) {
    case Value::Type::Null: return 0;
    case Value::Type::Bool: return value.toBool() ? 1 : 0;
    case Value::Type::Int: return value.toInt();
    case Value::Type::Double: {
        // Truncation goes towards zero: 2.9 gives 2 and -2.9 gives -2. NaN and the infinities pass
        // through trunc unchanged and are caught by the next check.
        const double d = std::trunc(value.toDouble());
        if (!std::isfinite(d))
            wrongType(key, "a finite number", value);
        // Casting a double outside the 64-bit range is undefined, so such values are clamped. This
        // literal rounds to 2^63, the first double that no longer fits, which is why the
        // comparison includes equality.
        if (d >= 9223372036854775807.0)
            return std::numeric_limits<qint64>::max();
        if (d <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    default: wrongType(key, "an integer or a boolean", value);
    }
}

// Unlike integer, a boolean is refused here. Integers beyond 2^53 may be rounded to the nearest
// double.
double real(const ValueMap& arguments, const QString& key)
{
    const Value& value = arguments.value(key);
    switch (value.type()) {
    case Value::Type::Null: return 0.0;
    case Value::Type::Int: return static_cast<double>(value.toInt());
    case Value::Type::Double: return value.toDouble();
    default: wrongType(key, "a number", value);
    }
}

ValueMap withoutManager(const ValueMap& arguments)
{
    ValueMap map;
    // Only the top level is filtered; a "ManagerName" inside a nested map is kept.
    for (const auto& [key, value] : arguments)
        if (key != QLatin1String("ManagerName"))
            map.set(key, value);
    return map;
}

const char* whole(const ValueMap& arguments, ArenaStrings& arena)
{
    try {
        return arena.str(QByteArrayView(kesh::rt::toJson(Value(withoutManager(arguments)))));
    } catch (const std::invalid_argument& e) {
        // The map is encoded in one piece, so the message cannot name a single argument as json
        // does.
        throw std::invalid_argument(
            QStringLiteral("Converting the arguments to JSON failed: %1").arg(QString::fromUtf8(e.what())).toStdString());
    }
}

} // namespace conv

} // namespace kesh::desktop
