// The upload queue of pasted and dropped media, the picture preparation and
// the small helpers of pasting.
#include "src/notes/note_clip.h"
#include "src/notes/note_image_jobs.h"
#include "src/util/app_error.h"
#include "src/util/observable.h"
#include "tests/im/fake_timers.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>

using kesh::delta::Delta;
using namespace kesh::notes;

namespace {

// One upload held until the test answers it.
struct NoteJobGate {
    // Emitted by the test to wake the upload. The url or error has to be set before that, because
    // the coroutine reads both as soon as it resumes.
    kesh::ObservableSignal answered;
    QString url;
    QString error;
    // The callback the queue passed in with this upload. Tests call it directly to report
    // progress, also after the upload has ended.
    UploadProgress progress;
};

// The gate comes in by value, so the coroutine frame shares its ownership. A retry overwrites the
// map entry of the same id, and a suspended upload would otherwise lose its gate.
QCoro::Task<QString> noteJobsAwaitGate(std::shared_ptr<NoteJobGate> gate)
{
    // The upload stays suspended here until the signal is emitted. An emission before this point
    // would be missed, since a signal is not remembered.
    co_await qCoro(&gate->answered, &kesh::ObservableSignal::changed);
    if (!gate->error.isEmpty())
        throw kesh::AppError(0, gate->error);
    co_return gate->url;
}

// Lets the coroutines woken by a gate run on. Several rounds are made because handling one event
// can post another.
void noteJobsSpin()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A queue over a plain document that applies every insertion (unless told
// not to), as the editor page does.
class NoteImageJobsTest : public testing::Test {
protected:
    // The queue gets its surroundings as four arguments: the document's length, how to insert, how
    // to upload, and the timers. Each is backed by a member of this fixture, so a test can steer
    // and read it.
    NoteImageJobsTest()
        : jobs([this] { return doc.length(); },
               [this](qint64 at, const QString& url, const NoteImageJob&) {
                   // Recorded before the check below, so a test that suppresses insertions can
                   // still see what was asked for and where.
                   inserted.append({url, at});
                   if (!applyInsertions)
                       return;
                   // Going through change() feeds the insertion back to the queue by shift(),
                   // inside this very callback, when the queue is busy. That is how the queue sees
                   // that its own insertion arrived.
                   change(Delta().retain(at).insert(QJsonObject{{QStringLiteral("image"), url}}));
               },
               [this](NoteImageJob job, UploadProgress progress) {
                   auto gate = std::make_shared<NoteJobGate>();
                   gate->progress = std::move(progress);
                   // A retry reuses the job's id, so this replaces the old gate. From then on
                   // finish() and fail() answer the newer upload.
                   gates[job.id] = gate;
                   ++uploads;
                   return noteJobsAwaitGate(gate);
               },
               timers.factory())
    {
        QObject::connect(&jobs, &NoteImageJobs::changed, [this] { ++told; });
    }
    // Runs before the members are destroyed, so the queue and the gates are still there for
    // uploads that wake up. Gates answered earlier are emitted again without effect, as no
    // coroutine waits on them any more.
    ~NoteImageJobsTest() override
    {
        // No upload may stay suspended.
        for (const auto& gate : gates)
            emit gate->answered.changed();
        noteJobsSpin();
    }

    // The document is composed before the queue is told. The queue reads the length through a
    // callback, so during shift() it has to find the text as it is after the change.
    void change(const Delta& c)
    {
        doc = doc.compose(c);
        if (jobs.busy())
            jobs.shift(c);
    }
    void finish(int id, const QString& url = {})
    {
        gates[id]->url = url.isEmpty() ? QStringLiteral("https://media.test/%1.png").arg(id) : url;
        emit gates[id]->answered.changed();
        noteJobsSpin();
    }
    // The error stays in this gate. A retried job gets a fresh gate with an empty error, so
    // finish() with the same id can then succeed.
    void fail(int id, const QString& error)
    {
        gates[id]->error = error;
        emit gates[id]->answered.changed();
        noteJobsSpin();
    }
    // The image addresses of the document in order, with their offsets.
    QList<std::pair<QString, qint64>> images() const
    {
        QList<std::pair<QString, qint64>> out;
        qint64 at = 0;
        for (const kesh::delta::Op& op : doc.ops()) {
            if (op.isEmbed)
                out.append({op.embed.value(QStringLiteral("image")).toString(), at});
            // An embed advances the offset by 1 and text by its length, so three images in a row
            // from offset 4 are listed at 4, 5 and 6.
            at += op.length();
        }
        return out;
    }
    // Uploading is faked here, so the four bytes of a signature do for a picture. The result is n
    // equal entries.
    static QList<std::pair<QByteArray, QString>> pictures(int n)
    {
        return QList<std::pair<QByteArray, QString>>(n, {QByteArray("\x89PNG"), QStringLiteral("image/png")});
    }
    static QString url(int id) { return QStringLiteral("https://media.test/%1.png").arg(id); }

    kesh::test::FakeTimers timers;
    // Twenty characters and a line break: length 21, with offset 20 just before the break.
    Delta doc = Delta().insert(QStringLiteral("0123456789abcdefghij\n"));
    // Address and offset of each insertion asked for, whether or not it was applied.
    QList<std::pair<QString, qint64>> inserted;
    bool applyInsertions = true;
    QMap<int, std::shared_ptr<NoteJobGate>> gates;
    // Uploads started, retries included, so a rise shows that a job was started again.
    int uploads = 0;
    int told = 0;
    // Declared last on purpose: its callbacks use the members above, which are therefore built
    // before it and destroyed after it.
    NoteImageJobs jobs;
};

// Three jobs share offset 4 and are answered as 3, 1, 2. An image has length 1, so in the order
// added they must end up at 4, 5 and 6.
TEST_F(NoteImageJobsTest, JobsOfOnePlaceLandInTheOrderAddedWhateverOrderTheyFinish)
{
    jobs.addBytes(pictures(3), 4);
    ASSERT_EQ(uploads, 3);
    EXPECT_EQ(jobs.jobs().size(), 3);
    finish(3);
    finish(1);
    finish(2);
    using P = std::pair<QString, qint64>;
    EXPECT_EQ(images(), (QList<P>{P(url(1), 4), P(url(2), 5), P(url(3), 6)}));
    EXPECT_FALSE(jobs.busy());
}

TEST_F(NoteImageJobsTest, AJobFollowsTextTypedBeforeItAndStaysBeforeTextTypedAtItsPlace)
{
    jobs.addBytes(pictures(1), 10);
    // Five characters inserted at 3, before the job, move it from 10 to 15.
    change(Delta().retain(3).insert(QStringLiteral("ABCDE")));
    EXPECT_EQ(jobs.jobs().first().start, 15);
    // The insertion is exactly at the job's offset, the tie that could go either way. The job has
    // to stay at 15 and leave "xy" behind it.
    change(Delta().retain(15).insert(QStringLiteral("xy")));
    EXPECT_EQ(jobs.jobs().first().start, 15) << "text typed at its place goes after it";
    // Removing two characters at offset 1 pulls the job from 15 back to 13, where the image then
    // lands with "xy" right after it.
    change(Delta().retain(1).remove(2));
    finish(1);
    using P = std::pair<QString, qint64>;
    EXPECT_EQ(images(), (QList<P>{P(url(1), 13)}));
    EXPECT_EQ(doc.slice(13, 16), Delta().insert(QJsonObject{{"image", url(1)}}).insert(QStringLiteral("xy")));
}

TEST_F(NoteImageJobsTest, FailuresRetriesDiscardsAndProgress)
{
    jobs.addBytes(pictures(2), 0);
    gates[1]->progress(1.7);
    EXPECT_EQ(jobs.jobs()[0].progress, 1.0) << "clamped";
    jobs.retry(1);
    EXPECT_EQ(uploads, 2) << "a job that has not failed is not restarted";

    // The message shown to the user loses its "Exception: " prefix, so the stored error is "too
    // big".
    fail(1, QStringLiteral("Exception: too big"));
    ASSERT_TRUE(jobs.jobs()[0].failed);
    EXPECT_EQ(jobs.jobs()[0].error, QStringLiteral("too big"));
    // The first upload's callback is still held by its gate. A late report of 0.5 must not touch
    // the job, which keeps its 1.0.
    gates[1]->progress(0.5);
    EXPECT_EQ(jobs.jobs()[0].progress, 1.0) << "a failed job's old upload moves nothing";

    // Starts the third upload and clears the failure, the error text and the progress left by the
    // first attempt.
    jobs.retry(1);
    EXPECT_EQ(uploads, 3);
    EXPECT_FALSE(jobs.jobs()[0].failed);
    EXPECT_EQ(jobs.jobs()[0].progress, 0.0);
    EXPECT_TRUE(jobs.jobs()[0].error.isEmpty());

    // A job discarded while it uploads inserts nothing when its upload ends.
    jobs.discard(2);
    // Its gate outlives the discarded job, so the upload still runs to its end. The image list
    // below holds nothing but job 1.
    finish(2);
    finish(1);
    using P = std::pair<QString, qint64>;
    EXPECT_EQ(images(), (QList<P>{P(url(1), 0)}));
    EXPECT_FALSE(jobs.busy());
}

// With insertions suppressed, the queue asks for the first image and hears no change that confirms
// it. The second has to wait until the timer gives up on the first.
TEST_F(NoteImageJobsTest, AnInsertionNeverSeenReleasesTheQueueAfterTwoSeconds)
{
    applyInsertions = false;
    jobs.addBytes(pictures(2), 5);
    finish(1);
    finish(2);
    ASSERT_EQ(inserted.size(), 1) << "one insertion at a time";
    EXPECT_EQ(timers.armedCount(NoteImageJobs::kInsertWaitMs), 1);
    // Firing the wait lets the second job through. Its offset is still 5, because no change was
    // reported that could have moved it.
    timers.fire(NoteImageJobs::kInsertWaitMs);
    using P = std::pair<QString, qint64>;
    EXPECT_EQ(inserted, (QList<P>{P(url(1), 5), P(url(2), 5)}));
}

TEST_F(NoteImageJobsTest, ResetClampsIntoTheNewDocumentAndDisposeEndsEverything)
{
    jobs.addBytes(pictures(1), 18);
    // Assigned directly rather than through change(), as when a whole new document is loaded:
    // there is no change by which the jobs could be shifted.
    doc = Delta().insert(QStringLiteral("abc\n"));
    jobs.reset();
    // The new document has length 4 and ends with a line break, so offset 18 is clamped to 3, the
    // last place before that break.
    EXPECT_EQ(jobs.jobs().first().start, 3);
    finish(1);
    using P = std::pair<QString, qint64>;
    EXPECT_EQ(images(), (QList<P>{P(url(1), 3)}));

    jobs.addBytes(pictures(1), 0);
    jobs.dispose();
    // Read after dispose(), so the comparison below covers just what the late upload answer
    // causes.
    const int before = told;
    finish(2);
    EXPECT_EQ(images().size(), 1) << "nothing lands after dispose";
    EXPECT_EQ(told, before) << "and nobody is told";
}

// The buffer writes straight into the byte array, and it has to be open for writing before the
// image is saved to it.
QByteArray noteTestEncoded(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

// Random colours hardly compress, which is what makes a PNG of modest dimensions heavy: 1100 x
// 1100 pixels with three random bytes each are about 3.6 million bytes.
QImage noteTestNoise(int w, int h, bool seeThrough)
{
    QImage image(w, h, QImage::Format_ARGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(int(random->bounded(256)), int(random->bounded(256)), int(random->bounded(256)), 255));
    // Both variants have a format with an alpha channel. They differ in this one pixel, so telling
    // them apart takes a look at the pixel values.
    if (seeThrough)
        image.setPixel(0, 0, qRgba(0, 0, 0, 10));
    return image;
}

TEST(NoteImagePrepare, PicturesAreKeptOrReencodedByTheirKindSizeAndTransparency)
{
    // Over 2560 px and opaque: a 2560 px JPEG.
    QImage wide(3000, 1500, QImage::Format_RGB32);
    // One plain colour makes a small PNG, so it is the width and not the byte count that leads to
    // scaling here.
    wide.fill(Qt::darkGreen);
    const PreparedNoteImage scaled = prepareNoteImage(noteTestEncoded(wide, "PNG"));
    EXPECT_EQ(scaled.mime, QStringLiteral("image/jpeg"));
    EXPECT_EQ(scaled.ext, QStringLiteral("jpg"));
    // The longer side goes from 3000 to 2560 and the other follows in proportion: 1500 x 2560 /
    // 3000 = 1280.
    EXPECT_EQ(QImage::fromData(scaled.bytes).size(), QSize(2560, 1280));

    // Small pictures go byte for byte.
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::red);
    for (const char* format : {"PNG", "JPEG"}) {
        const QByteArray bytes = noteTestEncoded(small, format);
        EXPECT_EQ(prepareNoteImage(bytes).bytes, bytes) << format;
    }

    // A PNG over 2 MiB within 2560 px: PNG when some pixel is see-through, else JPEG.
    for (const bool seeThrough : {true, false}) {
        const QByteArray big = noteTestEncoded(noteTestNoise(1100, 1100, seeThrough), "PNG");
        // Guards the test itself: a smaller file would be kept byte for byte, and the choice
        // between PNG and JPEG would go untested.
        ASSERT_GT(big.size(), 2 * 1024 * 1024);
        const PreparedNoteImage p = prepareNoteImage(big);
        EXPECT_EQ(p.mime, seeThrough ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"));
        const QImage back = QImage::fromData(p.bytes);
        EXPECT_EQ(back.size(), QSize(1100, 1100));
        if (seeThrough) {
            // JPEG has no alpha channel, so the one faint pixel is enough to require PNG, and the
            // exact value 10 must survive.
            EXPECT_EQ(qAlpha(back.pixel(0, 0)), 10) << "stays see-through";
        }
    }

    // A GIF of any width goes as it is, without being decoded.
    QByteArray gif("GIF89a");
    // After the signature a GIF holds its width and height, low byte first. Here that is 4000 x
    // 10, wider than 2560, followed by zeros that hold no picture to decode.
    gif.append(char(4000 & 0xff)).append(char(4000 >> 8)).append(char(10)).append(char(0)).append(QByteArray(64, '\0'));
    const PreparedNoteImage g = prepareNoteImage(gif);
    EXPECT_EQ(g.bytes, gif);
    EXPECT_EQ(g.mime, QStringLiteral("image/gif"));

    // HEIC and data that is no picture fail.
    EXPECT_THROW(prepareNoteImage(QByteArray("\0\0\0\x18" "ftypheic0000", 16)), NoteImageFormatError);
    EXPECT_THROW(prepareNoteImage(QByteArray("not a picture")), NoteImageFormatError);
}

TEST(NoteImageHelpers, KindsDataUrlsWordsAndVideoTypes)
{
    // An empty kind means not recognised. RIFF alone is not enough, as the WAVE entry shows, and a
    // signature cut short after two bytes does not count either.
    const struct {
        QByteArray bytes;
        const char* kind;
    } kinds[] = {
        {QByteArray("\x89PNG\r\n"), "png"},   {QByteArray("\xFF\xD8\xFF\xE0"), "jpeg"},
        {QByteArray("GIF87a"), "gif"},        {QByteArray("RIFF\0\0\0\0WEBPVP8", 15), "webp"},
        {QByteArray("RIFF\0\0\0\0WAVE", 12), ""}, {QByteArray("BM...."), "bmp"},
        {QByteArray("II*\0", 4), "tiff"},      {QByteArray("MM\0*", 4), "tiff"},
        {QByteArray("\0\0\0\x20" "ftypmif1", 12), "heic"}, {QByteArray("\x89P"), ""},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(imageKind(k.bytes), QString::fromLatin1(k.kind)) << k.bytes.toHex().constData();

    // The scheme and type are matched in any letter case and the type is returned in lower case.
    // White space inside the base64 is skipped: "aGVs" and "bG8=" give "hel" and "lo".
    const auto data = dataUrlImage(QStringLiteral("DATA:Image/PNG;base64,aGVs\n bG8="));
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->first, QByteArray("hello"));
    EXPECT_EQ(data->second, QStringLiteral("image/png"));
    // Refused in turn: a type that is not an image, characters outside the base64 alphabet, and
    // text in front of the address.
    for (const char* bad : {"data:text/plain;base64,aGVsbG8=", "data:image/png;base64,@@@", "x data:image/png;base64,aA=="})
        EXPECT_FALSE(dataUrlImage(QString::fromLatin1(bad)).has_value()) << bad;

    // A lone address, with or without white space around it, gives no words. Two addresses do, and
    // real text comes back untrimmed.
    const struct {
        std::optional<QString> text;
        QString words;
    } words[] = {
        {std::nullopt, {}},
        {QStringLiteral("  \n"), {}},
        {QStringLiteral("  https://example.com/a.png \n"), {}},
        {QStringLiteral("file:/tmp/x.png"), {}},
        {QStringLiteral("https://a.test https://b.test"), QStringLiteral("https://a.test https://b.test")},
        {QStringLiteral(" look here "), QStringLiteral(" look here ")},
    };
    for (const auto& w : words)
        EXPECT_EQ(pastedWords(w.text), w.words) << qPrintable(w.text.value_or("(none)"));

    // The title and the spaces written as entities must not count as words, or a copied picture
    // would be taken for text.
    EXPECT_FALSE(htmlHasWords(QStringLiteral("<html><head><title>T</title></head><body><img src=x>&nbsp;&#160;</body>")));
    EXPECT_FALSE(htmlHasWords(QStringLiteral("<style>p{}</style><SCRIPT>var a</SCRIPT><p> </p>")));
    EXPECT_TRUE(htmlHasWords(QStringLiteral("<p><img src=x> a lake</p>")));

    EXPECT_EQ(videoMimeOfPath(QStringLiteral("/a/b.M4V")), QStringLiteral("video/mp4"));
    EXPECT_EQ(videoMimeOfPath(QStringLiteral("clip.mkv")), QStringLiteral("video/x-matroska"));
    EXPECT_FALSE(videoMimeOfPath(QStringLiteral("clip.avi")).has_value());
    // Without a dot, "mp4" is a file name and not an extension.
    EXPECT_FALSE(videoMimeOfPath(QStringLiteral("mp4")).has_value());
}

TEST(NoteImageHelpers, ForeignPicturesAreTakenOutWithTheirOffsetsAndInsertionsAreRecognised)
{
    const auto image = [](const char* url) { return QJsonObject{{"image", QString::fromLatin1(url)}}; };
    const Delta pasted = Delta()
                             .insert(QStringLiteral("ab"))
                             .insert(image("https://elsewhere.test/1.png"))
                             .insert(QStringLiteral("cd"), QJsonObject{{"bold", true}})
                             .insert(image("https://ours.test/2.png"))
                             .insert(image("file:///tmp/3.png"))
                             .insert(image("data:image/png;base64,aA=="))
                             .insert(QStringLiteral("e\n"));
    // The callback says which addresses are the note's own; those images stay in place.
    const auto [kept, foreign] =
        takeForeignImages(pasted, [](const QString& url) { return url.startsWith(QLatin1String("https://ours.test/")); });
    EXPECT_EQ(kept, Delta()
                        .insert(QStringLiteral("ab"))
                        .insert(QStringLiteral("cd"), QJsonObject{{"bold", true}})
                        .insert(image("https://ours.test/2.png"))
                        .insert(QStringLiteral("e\n")));
    using P = std::pair<QString, qint64>;
    // Offsets count in the kept text: 2 after "ab", then 2 + 2 + 1 = 5 after "cd" and the image
    // that stays. The file: image is removed too but not listed, since it has no address that
    // could be fetched from the paste.
    EXPECT_EQ(foreign, (QList<P>{P("https://elsewhere.test/1.png", 2), P("data:image/png;base64,aA==", 5)}));

    const QString url = QStringLiteral("https://ours.test/v.mp4");
    // An inserted text that links to the address counts as much as an embedded image does.
    // insertsImage() accepts no link.
    EXPECT_TRUE(insertsUrl(Delta().retain(3).insert(QStringLiteral("[Video] v.mp4"), QJsonObject{{"link", url}}), url));
    EXPECT_TRUE(insertsUrl(Delta().retain(3).insert(QJsonObject{{"image", url}}), url));
    EXPECT_FALSE(insertsImage(Delta().retain(3).insert(QStringLiteral("x"), QJsonObject{{"link", url}}), url));
    // Here the link is put on text already in the document. Nothing is inserted, so it must not
    // count.
    EXPECT_FALSE(insertsUrl(Delta().retain(3).retain(1, QJsonObject{{"link", url}}), url));
}

TEST(NoteClipFiles, PicturesAreReadVideosListedAndOtherFilesCounted)
{
    QTemporaryDir dir;
    // Expects rather than asserts, because gtest's fatal assertions need a function returning
    // void. The file is flushed and closed when f goes out of scope, before the clip is read.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString png = write("a.PNG", "png bytes");
    const QString jpg = write("b.jpeg", "jpeg bytes");
    const QString clip = write("c.mov", QByteArray(1234, 'v'));
    const QString doc = write("d.pdf", "pdf");
    const QString bare = write("noext", "x");
    const QString missingVideo = dir.filePath("gone.mp4");
    const QString missingPicture = dir.filePath("gone.png");

    // The kinds are mixed on purpose: pictures must keep their order in the list although other
    // files stand between them.
    const NoteMediaClip c = noteClipFromFiles({png, doc, clip, jpg, bare, missingVideo, missingPicture});
    using P = std::pair<QByteArray, QString>;
    EXPECT_EQ(c.images, (QList<P>{P("png bytes", "image/png"), P("jpeg bytes", "image/jpeg")}));
    ASSERT_EQ(c.videos.size(), 1);
    // A video is listed by path, name, type and size, here 1234 bytes, and its content is not part
    // of the entry.
    EXPECT_EQ(c.videos.first(), (NoteVideo{clip, QStringLiteral("c.mov"), QStringLiteral("video/quicktime"), 1234}));
    EXPECT_EQ(c.skipped, 3) << "the document, the file without a type and the missing video";
    EXPECT_TRUE(c.text.isEmpty());
}

} // namespace
