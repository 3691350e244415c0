/*
 * Carries the end of background work back to an HTTP reply: the responder is kept until the
 * watcher fires, then receives the answer of finish.
 */
#include "server/core/deferred_answer.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTcpSocket>

#include <memory>

namespace devserver {

void answerWhenDone(QObject* context, QFuture<void> work, std::function<QHttpServerResponse()> finish,
                    QHttpServerResponder&& responder)
{
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket = held->socket();
    auto* watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, context, [watcher, held, socket, finish = std::move(finish)] {
        watcher->deleteLater();
        QHttpServerResponse response = finish();
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            response.write(std::move(*held));
    });
    // Set only after connecting, so that work already finished still triggers the handler.
    watcher->setFuture(work);
}

} // namespace devserver
