/*
 * Gives the proxy tests a client, a clip and a served video. Curl runs as a child process while
 * this thread's event loop keeps answering it, and its dumped headers and body are read back from
 * temporary files. The clip is encoded by a GStreamer pipeline, and serve() puts such bytes at the
 * origin, writes their start into the cache directory and then asks the proxy for a local address.
 */
#include "tests/media/proxy_support.h"

#include "tests/support/await.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

namespace kesh::test {

// Returns the first match, ignoring case. A missing header and one with an empty value look the
// same.
QByteArray CurlResult::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

CurlResult curl(const QStringList& args)
{
    QTemporaryDir dir;
    const QString head = dir.filePath(QStringLiteral("head"));
    const QString body = dir.filePath(QStringLiteral("body"));
    QProcess process;
    process.start(QStringLiteral(KESH_CURL),
                  QStringList{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("30"),
                              QStringLiteral("-D"), head, QStringLiteral("-o"), body}
                      + args);
    // Blocking here would stop the server that curl is talking to. The 40 seconds outlast curl's
    // own limit of 30, so the kill is a last resort.
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 40000))
        process.kill();
    CurlResult result;
    QFile h(head);
    if (h.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = h.readAll().split('\n');
        for (const QByteArray& raw : lines) {
            const QByteArray line = raw.trimmed();
            // A status line starts a new header block, so after several responses the last one's
            // status and headers remain. "HTTP/1.1 206 Partial Content" gives 206.
            if (line.startsWith("HTTP/")) {
                result.status = line.split(' ').value(1).toInt();
                result.headers.clear();
            } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
                result.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
        }
    }
    QFile b(body);
    if (b.open(QIODevice::ReadOnly))
        result.body = b.readAll();
    return result;
}

QByteArray makeTestVideo(int frames)
{
    gst_init(nullptr, nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("test.mp4"));
    const QByteArray description =
        "videotestsrc num-buffers=" + QByteArray::number(frames)
        + " ! video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert ! openh264enc ! h264parse"
          " ! mp4mux faststart=true ! filesink location=" + QFile::encodeName(path);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    if (!pipeline) {
        if (error)
            g_error_free(error);
        return {};
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Null after 30 seconds without an end or an error, which counts as failure.
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    // The pipeline must be in the null state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ok)
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool ProxiedVideo::serve(const QString& path, QByteArray bytes, qsizetype headBytes)
{
    video = std::move(bytes);
    origin.put(path, video);
    url = origin.url(path);
    // The file name carries the full size, as in key.3000.head for 3000 bytes, because the head
    // alone cannot tell it.
    QFile head(dir.filePath(kesh::media::VideoCache::keyOf(url) + QLatin1Char('.') + QString::number(video.size())
                            + QStringLiteral(".head")));
    if (!head.open(QIODevice::WriteOnly) || head.write(video.left(headBytes)) != qMin(headBytes, video.size()))
        return false;
    head.close();
    local = kesh::test::await(proxy.urlFor(url)).value_or(QString());
    return !local.isEmpty();
}

} // namespace kesh::test
