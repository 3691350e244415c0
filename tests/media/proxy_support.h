#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace kesh::test {

struct CurlResult {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};

// Runs curl with args against a server on this thread's event loop (the loop
// keeps running while curl works).
CurlResult curl(const QStringList& args);

// Makes a small H.264 MP4 with its index first; empty when it cannot.
QByteArray makeTestVideo(int frames);

} // namespace kesh::test
