#pragma once

#include <QString>
#include <QTcpServer>

// A loopback HTTP/1.1 origin that streams one file from disk with "Range"
// honoured, for measuring the proxy against a plain origin.
class FileOrigin : public QTcpServer {
    Q_OBJECT
public:
    explicit FileOrigin(QString path);
    bool start();

private:
    void serve();
    QString path_;
};
