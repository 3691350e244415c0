#pragma once

#include "src/api/http_client.h"
#include "src/media/wake.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace kesh::media {

// Why a download to a file failed. The partial file is gone in every case.
class DownloadError : public std::runtime_error {
public:
    enum class Kind { Status, Cancelled, Truncated, TooLarge, Disk, Network, Timeout };
    DownloadError(Kind kind, const QString& message, int status = 0);
    Kind kind() const { return kind_; }
    int status() const { return status_; }

private:
    Kind kind_;
    int status_;
};

struct DownloadOptions {
    api::HeaderList headers;
    std::optional<int> receiveTimeoutMs;
    // Received and total bytes; total is -1 when the server gives no length.
    std::function<void(qint64 received, qint64 total)> onProgress;
    std::shared_ptr<CancelToken> cancel;
    // Refuses bodies above this many bytes (-1: only the free disk space limits).
    qint64 maxBytes = -1;
    // Where to send it; the shared client's when null.
    QNetworkAccessManager* nam = nullptr;
};

struct DownloadResult {
    int status = 0;
    api::HeaderList headers;
    qint64 bytes = 0;
    QByteArray header(QByteArrayView name) const;
};

// Streams the body of a GET to path. Fails on a status outside 200 to 299, a
// body shorter than its announced length, a body larger than maxBytes or the
// free disk space, a disk or network failure, a time-out or a cancellation;
// the file is removed on failure.
QCoro::Task<DownloadResult> downloadToFile(QUrl url, QString path, DownloadOptions options);

} // namespace kesh::media
