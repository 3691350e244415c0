#pragma once

#include <QFuture>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QObject>

#include <functional>

namespace devserver {

// Answers a request once work running off the event loop is done: finish
// runs on the loop and its answer is written unless the connection went
// meanwhile (finish runs all the same: it may count a failure). Nothing runs
// once context is gone.
void answerWhenDone(QObject* context, QFuture<void> work, std::function<QHttpServerResponse()> finish,
                    QHttpServerResponder&& responder);

} // namespace devserver
