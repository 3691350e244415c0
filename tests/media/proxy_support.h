#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include "src/media/media_links.h"
#include "src/media/video_cache.h"
#include "src/media/video_proxy.h"
#include "tests/media/test_origin.h"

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

// A video at a test origin whose first bytes are in the video cache, and the
// proxy's local address for it.
struct ProxiedVideo {
    // Serves bytes at path with the first headBytes cached; false when the
    // proxy hands out no address.
    bool serve(const QString& path, QByteArray bytes, qsizetype headBytes);

    QByteArray video;
    TestOrigin origin;
    QString url;
    QTemporaryDir dir;
    kesh::media::VideoCache cache{dir.path()};
    kesh::media::MediaLinks links;
    kesh::media::VideoProxy proxy{cache, links};
    QString local;
};

} // namespace kesh::test
