#pragma once

// Timers whose shots a test fires by hand.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "src/im/im_timer.h"

namespace kesh::test {

class FakeTimers {
public:
    struct Shot {
        int ms = 0;
        std::function<void()> fn;
        bool active = false;
    };

    im::TimerFactory factory()
    {
        return [this] {
            auto shot = std::make_shared<Shot>();
            shots_.push_back(shot);
            return std::unique_ptr<im::Timer>(new Handle(shot));
        };
    }

    // The delays of the armed shots, in the order the timers were made.
    std::vector<int> armed() const
    {
        std::vector<int> out;
        for (const auto& w : shots_)
            if (auto s = w.lock(); s && s->active)
                out.push_back(s->ms);
        return out;
    }
    int armedCount(int ms) const
    {
        const auto a = armed();
        return int(std::count(a.begin(), a.end(), ms));
    }

    // Fires every shot armed for ms; gives how many fired.
    int fire(int ms)
    {
        std::vector<std::shared_ptr<Shot>> due;
        for (const auto& w : shots_)
            if (auto s = w.lock(); s && s->active && s->ms == ms)
                due.push_back(s);
        for (const auto& s : due) {
            s->active = false;
            auto fn = s->fn;
            fn();
        }
        return int(due.size());
    }

    // Fires every armed shot, and those they arm, until none is left (at most
    // rounds times): waits a test left pending end before it does.
    void drain(int rounds = 100)
    {
        for (int i = 0; i < rounds; ++i) {
            std::vector<std::shared_ptr<Shot>> due;
            for (const auto& w : shots_)
                if (auto s = w.lock(); s && s->active)
                    due.push_back(s);
            if (due.empty())
                return;
            for (const auto& s : due) {
                s->active = false;
                auto fn = s->fn;
                fn();
            }
        }
    }

private:
    class Handle : public im::Timer {
    public:
        explicit Handle(std::shared_ptr<Shot> shot) : shot_(std::move(shot)) {}
        ~Handle() override { shot_->active = false; }
        void start(int ms, std::function<void()> fn) override
        {
            shot_->ms = ms;
            shot_->fn = std::move(fn);
            shot_->active = true;
        }
        void stop() override { shot_->active = false; }
        bool isActive() const override { return shot_->active; }

    private:
        std::shared_ptr<Shot> shot_;
    };

    std::vector<std::weak_ptr<Shot>> shots_;
};

} // namespace kesh::test
