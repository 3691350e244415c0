#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kesh::test {

// Calls of an asynchronous operation that the test answers one by one, in any
// order, after the caller has started them.
template <typename T>
class FakeCalls {
public:
    FakeCalls() = default;
    FakeCalls(const FakeCalls&) = delete;
    FakeCalls& operator=(const FakeCalls&) = delete;
    // Calls still open when the test ends fail, so no caller waits forever.
    ~FakeCalls() { failOpen(); }

    void failOpen()
    {
        for (size_t i = 0; i < calls_.size(); ++i) {
            if (!calls_[i]->done)
                fail(i);
        }
    }

    struct Call {
        T value{};
        std::exception_ptr failure;
        bool done = false;
        std::coroutine_handle<> waiter;
    };

    std::function<QCoro::Task<T>()> op()
    {
        return [this] {
            auto c = std::make_shared<Call>();
            calls_.push_back(c);
            return run(c);
        };
    }

    size_t count() const { return calls_.size(); }

    void answer(size_t i, T value)
    {
        calls_.at(i)->value = std::move(value);
        finish(i);
    }
    void fail(size_t i)
    {
        calls_.at(i)->failure = std::make_exception_ptr(std::runtime_error("offline"));
        finish(i);
    }

private:
    // Holds a plain pointer: temporaries with destructors inside co_await
    // expressions are unsafe with this compiler.
    struct Wait {
        Call* call;
        bool await_ready() const { return call->done; }
        void await_suspend(std::coroutine_handle<> h) { call->waiter = h; }
        void await_resume() const {}
    };

    static QCoro::Task<T> run(std::shared_ptr<Call> c)
    {
        co_await Wait{c.get()};
        if (c->failure)
            std::rethrow_exception(c->failure);
        co_return c->value;
    }

    void finish(size_t i)
    {
        auto c = calls_.at(i);
        c->done = true;
        if (auto h = std::exchange(c->waiter, {}))
            h.resume();
    }

    std::vector<std::shared_ptr<Call>> calls_;
};

} // namespace kesh::test
