// The test double of the OpenIM SDK core library (see fake_openim_control.h).
#include "tests/support/fake_openim/fake_openim_control.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

// Exports the C functions listed in openim_functions.def and forwards them to the single Core
// object, where the function's kind picks the method. A call is recorded, its scripted reply is
// copied, and the callback is packed into a task that answer() runs, queues, holds or drops. Tests
// reach the same object through fake_openim_control() to script replies, read the calls and fire
// listener events. Answers and events have separate Workers pools, so an event is not stuck behind
// a slow answer. One mutex guards the script and the records; callbacks run without it, so they
// may call back into the library.
#define FAKE_EXPORT __attribute__((visibility("default")))

namespace fake_openim {
namespace {

void appendJsonString(std::string& out, const std::string& s)
{
    out += '"';
    for (const unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// A null pointer stays Kind::Null, so a test can tell it from an empty string. The text is copied
// because the record outlives the call.
Arg toArg(const char* s)
{
    Arg a;
    if (s) {
        a.kind = Arg::Kind::Text;
        a.text = s;
    }
    return a;
}
Arg toArg(int v)
{
    Arg a;
    a.kind = Arg::Kind::Int;
    a.integer = v;
    return a;
}
// Without this overload a long long argument would be ambiguous between int and double.
Arg toArg(long long v)
{
    Arg a;
    a.kind = Arg::Kind::Int;
    a.integer = v;
    return a;
}
Arg toArg(double v)
{
    Arg a;
    a.kind = Arg::Kind::Real;
    a.real = v;
    return a;
}
// The constraint admits function pointers alone. Without it a plain char* would match this
// template better than the const char* overload and be recorded as a pointer instead of text.
template <typename F>
    requires std::is_function_v<std::remove_pointer_t<F>>
Arg toArg(F f)
{
    Arg a;
    a.kind = f ? Arg::Kind::Pointer : Arg::Kind::Null;
    a.pointer = reinterpret_cast<const void*>(f);
    return a;
}

// The echo of a call: {"function": ..., "args": [...]} with the arguments after
// the callback and the operation identifier.
std::string echo(const Call& call, std::size_t skip)
{
    // BASE and SEND skip 2 arguments, STRING skips 1 because it has no callback. A call f(cb, op,
    // "u1", 5) with skip 2 gives {"function":"f","args":["u1",5]}; with nothing after the skipped
    // ones the list is empty.
    std::string out = "{\"function\":";
    appendJsonString(out, call.function);
    out += ",\"args\":[";
    for (std::size_t i = skip; i < call.args.size(); ++i) {
        if (i > skip)
            out += ',';
        const Arg& a = call.args[i];
        switch (a.kind) {
        case Arg::Kind::Null: out += "null"; break;
        case Arg::Kind::Text: appendJsonString(out, a.text); break;
        case Arg::Kind::Int: out += std::to_string(a.integer); break;
        case Arg::Kind::Real: {
            char buffer[64];
            // 17 significant digits are enough to read the same double back: 0.1 is written as
            // 0.10000000000000001.
            std::snprintf(buffer, sizeof buffer, "%.17g", a.real);
            out += buffer;
            break;
        }
        case Arg::Kind::Pointer: out += "\"<callback>\""; break;
        }
    }
    out += "]}";
    return out;
}

// A flag one thread sets and another waits for.
class Flag {
public:
    void set()
    {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        // The predicate covers a set() that came before the wait as well as spurious wake-ups.
        cv_.wait(lock, [this] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// A few threads of the core that run the answers.
class Workers {
public:
    explicit Workers(int count)
    {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] { run(); });
    }
    // Tasks already queued still run: a thread leaves run() only once the queue is empty, and
    // join() waits for that.
    ~Workers()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            t.join();
    }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    // Runs the task on a core thread and waits for it.
    void runAndWait(std::function<void()> task)
    {
        // Shared with the task, since the waiter may return while the worker is still inside
        // set(); a Flag on this stack could be gone by then.
        auto done = std::make_shared<Flag>();
        post([task = std::move(task), done] {
            task();
            done->set();
        });
        done->wait();
    }

    // An empty queue is not enough, because a task that was taken out may still be running; busy_
    // counts those. A task must not call this on its own pool: it counts as busy itself and would
    // wait forever.
    void waitIdle()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                task = std::move(queue_.front());
                queue_.pop_front();
                // Raised under the same lock that removed the task, so waitIdle() cannot see an
                // empty queue and a zero count in between.
                ++busy_;
            }
            // Runs unlocked, so the task may post more work to this pool.
            task();
            {
                std::lock_guard lock(mutex_);
                --busy_;
                if (queue_.empty() && busy_ == 0)
                    idle_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    int busy_ = 0;
    bool stopping_ = false;
    // Declared last: the threads start in the constructor and use the members above at once.
    std::vector<std::thread> threads_;
};

// Serves two sides: tests call the Control overrides, and the exported functions call the
// upper-case methods, whose names are the kinds used in the .def file.
class Core final : public Control {
public:
    static Core& instance()
    {
        static Core* core = new Core(); // lives until the process ends
        return *core;
    }

    // --- Control ---

    void reset() override
    {
        // Must come before the lock. A callback still running may call an exported function, which
        // needs mutex_, and would never finish if reset() held it while waiting. Held answers are
        // dropped uncalled, and answered_ keeps its count, so compare it with an earlier reading.
        waitIdle();
        std::lock_guard lock(mutex_);
        replies_.clear();
        defaultReply_ = Reply();
        texts_.clear();
        loginStatus_ = 3;
        initResult_ = 1;
        calls_.clear();
        held_.clear();
        listeners_.clear();
        for (char* s : keptStrings_)
            std::free(s);
        keptStrings_.clear();
    }
    void setReply(const std::string& function, const Reply& reply) override
    {
        std::lock_guard lock(mutex_);
        replies_[function] = reply;
    }
    void setDefaultReply(const Reply& reply) override
    {
        std::lock_guard lock(mutex_);
        defaultReply_ = reply;
    }
    void setText(const std::string& function, const TextResult& result) override
    {
        std::lock_guard lock(mutex_);
        texts_[function] = result;
    }
    void setLoginStatus(long long status) override { loginStatus_ = status; }
    void setInitResult(unsigned char result) override { initResult_ = result; }
    std::vector<Call> calls() override
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<Call> calls(const std::string& function) override
    {
        std::lock_guard lock(mutex_);
        std::vector<Call> matching;
        for (const Call& c : calls_)
            if (c.function == function)
                matching.push_back(c);
        return matching;
    }
    void clearCalls() override
    {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    OpenIMListenerCallback listener(const std::string& function) override
    {
        std::lock_guard lock(mutex_);
        const auto it = listeners_.find(function);
        return it == listeners_.end() ? nullptr : it->second;
    }
    // The listener is looked up when the event is fired, not when it is delivered, so replacing it
    // later does not affect queued events. Without a listener nothing happens; without data the
    // callback gets a null pointer.
    void fireEvent(const std::string& function, int code, std::optional<std::string> data,
                   bool fromCoreThread) override
    {
        const OpenIMListenerCallback cb = listener(function);
        if (!cb)
            return;
        auto task = [this, cb, code, data = std::move(data)] {
            cb(code, data ? data->c_str() : nullptr);
            ++answered_;
        };
        if (fromCoreThread)
            events_.post(std::move(task));
        else
            task();
    }
    void fireTimedEvent(const std::string& function, int code) override
    {
        const OpenIMListenerCallback cb = listener(function);
        if (!cb)
            return;
        // The clock is read inside the task, right before the callback, so time spent in the queue
        // is not part of what the receiver measures.
        events_.post([this, cb, code] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            const std::string data = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
            cb(code, data.c_str());
            ++answered_;
        });
    }
    std::size_t release() override
    {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(mutex_);
            // Swapped out under the lock, so an answer is released once even if two threads call
            // this. Moving the tasks out below leaves the vector's size as it was, which is the
            // count returned.
            held.swap(held_);
        }
        for (auto& task : held)
            workers_.post(std::move(task));
        return held.size();
    }
    std::size_t heldCount() override
    {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    void waitIdle() override
    {
        // Events first: their callbacks may make calls whose answers land on workers_, and the
        // second wait then covers them.
        events_.waitIdle();
        workers_.waitIdle();
    }
    std::size_t answered() override { return answered_; }

    // --- the function kinds ---

    template <typename... A> void BASE(const char* function, OpenIMBaseCallback cb, const char* op, A... rest)
    {
        // The reply and the echo are fixed here, at call time, so a later setReply() does not
        // change an answer that is held or queued.
        const Call call = record(function, cb, op, rest...);
        const Reply reply = replyFor(function);
        const std::string data = reply.data ? *reply.data : echo(call, 2);
        // op is copied because the caller's string may be gone when the task runs; a null op
        // reaches the callback as an empty string.
        answer(reply, [this, cb, op = std::string(op ? op : ""), reply, data] {
            for (int i = 0; i < reply.repeat; ++i) {
                cb(op.c_str(), reply.errCode, reply.nullTexts ? nullptr : reply.errMsg.c_str(),
                   reply.nullTexts ? nullptr : data.c_str());
                ++answered_;
            }
        });
    }

    // The progress callback is only stored, before any answer can run; a test reports progress by
    // firing an event under this function's name.
    void UPLOAD(const char* function, OpenIMBaseCallback cb, const char* op, const char* req,
                OpenIMListenerCallback progress)
    {
        {
            std::lock_guard lock(mutex_);
            listeners_[function] = progress;
        }
        BASE(function, cb, op, req, progress);
    }

    template <typename... A> void SEND(const char* function, OpenIMSendCallback cb, const char* op, A... rest)
    {
        const Call call = record(function, cb, op, rest...);
        const Reply reply = replyFor(function);
        const std::string data = reply.data ? *reply.data : echo(call, 2);
        answer(reply, [this, cb, op = std::string(op ? op : ""), reply, data] {
            // With progress {10, 60} and repeat 1 the callback runs three times, with 10, 60 and
            // then 100, and answered_ grows by 3. The last report carries 100 even when errCode is
            // an error.
            for (const int p : reply.progress) {
                cb(op.c_str(), 0, "", "", p);
                ++answered_;
            }
            for (int i = 0; i < reply.repeat; ++i) {
                cb(op.c_str(), reply.errCode, reply.nullTexts ? nullptr : reply.errMsg.c_str(),
                   reply.nullTexts ? nullptr : data.c_str(), 100);
                ++answered_;
            }
        });
    }

    template <typename... A> char* STRING(const char* function, const char* op, A... rest)
    {
        const Call call = record(function, op, rest...);
        // Starts as Kind::Echo, so a function without a scripted text returns its echo.
        TextResult result;
        {
            std::lock_guard lock(mutex_);
            const auto it = texts_.find(function);
            if (it != texts_.end())
                result = it->second;
        }
        switch (result.kind) {
        case TextResult::Kind::Null: return nullptr;
        case TextResult::Kind::Empty: {
            // Left to the core: the application frees only non-empty results.
            char* s = static_cast<char*>(std::malloc(1));
            s[0] = '\0';
            std::lock_guard lock(mutex_);
            keptStrings_.push_back(s);
            return s;
        }
        case TextResult::Kind::Text: {
            // The caller owns this string and frees it, unless keep is set; then reset() frees it
            // and the pointer is valid only until that point.
            char* s = copy(result.text);
            if (result.keep) {
                std::lock_guard lock(mutex_);
                keptStrings_.push_back(s);
            }
            return s;
        }
        case TextResult::Kind::Echo: break;
        }
        return copy(echo(call, 1));
    }

    long long STATUS(const char* function, const char* op)
    {
        record(function, op);
        return loginStatus_;
    }

    // Stores the listener whatever result is scripted, and gives the result directly instead of
    // through a callback.
    unsigned char INIT(const char* function, OpenIMListenerCallback listener, const char* op, const char* config)
    {
        record(function, listener, op, config);
        std::lock_guard lock(mutex_);
        listeners_[function] = listener;
        return initResult_;
    }

    // Leaves listeners and script in place; only reset() drops them.
    void UNINIT(const char* function, const char* op) { record(function, op); }

    void LISTENER(const char* function, OpenIMListenerCallback listener)
    {
        record(function, listener);
        std::lock_guard lock(mutex_);
        listeners_[function] = listener;
    }

private:
    Core() = default;

    // Uses malloc because the receiver releases the result with free(). The extra byte carries the
    // terminator.
    static char* copy(const std::string& text)
    {
        char* s = static_cast<char*>(std::malloc(text.size() + 1));
        std::memcpy(s, text.c_str(), text.size() + 1);
        return s;
    }

    // Turns the C arguments into Args through the toArg overloads and notes the calling thread.
    // The returned copy lets the caller build an echo without the lock.
    template <typename... A> Call record(const char* function, A... args)
    {
        Call call{function, {toArg(args)...}, std::this_thread::get_id()};
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        return call;
    }

    Reply replyFor(const std::string& function)
    {
        std::lock_guard lock(mutex_);
        const auto it = replies_.find(function);
        return it == replies_.end() ? defaultReply_ : it->second;
    }

    void answer(const Reply& reply, std::function<void()> task)
    {
        // Early blocks the calling thread until a worker has run the callback, while Inline runs
        // it on the calling thread itself. Hold keeps the task until release(), or until reset()
        // discards it.
        switch (reply.answer) {
        case Answer::Async: workers_.post(std::move(task)); break;
        case Answer::Early: workers_.runAndWait(std::move(task)); break;
        case Answer::Inline: task(); break;
        case Answer::Hold: {
            std::lock_guard lock(mutex_);
            held_.push_back(std::move(task));
            break;
        }
        case Answer::Never: break;
        }
    }

    // Guards the containers and defaultReply_ below. The atomics are read and changed without it,
    // and the pools have locks of their own.
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    Reply defaultReply_;
    std::map<std::string, TextResult> texts_;
    std::atomic<long long> loginStatus_{3};
    std::atomic<unsigned char> initResult_{1};
    std::vector<Call> calls_;
    std::vector<std::function<void()>> held_;
    std::map<std::string, OpenIMListenerCallback> listeners_;
    std::vector<char*> keptStrings_;
    std::atomic<std::size_t> answered_{0};
    // With two threads, answers to different calls may overlap or finish out of order; the single
    // thread of events_ is what keeps events in order.
    Workers workers_{2}; // answers of calls
    Workers events_{1};  // listener events, reported in order
};

} // namespace
} // namespace fake_openim

// extern "C" keeps the name unmangled, so dlsym can find it. The first use of this or of another
// exported function creates the Core.
extern "C" FAKE_EXPORT fake_openim::Control* fake_openim_control() { return &fake_openim::Core::instance(); }

// The 119 functions of the contract.
#define FAKE_UNPACK(...) __VA_ARGS__
// An entry (char*, f, STRING, (const char* op), (op)) becomes char* f(const char* op) { return
// ...instance().STRING("f", op); }. FAKE_UNPACK strips the parentheses so that the arguments
// follow the name.
#define OPENIM_FN(result, name, kind, params, args)                                                            \
    extern "C" FAKE_EXPORT result name params { return fake_openim::Core::instance().kind(#name, FAKE_UNPACK args); }
#include "src/desktop/openim/openim_functions.def"
#undef OPENIM_FN
