#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>

#include "src/calls/call_api.h"

namespace kesh::calls {

// Requests that leave one at a time, in the order they were queued; a failed
// one is dropped and the next goes on.
struct SendChain {
    struct Request {
        std::shared_ptr<CallApi> api;
        QString callID;
        QString op;
        QJsonObject body;
    };
    std::deque<Request> queue;
    bool running = false;

    static void push(const std::shared_ptr<SendChain>& chain, Request request);
};

} // namespace kesh::calls
