#pragma once

#include "src/media/byte_range.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QTcpServer;
class QTcpSocket;

namespace kesh::media {

class MediaLinks;
class VideoCache;

// An HTTP/1.1 server on 127.0.0.1 that serves cached video heads under
// "/v/<md5 of the address>.mp4", answering range requests from disk and
// fetching the missing rest from the origin; a rest that reaches the end of
// the video is written to disk and completes the cache entry.
class VideoProxy : public QObject {
    Q_OBJECT
public:
    static VideoProxy& I();
    VideoProxy(VideoCache& cache, MediaLinks& links, QObject* parent = nullptr);
    ~VideoProxy() override;

    // The local address of a video whose head is cached, or none.
    QCoro::Task<std::optional<QString>> urlFor(QString url);
    // Binds the server on first use; none when binding fails.
    std::optional<quint16> start();
    std::optional<quint16> port() const;

    // Every stage of a request is bounded, however slowly a client trickles.
    struct Deadlines {
        int idleMs = 30000; // waiting for the next request; draining each queued piece of an answer
        int headMs = 10000; // a request head, from its first byte
        int bodyMs = 10000; // a small request body that is read and dropped
    };
    void setDeadlines(Deadlines deadlines) { deadlines_ = deadlines; }

private:
    struct Request;

    void accept();
    QCoro::Task<void> serveConnection(QTcpSocket* socket);
    QCoro::Task<bool> serve(QPointer<QTcpSocket> socket, Request request);
    QCoro::Task<bool> streamFile(QPointer<QTcpSocket> socket, QString path, qint64 from, qint64 to);
    QCoro::Task<bool> streamRest(QPointer<QTcpSocket> socket, QString url, qint64 from, qint64 to, qint64 total);

    VideoCache& cache_;
    MediaLinks& links_;
    QTcpServer* server_ = nullptr;
    QHash<QString, QString> keys_;
    Deadlines deadlines_;
};

} // namespace kesh::media
