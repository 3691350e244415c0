// kesh-im-peer: one IM user in a process of its own. It loads the core library
// by path (the first argument) and calls its C functions as JSON lines on
// stdin ask; answers, send progress and listener events leave as JSON lines on
// stdout. End of input un-initialises the core and ends the program.
//
//   in   {"id":7,"fn":"create_text_message","args":["hi"]}
//   out  {"id":7,"code":0,"msg":"","data":"{...}"}   the one answer of a call
//        {"id":7,"progress":40}                     send progress before it
//        {"event":32,"data":"{...}"}                listener events
//
// "args" are the parameters after the callback and the operation id, which the
// peer supplies: a text parameter takes a string as it is and an object or a
// list as its compact JSON (null for NULL); number parameters take numbers.
// A line that cannot be called is answered with code -1.

#define KESH_OPENIM_NO_DECLARATIONS
#include "src/desktop/openim/openim_core_api.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QThread>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>

namespace {

constexpr qsizetype kMaxLine = 8 * 1024 * 1024;

std::mutex outputMutex;

// One JSON line to stdout; callers are the event loop and the core's threads.
void writeLine(const QJsonObject& object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    const std::lock_guard<std::mutex> lock(outputMutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Operation ids are the request ids in decimal.
QJsonValue requestId(const char* op) { return op ? QJsonValue(QByteArray(op).toLongLong()) : QJsonValue(); }

void answer(const QJsonValue& id, int code, const QString& msg, const QString& data)
{
    writeLine(QJsonObject{{"id", id}, {"code", code}, {"msg", msg}, {"data", data}});
}

void onBase(const char* op, int code, const char* msg, const char* data)
{
    answer(requestId(op), code, text(msg), text(data));
}

void onSend(const char* op, int code, const char* msg, const char* data, int progress)
{
    if (code == 0 && (!data || !*data))
        writeLine(QJsonObject{{"id", requestId(op)}, {"progress", progress}});
    else
        answer(requestId(op), code, text(msg), text(data));
}

void onEvent(int code, const char* data) { writeLine(QJsonObject{{"event", code}, {"data", text(data)}}); }

// The arguments of one call, taken in parameter order.
struct Args {
    QJsonArray list;
    QByteArray op;
    bool opTaken = false;
    qsizetype next = 0;
    std::deque<QByteArray> texts; // keeps text arguments alive until the call returns
    QString error;

    QJsonValue take()
    {
        if (next >= list.size()) {
            error = QStringLiteral("too few arguments");
            return {};
        }
        return list.at(next++);
    }
};

template <typename T> T argument(Args& a);

template <> OpenIMBaseCallback argument(Args&) { return &onBase; }
template <> OpenIMSendCallback argument(Args&) { return &onSend; }
template <> OpenIMListenerCallback argument(Args&) { return &onEvent; }

template <> const char* argument(Args& a)
{
    if (!a.opTaken) { // the first text parameter of every function is the operation id
        a.opTaken = true;
        return a.op.constData();
    }
    const QJsonValue v = a.take();
    if (v.isNull() || v.isUndefined())
        return nullptr;
    if (v.isString())
        a.texts.push_back(v.toString().toUtf8());
    else if (v.isObject())
        a.texts.push_back(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    else if (v.isArray())
        a.texts.push_back(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    else {
        a.error = QStringLiteral("argument %1 is not text").arg(a.next);
        return nullptr;
    }
    return a.texts.back().constData();
}

template <typename N> N number(Args& a)
{
    const QJsonValue v = a.take();
    if (v.isBool())
        return N(v.toBool());
    if (!v.isDouble()) {
        if (a.error.isEmpty())
            a.error = QStringLiteral("argument %1 is not a number").arg(a.next);
        return N();
    }
    if constexpr (std::is_floating_point_v<N>)
        return N(v.toDouble());
    else
        return N(v.toInteger());
}
template <> int argument(Args& a) { return number<int>(a); }
template <> long long argument(Args& a) { return number<long long>(a); }
template <> double argument(Args& a) { return number<double>(a); }

enum class Kind { INIT, UNINIT, BASE, UPLOAD, SEND, STRING, STATUS, LISTENER };

using Invoker = std::function<void(qint64 id, const QJsonArray& args)>;

template <Kind K, typename R, typename... P> Invoker invoker(R (*fn)(P...))
{
    return [fn](qint64 id, const QJsonArray& list) {
        Args a;
        a.list = list;
        a.op = QByteArray::number(id);
        // Braced initialisation evaluates the arguments in order.
        std::tuple<P...> args{argument<P>(a)...};
        if (a.error.isEmpty() && a.next != list.size())
            a.error = QStringLiteral("too many arguments");
        if (!a.error.isEmpty()) {
            answer(id, -1, a.error, {});
            return;
        }
        if constexpr (K == Kind::STRING) {
            char* result = std::apply(fn, args);
            const QString data = text(result);
            std::free(result);
            answer(id, 0, {}, data);
        } else if constexpr (K == Kind::STATUS || K == Kind::INIT) {
            answer(id, 0, {}, QString::number(qint64(std::apply(fn, args))));
        } else {
            std::apply(fn, args);
            if constexpr (K == Kind::UNINIT || K == Kind::LISTENER)
                answer(id, 0, {}, {});
        }
    };
}

std::unordered_map<std::string, Invoker> functions(void* library)
{
    std::unordered_map<std::string, Invoker> out;
#define OPENIM_FN(result, name, kind, params, args)                                                             \
    if (void* address = dlsym(library, #name))                                                                 \
        out.emplace(#name, invoker<Kind::kind>(reinterpret_cast<result(*) params>(address)));
#include "src/desktop/openim/openim_functions.def"
#undef OPENIM_FN
    return out;
}

void handle(const std::unordered_map<std::string, Invoker>& table, const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    const QJsonObject request = doc.object();
    const QJsonValue id = request.value("id");
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !id.isDouble()) {
        answer(id.isDouble() ? id : QJsonValue(), -1, QStringLiteral("not a call"), {});
        return;
    }
    const auto fn = table.find(request.value("fn").toString().toStdString());
    if (fn == table.end()) {
        answer(id, -1, QStringLiteral("no such function"), {});
        return;
    }
    fn->second(id.toInteger(), request.value("args").toArray());
}

// Reads stdin line by line on its own thread and hands each line to the event
// loop; an over-long line is dropped and answered as an error.
void readInput(QCoreApplication* app, const std::unordered_map<std::string, Invoker>* table)
{
    QByteArray line;
    bool overlong = false;
    char chunk[65536];
    while (std::fgets(chunk, sizeof chunk, stdin)) {
        const qsizetype n = qsizetype(std::strlen(chunk));
        const bool complete = n > 0 && chunk[n - 1] == '\n';
        if (!overlong) {
            line.append(chunk, complete ? n - 1 : n);
            overlong = line.size() > kMaxLine;
        }
        if (!complete)
            continue;
        if (overlong)
            answer(QJsonValue(), -1, QStringLiteral("line too long"), {});
        else if (!line.trimmed().isEmpty())
            QMetaObject::invokeMethod(app, [table, line] { handle(*table, line); }, Qt::QueuedConnection);
        line.clear();
        overlong = false;
    }
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

// The core's thread is done when un_init_sdk returns, but the native thread
// still runs its thread-local clean-up (TLS library state) for a moment after.
// Ending the process before that reports the state as leaked; wait for it.
void waitForOtherThreads()
{
    const QDeadlineTimer deadline(5000);
    while (QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 1
           && !deadline.hasExpired())
        QThread::msleep(1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kesh-im-peer <path of libopenimsdk>\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "kesh-im-peer: %s\n", dlerror());
        return 1;
    }
    const std::unordered_map<std::string, Invoker> table = functions(library);
    std::thread reader(readInput, &app, &table);
    writeLine(QJsonObject{{"ready", int(table.size())}});
    const int rc = app.exec();
    reader.join();
    if (auto uninit = reinterpret_cast<void (*)(const char*)>(dlsym(library, "un_init_sdk")))
        uninit("exit");
    waitForOtherThreads();
    return rc;
}
