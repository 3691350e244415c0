/*
 * Streams the body of one GET into a file and checks it on the way. After the request is sent, a
 * loop sleeps on a Wake tied to the reply and the cancel token, judges the headers once, then
 * moves data to the file until the reply is finished and empty. Transport failure, length and
 * flush are checked after that, in this order. A failure from the loop onwards removes the file,
 * and transport errors are turned into DownloadError on their way out.
 */
#include "src/media/http_download.h"

#include "src/media/owned_reply.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStorageInfo>


namespace kesh::media {

namespace {

constexpr qint64 kChunk = 256 * 1024;

// Stops a download before its first body byte is written: 5000 announced bytes against a limit of
// 4000 fail here. A negative length means unknown and passes, leaving the limit to the loop.
void checkAnnouncedLength(qint64 length, qint64 maxBytes, const QString& path)
{
    if (length < 0)
        return;
    if (maxBytes >= 0 && length > maxBytes)
        throw DownloadError(DownloadError::Kind::TooLarge,
                            QStringLiteral("download of %1 bytes exceeds the limit of %2").arg(length).arg(maxBytes));
    // Free space is asked of the folder that holds the file, as that is the volume the body fills.
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() >= 0 && length > storage.bytesAvailable())
        throw DownloadError(DownloadError::Kind::TooLarge,
                            QStringLiteral("download of %1 bytes exceeds the free disk space").arg(length));
}

} // namespace

DownloadError::DownloadError(Kind kind, const QString& message, int status)
    : std::runtime_error(message.toStdString()), kind_(kind), status_(status)
{
}

// Names match in any case; a repeated header gives its first value and a missing one gives an
// empty array.
QByteArray DownloadResult::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QCoro::Task<DownloadResult> downloadToFile(QUrl url, QString path, DownloadOptions options)
{
    auto& client = api::sharedHttpClient();
    api::HttpRequest request;
    request.url = url;
    request.headers = options.headers;
    request.receiveTimeoutMs = options.receiveTimeoutMs;
    QNetworkRequest prepared = client.prepare(request);
    prepared.setTransferTimeout(0); // the watchdog owns the time-outs
    // Compressed transfer would make the announced length meaningless.
    prepared.setRawHeader("Accept-Encoding", "identity");

    // Opened before the request is sent, so a path that cannot be written costs no traffic.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DownloadError(DownloadError::Kind::Disk, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));

    QNetworkAccessManager& nam = options.nam ? *options.nam : client.nam();
    OwnedReply reply(nam.get(prepared));
    // Caps what the reply holds in memory at 1 MiB; when the disk is slower than the network, Qt
    // stops reading from the socket.
    reply->setReadBufferSize(4 * kChunk);
    auto* watchdog = new api::ReplyWatchdog(reply.get(), api::HttpClient::kConnectTimeoutMs,
                                            options.receiveTimeoutMs.value_or(api::HttpClient::kReceiveTimeoutMs));
    Wake wake;
    wake.on(reply.get(), &QNetworkReply::readyRead);
    wake.on(reply.get(), &QNetworkReply::metaDataChanged);
    wake.on(reply.get(), &QNetworkReply::finished);
    if (options.cancel)
        wake.on(options.cancel.get(), &CancelToken::cancelled);

    DownloadResult result;
    qint64 announced = -1;
    bool headersSeen = false;
    try {
        for (;;) {
            // Checked at the top of each pass, so a wake by the token ends the download before
            // more data is moved.
            if (options.cancel && options.cancel->isCancelled())
                throw DownloadError(DownloadError::Kind::Cancelled, QStringLiteral("cancelled"));
            const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // The status attribute becomes valid once the headers are in; the flag makes this
            // block run a single time.
            if (!headersSeen && statusAttr.isValid()) {
                headersSeen = true;
                result.status = statusAttr.toInt();
                if (result.status < 200 || result.status > 299)
                    throw DownloadError(DownloadError::Kind::Status,
                                        QStringLiteral("HTTP status %1 for %2").arg(result.status).arg(url.toString()),
                                        result.status);
                for (const auto& pair : reply->rawHeaderPairs())
                    result.headers.emplaceBack(pair.first, pair.second);
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                // Without a length, announced stays -1: the final comparison is skipped and
                // onProgress gets -1 as its total.
                if (length.isValid())
                    announced = length.toLongLong();
                checkAnnouncedLength(announced, options.maxBytes, path);
            }
            // Nothing is written before the status is accepted, so the body of an error response
            // never reaches the file.
            if (headersSeen) {
                while (reply->bytesAvailable() > 0) {
                    const QByteArray chunk = reply->read(kChunk);
                    if (file.write(chunk) != chunk.size())
                        throw DownloadError(DownloadError::Kind::Disk,
                                            QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
                    result.bytes += chunk.size();
                    // Needed besides the check of the announced length, since a server may
                    // announce none.
                    if (options.maxBytes >= 0 && result.bytes > options.maxBytes)
                        throw DownloadError(DownloadError::Kind::TooLarge,
                                            QStringLiteral("download exceeds the limit of %1 bytes").arg(options.maxBytes));
                    if (options.onProgress)
                        options.onProgress(result.bytes, announced);
                }
            }
            // A reply can be finished with data still in its buffer, so both conditions must hold.
            if (reply->isFinished() && reply->bytesAvailable() == 0)
                break;
            // The outcome of the wait is not needed: each pass reads the state afresh, so a
            // time-out costs one idle turn.
            co_await waitFor(wake, 1000);
            // The reply can vanish during the wait, so this must come before anything touches it
            // again.
            if (!reply.alive())
                throw DownloadError(DownloadError::Kind::Network, QStringLiteral("the network client was shut down"));
        }
        // Comes before the length check, so that a time-out halfway is reported as a time-out and
        // not as a short body.
        api::HttpClient::throwIfTransportFailure(reply.get(), watchdog);
        // With 1000 bytes announced and 400 received this gives Truncated, ahead of the general
        // network error below.
        if (announced >= 0 && result.bytes != announced)
            throw DownloadError(DownloadError::Kind::Truncated,
                                QStringLiteral("body of %1 bytes, %2 announced").arg(result.bytes).arg(announced));
        if (reply->error() != QNetworkReply::NoError)
            throw DownloadError(DownloadError::Kind::Network, reply->errorString());
        // QFile buffers writes, so a full disk may show up only here.
        if (!file.flush())
            throw DownloadError(DownloadError::Kind::Disk, file.errorString());
        file.close();
    } catch (const api::HttpTransportError& e) {
        file.remove();
        throw DownloadError(e.kind() == api::HttpTransportError::Kind::Timeout ? DownloadError::Kind::Timeout
                                                                               : DownloadError::Kind::Network,
                            QString::fromStdString(e.what()));
    } catch (...) {
        file.remove();
        throw;
    }
    co_return result;
}

} // namespace kesh::media
