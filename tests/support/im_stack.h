#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

#include "src/im/im.h"
#include "src/session/session_store.h"
#include "tests/support/await.h"

namespace kesh::test {

// The IM service's dependencies in a full-stack test: the given session
// store, the core's files under supportDir, no dock badge.
inline im::Im::Deps imDepsFor(SessionStore* store, const QString& supportDir)
{
    im::Im::Deps deps;
    deps.openStore = [store]() -> QCoro::Task<SessionStore*> {
        return [](SessionStore* s) -> QCoro::Task<SessionStore*> { co_return s; }(store);
    };
    deps.supportDir = supportDir;
    deps.setBadge = [](qint64) {};
    return deps;
}

// Signs the service out and ends the core. The core is one per process, so
// a test that started it ends it for the next.
inline void stopIm(im::Im* im)
{
    if (!im)
        return;
    if (im->signedIn())
        await(im->pauseForTesting(false), 30000);
    try {
        await(im->sdk().unInitSDK(), 30000);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unInitSDK: " << e.what();
    }
}

} // namespace kesh::test
