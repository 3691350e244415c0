/*
 * Exercises voice recording from several sides: the recording object with a fake recorder and a
 * hand-set clock, the real recorder on a machine without a microphone, the rounding of durations,
 * and the encoded file format. With the fake, a Rig ties recording, script and clock together, so
 * a test moves time by adding to a number and then runs the event loop until the expected signal
 * arrives. The fake's files are looked up on disk, and tests that end in a finished note delete
 * them. The format test runs its own GStreamer pipeline and parses the written bytes with a small
 * MPEG-4 reader.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <memory>

#include "src/ui/composer/voice_recorder.h"
#include "tests/ui_chat/composer_fakes.h"
#include "tests/support/await.h"

using namespace kesh;
using namespace kesh::ui::composer;
using kesh::test::FakeRecorder;

namespace {

// The clock reads now through the captured this, so a Rig must stay where it was built. rec is
// declared last and so destroyed first, while the clock value and the script still exist. The
// script is shared with the fake recorder, which lets a test set its answers before start() and
// read its path and counters afterwards.
struct Rig {
    std::shared_ptr<FakeRecorder::Script> script = std::make_shared<FakeRecorder::Script>();
    qint64 now = 1'000'000;
    std::unique_ptr<VoiceRecording> rec;
    Rig() { rec = std::make_unique<VoiceRecording>(std::make_unique<FakeRecorder>(script), [this] { return now; }); }
    // Runs the event loop until recording() is true, for up to two seconds. A failed ASSERT leaves
    // this helper but not the calling test.
    void startRecording()
    {
        rec->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec->recording(); }, 2000));
    }
};

} // namespace

TEST(VoiceRecording, LengthsComeFromTheClock)
{
    struct Case {
        qint64 ms;
        int seconds; // 0: too short, nothing sent
    };
    // Lengths round to the nearest second, halves up: 1500 gives 2, 2400 gives 2, 2500 gives 3.
    // The one-second minimum applies to the milliseconds, so 900 is too short although it would
    // round to 1. The upper limit is 60, which 75'000 is cut to.
    for (const Case c : {Case{900, 0}, Case{999, 0}, Case{1000, 1}, Case{1500, 2}, Case{2400, 2}, Case{2500, 3},
                         Case{59'600, 60}, Case{75'000, 60}}) {
        SCOPED_TRACE(c.ms);
        Rig rig;
        QSignalSpy sent(rig.rec.get(), &VoiceRecording::finished);
        QSignalSpy tooShort(rig.rec.get(), &VoiceRecording::tooShort);
        rig.startRecording();
        EXPECT_EQ(rig.rec->elapsed(), 0);
        const QString path = rig.script->path;
        EXPECT_TRUE(path.endsWith(QStringLiteral(".m4a")));
        // The test makes no tick() call, so the length has to come from the clock readings at
        // start and stop.
        rig.now += c.ms;
        rig.rec->stop();
        EXPECT_FALSE(rig.rec->recording());
        if (c.seconds == 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return tooShort.count() == 1; }, 2000));
            // There is no further wait here: the file must already be gone when tooShort arrives.
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_EQ(sent.count(), 0);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return sent.count() == 1; }, 2000));
            EXPECT_EQ(sent.at(0).at(0).value<VoiceNote>(), (VoiceNote{path, c.seconds}));
            EXPECT_TRUE(QFileInfo::exists(path));
            EXPECT_EQ(tooShort.count(), 0);
            // A finished note leaves its file to the receiver, which is the test here.
            QFile::remove(path);
        }
    }
}

// The running count cuts down to whole seconds where a finished note rounds: 999 ms still reads 0
// and 1000 ms reads 1. A tick that leaves the number as it was emits no changed signal.
TEST(VoiceRecording, TicksCountWholeSecondsAndStopAtSixty)
{
    Rig rig;
    QSignalSpy sent(rig.rec.get(), &VoiceRecording::finished);
    QSignalSpy changed(rig.rec.get(), &VoiceRecording::changed);
    rig.startRecording();
    EXPECT_TRUE(rig.rec->ticking());
    // Drops what starting the recording emitted, so the counts below belong to the ticks alone.
    changed.clear();
    rig.now += 999;
    rig.rec->tick();
    EXPECT_EQ(rig.rec->elapsed(), 0);
    EXPECT_EQ(changed.count(), 0);
    rig.now += 1;
    rig.rec->tick();
    EXPECT_EQ(rig.rec->elapsed(), 1);
    EXPECT_EQ(changed.count(), 1);
    // 1000 + 59'000 is exactly 60'000 ms, and there the tick itself ends the recording; the test
    // never calls stop().
    rig.now += 59'000;
    rig.rec->tick();
    EXPECT_FALSE(rig.rec->recording());
    EXPECT_FALSE(rig.rec->ticking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.count() == 1; }, 2000));
    EXPECT_EQ(sent.at(0).at(0).value<VoiceNote>().seconds, 60);
    QFile::remove(rig.script->path);
}

TEST(VoiceRecording, CancelAndEarlyStopLeaveNoFile)
{
    {
        Rig rig;
        QSignalSpy sent(rig.rec.get(), &VoiceRecording::finished);
        QSignalSpy tooShort(rig.rec.get(), &VoiceRecording::tooShort);
        rig.startRecording();
        rig.now += 5000;
        rig.rec->cancel();
        // The file may go only after cancel() has returned, hence the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(rig.script->path); }, 2000));
        EXPECT_EQ(sent.count(), 0);
        EXPECT_EQ(tooShort.count(), 0);
    }
    {
        // A stop while the recorder is still starting ends in idle with the file gone.
        Rig rig;
        // With a gate in place the fake's start stays pending until complete() is called, which
        // holds the recording in its starting state.
        rig.script->gate = OneShot<bool>();
        QSignalSpy changed(rig.rec.get(), &VoiceRecording::changed);
        rig.rec->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.script->starts == 1; }, 2000));
        EXPECT_TRUE(rig.rec->starting());
        // The stop comes before the recorder's successful start, so the recording has to remember
        // it and act on it once the start completes.
        rig.rec->stop();
        rig.script->gate->complete(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.rec->starting(); }, 2000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(rig.script->path); }, 2000));
        EXPECT_FALSE(rig.rec->recording());
        EXPECT_EQ(changed.count(), 0);
    }
    {
        // A second start while recording keeps one recording, one timer and its file.
        Rig rig;
        QSignalSpy sent(rig.rec.get(), &VoiceRecording::finished);
        rig.startRecording();
        const QString first = rig.script->path;
        rig.rec->start();
        // starts counts the calls that reached the recorder; the second start() must end before
        // that.
        EXPECT_EQ(rig.script->starts, 1);
        rig.now += 3000;
        rig.rec->stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent.count() == 1; }, 2000));
        EXPECT_EQ(sent.at(0).at(0).value<VoiceNote>(), (VoiceNote{first, 3}));
        QFile::remove(first);
    }
}

TEST(VoiceRecording, StartFailuresRecordNothing)
{
    struct Case {
        const char* name;
        bool permit;
        RecordStart result;
        const char* signal;
    };
    // In the refused case the recorder would have answered started, so denied can come only from
    // the permission, and the recorder must not be asked at all.
    const Case cases[] = {
        {"microphone refused", false, RecordStart::started, "denied"},
        {"no encoder", true, RecordStart::noEncoder, "noEncoder"},
        {"recorder cannot start", true, RecordStart::failed, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.script->permit = c.permit;
        rig.script->result = c.result;
        QSignalSpy denied(rig.rec.get(), &VoiceRecording::denied);
        QSignalSpy noEncoder(rig.rec.get(), &VoiceRecording::noEncoder);
        QSignalSpy failed(rig.rec.get(), &VoiceRecording::failed);
        rig.rec->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return denied.count() + noEncoder.count() + failed.count() == 1; }, 2000));
        const QString which = denied.count() ? "denied" : noEncoder.count() ? "noEncoder" : "failed";
        EXPECT_EQ(which, QString::fromLatin1(c.signal));
        EXPECT_FALSE(rig.rec->recording());
        EXPECT_FALSE(rig.rec->starting());
        // An empty path is accepted too, as a refused start need not have chosen a file.
        EXPECT_TRUE(rig.script->path.isEmpty() || !QFileInfo::exists(rig.script->path));
        EXPECT_EQ(rig.script->starts, c.permit ? 1 : 0);
    }
}

// Without a microphone (or without an encoder) the real recorder refuses to
// start and leaves no file behind.
TEST(VoiceRecording, RealRecorderWithoutAMicrophoneLeavesNoFile)
{
    if (!QMediaDevices::audioInputs().isEmpty())
        GTEST_SKIP() << "this machine has a microphone";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("voice.m4a"));
    MediaAudioRecorder recorder;
    const RecordStart result = test::await(recorder.start(path));
    // A missing encoder is reported ahead of a missing microphone: failed is expected only where
    // encoding is available.
    EXPECT_EQ(result, voiceEncodingAvailable() ? RecordStart::failed : RecordStart::noEncoder);
    EXPECT_FALSE(QFileInfo::exists(path));
    // stop() must also complete after a refused start, and then carries no value.
    EXPECT_EQ(test::await(recorder.stop()), std::nullopt);
}

// Zero and negative durations have no length at all. Positive ones round, 1499 to 1 and 60'499 to
// 60, and an hour is held at 60.
TEST(VoiceRecording, SecondsOfADuration)
{
    EXPECT_EQ(voiceSeconds(0), std::nullopt);
    EXPECT_EQ(voiceSeconds(-5), std::nullopt);
    EXPECT_EQ(voiceSeconds(1499), 1);
    EXPECT_EQ(voiceSeconds(60'499), 60);
    EXPECT_EQ(voiceSeconds(3'600'000), 60);
}

namespace {

// Reads a big-endian number of up to four bytes, the byte order of MPEG-4 files: 0xAC 0x44 gives
// 44100. The caller makes sure that at + bytes lies within the data.
quint32 be(const QByteArray& d, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(d.at(at + i));
    return v;
}

// What the file's MPEG-4 sample description says of its audio.
struct Mp4Audio {
    // Fields stay 0 where the reader gives up early, and 0 fails each expectation of the format
    // test.
    int channels = 0;
    int rate = 0;
    int objectType = 0;      // 0x40: MPEG-4 audio
    int audioObjectType = 0; // 2: AAC-LC
};

// A descriptor length takes one to four bytes, with the high bit set on each byte that has another
// after it. The length itself is not needed, so only the position behind it is returned: 0x80 0x80
// 0x80 0x22 moves on by four, a lone 0x22 by one.
qsizetype skipDescriptorLength(const QByteArray& d, qsizetype at)
{
    for (int i = 0; i < 4 && at < d.size(); ++i)
        if (!(quint8(d.at(at++)) & 0x80))
            break;
    return at;
}

// Finds the boxes and descriptors by searching for their tags instead of walking the box tree,
// which is enough for a small file with one audio track.
Mp4Audio readMp4Audio(const QByteArray& d)
{
    Mp4Audio out;
    const qsizetype entry = d.indexOf("mp4a");
    // The last fixed field read below ends at c + 28, which is entry + 32.
    if (entry < 0 || entry + 32 > d.size())
        return out;
    const qsizetype c = entry + 4;
    out.channels = int(be(d, c + 16, 2));
    // The rate is a 16.16 fixed-point number, so the shift drops the fraction: 0xAC440000 gives
    // 44100.
    out.rate = int(be(d, c + 24, 4) >> 16);
    const qsizetype esds = d.indexOf("esds", entry);
    if (esds < 0)
        return out;
    // The search starts behind the four bytes of "esds" and the four of version and flags. Tag
    // 0x04 opens the decoder configuration, whose first byte after the length is the object type.
    const qsizetype config = d.indexOf(char(0x04), esds + 8);
    if (config < 0)
        return out;
    qsizetype at = skipDescriptorLength(d, config + 1);
    out.objectType = quint8(d.at(at));
    // The decoder configuration has 13 fixed bytes, object type included, before the nested
    // descriptor with tag 0x05.
    const qsizetype specific = d.indexOf(char(0x05), at + 13);
    if (specific < 0)
        return out;
    at = skipDescriptorLength(d, specific + 1);
    // The audio object type is the top five bits of the first byte: 0x12 >> 3 is 2.
    out.audioObjectType = quint8(d.at(at)) >> 3;
    return out;
}

// Returns the highest-ranked installed encoder that can produce MPEG-4 AAC, or null if there is
// none. The caller owns the returned reference. GStreamer must be initialised first.
GstElementFactory* aacEncoder()
{
    GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_AUDIO_ENCODER, GST_RANK_MARGINAL);
    all = g_list_sort(all, gst_plugin_feature_rank_compare_func);
    GstCaps* aac = gst_caps_from_string("audio/mpeg, mpegversion=(int)4");
    GstElementFactory* found = nullptr;
    for (GList* l = all; l && !found; l = l->next) {
        auto* f = GST_ELEMENT_FACTORY(l->data);
        // The extra reference keeps the factory alive when the list, which holds its own
        // references, is freed below.
        if (gst_element_factory_can_src_any_caps(f, aac))
            found = GST_ELEMENT_FACTORY(gst_object_ref(f));
    }
    gst_caps_unref(aac);
    gst_plugin_feature_list_free(all);
    return found;
}

} // namespace

// Encodes two seconds of a generated tone in the voice format and reads the
// file back: AAC-LC, mono, 44.1 kHz in an MPEG-4 audio file.
TEST(VoiceRecording, EncodesTheVoiceFormatFromAGeneratedSource)
{
    if (!voiceEncodingAvailable())
        GTEST_SKIP() << "the media back end offers no AAC encoder for MPEG-4 audio files";
    gst_init(nullptr, nullptr);
    GstElementFactory* encoderFactory = aacEncoder();
    if (!encoderFactory)
        GTEST_SKIP() << "no GStreamer AAC encoder is installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.m4a"));

    GstElement* pipeline = gst_pipeline_new("voice");
    GstElement* src = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* enc = gst_element_factory_create(encoderFactory, nullptr);
    GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    ASSERT_TRUE(src && convert && resample && caps && enc && mux && sink);
    // The finite buffer count is what ends the stream: 2 * 44100 / 1024 gives 86 buffers, or 88064
    // samples, just under two seconds. mp4mux completes the file when that end reaches it.
    g_object_set(src, "num-buffers", 2 * kVoiceSampleRate / 1024, "samplesperbuffer", 1024, nullptr);
    GstCaps* raw = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, kVoiceSampleRate, "channels", G_TYPE_INT, 1, nullptr);
    g_object_set(caps, "caps", raw, nullptr);
    gst_caps_unref(raw);
    // The encoder is whichever one was found, and not every encoder has this property.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(enc), "bitrate"))
        g_object_set(enc, "bitrate", kVoiceBitRate, nullptr);
    g_object_set(sink, "location", path.toLocal8Bit().constData(), nullptr);
    // The pipeline takes ownership of the elements, so releasing it later releases them all. They
    // have to share a bin before they can be linked.
    gst_bin_add_many(GST_BIN(pipeline), src, convert, resample, caps, enc, mux, sink, nullptr);
    ASSERT_TRUE(gst_element_link_many(src, convert, resample, caps, enc, mux, sink, nullptr));
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBus* bus = gst_element_get_bus(pipeline);
    // The message is null if neither end nor error comes within 30 seconds; eos is then false.
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool eos = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    // A pipeline must be back in the NULL state before its last reference goes, and this also
    // closes the output file. The result is asserted only after the cleanup, so a failed encoding
    // releases everything too.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    gst_object_unref(encoderFactory);
    ASSERT_TRUE(eos);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Mp4Audio audio = readMp4Audio(file.readAll());
    EXPECT_EQ(audio.channels, 1);
    EXPECT_EQ(audio.rate, kVoiceSampleRate);
    EXPECT_EQ(audio.objectType, 0x40);
    EXPECT_EQ(audio.audioObjectType, 2);
}
