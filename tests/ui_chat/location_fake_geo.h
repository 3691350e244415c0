/*
 * Stands in for the platform's position source so that a test can steer the service switch, the
 * permission, the reading, a failure or a delay. The counters and the last limit record what the
 * code under test asked for. A held request ends when release() completes the one-shot it waits
 * on.
 */
#pragma once

#include <stdexcept>

#include "src/geo/geolocation.h"
#include "src/util/one_shot.h"

namespace kesh::test {

// A position service whose every answer the test sets. With hold set, the
// position request waits until release() gives the reading.
class FakeGeolocation : public kesh::geo::Geolocation {
public:
    bool enabled = true;
    kesh::geo::GeoPermission state = kesh::geo::GeoPermission::Granted;
    kesh::geo::GeoPermission answer = kesh::geo::GeoPermission::Granted;
    kesh::geo::GeoReading reading;
    bool throws = false;
    bool hold = false;
    int permissionRequests = 0;
    int positionRequests = 0;
    int lastLimitMs = 0;

    QCoro::Task<bool> serviceEnabled() override { co_return enabled; }
    QCoro::Task<kesh::geo::GeoPermission> permission() override { co_return state; }
    QCoro::Task<kesh::geo::GeoPermission> requestPermission() override
    {
        ++permissionRequests;
        state = answer;
        co_return answer;
    }
    QCoro::Task<kesh::geo::GeoReading> currentPosition(int limitMs) override
    {
        ++positionRequests;
        lastLimitMs = limitMs;
        // Checked before hold, so a throwing fake fails without waiting; the error is kept in the
        // task and comes out where that is awaited.
        if (throws)
            throw std::runtime_error("position service failed");
        if (!hold)
            co_return reading;
        // The coroutine waits on its own copy, so it reads no member of the fake after it is
        // resumed.
        kesh::OneShot<kesh::geo::GeoReading> pending = pending_;
        auto waiting = pending.wait();
        kesh::geo::GeoReading got = co_await std::move(waiting);
        co_return got;
    }
    void release(kesh::geo::GeoReading r) { pending_.complete(std::move(r)); }

private:
    kesh::OneShot<kesh::geo::GeoReading> pending_;
};

} // namespace kesh::test
