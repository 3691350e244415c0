#pragma once

#include <QCoreApplication>
#include <QEvent>

namespace kesh::test {

// Runs queued work and deferred deletions so a page is built before it is drawn.
inline void settleGallery(int rounds = 20)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace kesh::test
