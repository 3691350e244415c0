#pragma once

#include "src/api/http_client.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>

class QNetworkReply;

namespace kesh::api {

// The live co-editing stream of one note: a streamed GET whose body is handed
// on as UTF-8 text chunks as it arrives. Nothing is sent before listen();
// destroying the stream closes the request.
class NoteLiveStream : public QObject {
    Q_OBJECT
public:
    static constexpr int kReceiveTimeoutMs = 70000;

    NoteLiveStream(QUrl url, QByteArray bearerToken, QObject* parent = nullptr);
    ~NoteLiveStream() override;

    const QUrl& url() const { return url_; }
    // Silence allowed between chunks before the stream fails (tests shorten it).
    void setReceiveTimeoutMs(int ms) { receiveTimeoutMs_ = ms; }

    // Sends the request; call once.
    void listen();

    // The failure that ended the stream: BizException for a status other than
    // 200, HttpTransportError for a lost connection or silence.
    std::exception_ptr error() const { return error_; }

signals:
    // One decoded chunk of the body; never splits a character.
    void text(const QString& chunk);
    // The server closed the body.
    void ended();
    // The stream failed; see error().
    void failed();

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void fail(std::exception_ptr error);

    QUrl url_;
    QByteArray token_;
    int receiveTimeoutMs_ = kReceiveTimeoutMs;
    QPointer<QNetworkReply> reply_;
    QPointer<ReplyWatchdog> watchdog_;
    QByteArray pending_; // bytes of a character not yet complete
    int status_ = 0;
    bool done_ = false;
    std::exception_ptr error_;
};

} // namespace kesh::api
