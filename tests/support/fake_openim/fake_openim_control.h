#pragma once

// The scriptable test double of the OpenIM SDK core library: a real shared
// library that exports the 119 functions of the contract and is
// loaded by path like the real one. Its control object scripts how it answers
// and records every call. Answers come from the double's own threads (or, when
// asked, before the C function returns, or on the calling thread).
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#define KESH_OPENIM_NO_DECLARATIONS
#include "src/desktop/openim/openim_core_api.h"

namespace fake_openim {

// One argument of a recorded call.
struct Arg {
    enum class Kind { Null, Text, Int, Real, Pointer };
    Kind kind = Kind::Null;
    std::string text;
    long long integer = 0;
    double real = 0;
    const void* pointer = nullptr;

    bool isNull() const { return kind == Kind::Null; }
};

struct Call {
    std::string function;
    std::vector<Arg> args; // every C argument, callbacks and the operation identifier included
    std::thread::id thread;
};

enum class Answer {
    Async,  // from a core thread, racing the function's return (the default)
    Early,  // from a core thread, finished before the function returns
    Inline, // on the calling thread, before the function returns
    Hold,   // kept until release()
    Never,  // not at all
};

// How an asynchronous call (base, upload and send kinds) is answered.
struct Reply {
    Answer answer = Answer::Async;
    int errCode = 0;
    std::string errMsg;
    std::optional<std::string> data; // nothing: an echo of the call as JSON
    bool nullTexts = false;          // pass NULL for the error message and the data
    std::vector<int> progress;       // send kind: progress reports (error 0, empty data) first
    int repeat = 1;                  // how many times the outcome is reported
};

// What a function of the string kind returns.
struct TextResult {
    enum class Kind { Echo, Null, Empty, Text };
    Kind kind = Kind::Echo;
    std::string text; // Kind::Text: returned as is (bytes), allocated with malloc
    // The double frees the returned text itself at reset: for results the
    // application must not free (a double free shows under the sanitizers).
    bool keep = false;
};

class Control {
public:
    virtual ~Control() = default;

    // Waits for the core threads, then forgets the script, the calls, the
    // held answers and the registered listeners.
    virtual void reset() = 0;

    virtual void setReply(const std::string& function, const Reply& reply) = 0;
    virtual void setDefaultReply(const Reply& reply) = 0;
    virtual void setText(const std::string& function, const TextResult& result) = 0;
    virtual void setLoginStatus(long long status) = 0;
    virtual void setInitResult(unsigned char result) = 0;

    virtual std::vector<Call> calls() = 0;
    virtual std::vector<Call> calls(const std::string& function) = 0;
    virtual void clearCalls() = 0;

    // The listener callback last handed to a function ("init_sdk", "upload_file",
    // "set_user_listener", ...), or null.
    virtual OpenIMListenerCallback listener(const std::string& function) = 0;
    // Calls that listener with (code, data) from the core's event thread (events
    // are reported in the order they are fired), or on this thread.
    virtual void fireEvent(const std::string& function, int code, std::optional<std::string> data,
                           bool fromCoreThread = true) = 0;
    // Calls it from a core thread with the steady clock's nanoseconds (decimal) as data.
    virtual void fireTimedEvent(const std::string& function, int code) = 0;

    // Answers the held calls on the core threads; gives how many there were.
    virtual std::size_t release() = 0;
    virtual std::size_t heldCount() = 0;
    // Waits until the core threads have nothing left to do.
    virtual void waitIdle() = 0;
    // How many answers the core threads have made (callbacks called).
    virtual std::size_t answered() = 0;
};

} // namespace fake_openim

extern "C" fake_openim::Control* fake_openim_control();
