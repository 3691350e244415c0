/*
 * Plays a generated clip through the local proxy, once with a bare GStreamer pipeline and once
 * with QMediaPlayer. The fixture caches the first third of the clip, so playing it to the end
 * makes the proxy join cached bytes with bytes from the origin. Proxy and origin answer on the
 * test's own thread, so the tests wait by turning the event loop and not by blocking.
 */
#include "src/media/media_links.h"
#include "src/media/video_cache.h"
#include "src/media/video_proxy.h"
#include "tests/media/proxy_support.h"
#include "tests/media/test_origin.h"
#include "tests/support/await.h"

#include <QFile>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>
#include <gtest/gtest.h>

using namespace kesh::media;
using kesh::test::TestOrigin;

namespace {

// A real H.264 MP4 whose first third is cached; the rest stays at the origin.
class VideoPlaybackTest : public ::testing::Test, protected kesh::test::ProxiedVideo {
protected:
    void SetUp() override
    {
        QByteArray clip = kesh::test::makeTestVideo(90); // 3 seconds at 30 frames
        if (clip.isEmpty())
            GTEST_SKIP() << "no H.264 encoder or MP4 muxer in this GStreamer";
        // Taken before the call, because the clip is moved from in the same argument list.
        const qsizetype third = clip.size() / 3;
        ASSERT_TRUE(serve(QStringLiteral("/clip.mp4"), std::move(clip), third));
    }
};

TEST_F(VideoPlaybackTest, GStreamerDecodesEveryFrameThroughTheProxy)
{
    gst_init(nullptr, nullptr);
    // With sync=false frames are not held back to their display time, so the clip is decoded as
    // fast as its data arrives.
    const QByteArray description = "uridecodebin uri=" + local.toLatin1()
        + " ! videoconvert ! fakesink name=sink signal-handoffs=true sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &error);
    ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // Atomic because the handoff callback runs on a streaming thread of the pipeline.
    std::atomic<int> frames{0};
    // The callback captures nothing, so it converts to a plain C function pointer; the counter
    // reaches it through the data pointer.
    g_signal_connect(sink, "handoff",
                     G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer data) {
                         ++*static_cast<std::atomic<int>*>(data);
                     }),
                     &frames);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessageType outcome = GST_MESSAGE_UNKNOWN;
    QString failure;
    // The proxy runs on this thread's loop: poll the bus while the loop turns.
    const bool ended = QTest::qWaitFor([&] {
        while (GstMessage* msg = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
            outcome = GST_MESSAGE_TYPE(msg);
            if (outcome == GST_MESSAGE_ERROR) {
                GError* err = nullptr;
                gst_message_parse_error(msg, &err, nullptr);
                failure = QString::fromUtf8(err->message);
                g_error_free(err);
            }
            gst_message_unref(msg);
        }
        return outcome != GST_MESSAGE_UNKNOWN;
    }, 30000);
    // Asked before the pipeline goes to the null state, where the duration is no longer known.
    gint64 duration = 0;
    gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration);
    // Stops the streaming threads, so the frame count is final when it is read below.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);

    EXPECT_TRUE(ended);
    EXPECT_EQ(outcome, GST_MESSAGE_EOS) << failure.toStdString();
    EXPECT_EQ(frames.load(), 90);
    // 90 frames at 30 per second.
    EXPECT_NEAR(double(duration) / GST_SECOND, 3.0, 0.1);
    EXPECT_GE(origin.requests(), 1) << "the rest came from the origin";
}

TEST_F(VideoPlaybackTest, QtMultimediaPlaysToTheEnd)
{
    QMediaPlayer player;
    // Collects each status as it comes, since buffered is already past when the end is reached and
    // a later look would miss it.
    QList<QMediaPlayer::MediaStatus> statuses;
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &player,
                     [&statuses](QMediaPlayer::MediaStatus s) { statuses.append(s); });
    player.setSource(QUrl(local));
    // Also ends on an invalid medium or an error, so a failure shows at once and not after the
    // full 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return player.mediaStatus() == QMediaPlayer::LoadedMedia || player.mediaStatus() == QMediaPlayer::InvalidMedia
            || player.error() != QMediaPlayer::NoError;
    }, 20000)) << "status " << int(player.mediaStatus());
    ASSERT_EQ(player.error(), QMediaPlayer::NoError) << player.errorString().toStdString();
    EXPECT_NEAR(player.duration(), 3000, 100);
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.mediaStatus() == QMediaPlayer::EndOfMedia || player.error() != QMediaPlayer::NoError; }, 30000));
    EXPECT_EQ(player.error(), QMediaPlayer::NoError) << player.errorString().toStdString();
    EXPECT_TRUE(statuses.contains(QMediaPlayer::BufferedMedia));
}

} // namespace
