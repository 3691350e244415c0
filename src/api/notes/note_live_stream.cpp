/*
 * Runs one streamed GET and turns its body into text signals. The first status decides the path:
 * 200 lets onReadyRead decode bytes as they come, and another status goes to fail(). The stream
 * closes through ended() or failed(), and done_ is set before either is emitted so that later
 * reply signals do nothing. Bytes of an unfinished character wait in pending_ for the next read.
 */
#include "src/api/notes/note_live_stream.h"

#include "src/api/api_text.h"
#include "src/api/biz_exception.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace kesh::api {

namespace {
// Length of a trailing, still incomplete UTF-8 sequence in bytes (0 when none).
qsizetype incompleteTail(const QByteArray& bytes)
{
    // Looks back at most three bytes for a lead byte and compares the length it announces with the
    // bytes present. For E2 82, back reaches 2 and need is 3, so 2 bytes are held; once AC
    // follows, back is 3 and the result is 0.
    const qsizetype n = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80)
            continue; // continuation byte: look further back
        const int need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}
} // namespace

NoteLiveStream::NoteLiveStream(QUrl url, QByteArray bearerToken, QObject* parent)
    : QObject(parent), url_(std::move(url)), token_(std::move(bearerToken))
{
}

NoteLiveStream::~NoteLiveStream()
{
    if (reply_) {
        // Disconnecting comes first because abort() emits finished, which would otherwise call
        // onFinished on an object being destroyed.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

void NoteLiveStream::listen()
{
    // Blocks a second request while one is running, and a restart after the stream has ended.
    if (reply_ || done_)
        return;
    HttpRequest request;
    request.url = url_;
    request.headers = {{"Authorization", "Bearer " + token_}, {"Accept", "text/event-stream"}};
    request.receiveTimeoutMs = receiveTimeoutMs_;
    QNetworkRequest prepared = sharedHttpClient().prepare(request);
    prepared.setTransferTimeout(0); // the watchdog below owns the time-outs
    reply_ = sharedHttpClient().nam().get(prepared);
    watchdog_ = new ReplyWatchdog(reply_, HttpClient::kConnectTimeoutMs, receiveTimeoutMs_);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &NoteLiveStream::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &NoteLiveStream::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &NoteLiveStream::onFinished);
}

void NoteLiveStream::onMetaData()
{
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only the first valid status counts, since status_ stays 0 until then.
    if (!status.isValid() || status_ != 0)
        return;
    status_ = status.toInt();
    if (status_ != 200) {
        const QString message =
            apiText(QStringLiteral("api.bizApi.requestFailed"), {{QStringLiteral("status"), QString::number(status_)}});
        fail(std::make_exception_ptr(BizException(status_, message)));
    }
}

void NoteLiveStream::onReadyRead()
{
    // Data can be handled before a status was noted, so it is fetched here; a failing status sets
    // done_ and stops the read below.
    if (status_ == 0)
        onMetaData();
    if (done_ || status_ != 200)
        return;
    pending_ += reply_->readAll();
    const qsizetype keep = incompleteTail(pending_);
    const QString chunk = QString::fromUtf8(pending_.constData(), pending_.size() - keep);
    pending_ = pending_.right(keep);
    if (!chunk.isEmpty())
        emit text(chunk);
}

void NoteLiveStream::onFinished()
{
    if (done_)
        return;
    // Takes the bytes left in the reply before judging how it ended, so text that arrived ahead of
    // an error is still emitted.
    onReadyRead();
    if (done_)
        return;
    try {
        HttpClient::throwIfTransportFailure(reply_, watchdog_);
        if (reply_->error() != QNetworkReply::NoError && status_ == 200)
            throw HttpTransportError(HttpTransportError::Kind::Network, reply_->errorString());
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    // A character cut off by the end of the body becomes a replacement character.
    done_ = true;
    if (!pending_.isEmpty())
        emit text(QString::fromUtf8(pending_));
    reply_->deleteLater();
    emit ended();
}

void NoteLiveStream::fail(std::exception_ptr error)
{
    if (done_)
        return;
    done_ = true;
    error_ = std::move(error);
    if (reply_) {
        // Not from inside the reply's own signal: abort once control is back in the loop.
        reply_->disconnect(this);
        // The abort is queued ahead of the deferred delete, so it runs while the reply still
        // exists.
        QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
        reply_->deleteLater();
    }
    emit failed();
}

} // namespace kesh::api

#include "moc_note_live_stream.cpp"
