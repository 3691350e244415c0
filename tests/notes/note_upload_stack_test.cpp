// Note uploads through the real IM core against the in-process development
// server: progress reaches the upload that asked for it, and the answer is an
// address on our own server that holds the file.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "src/api/http_client.h"
#include "src/i18n/i18n.h"
#include "src/media/media_url.h"
#include "src/notes/note_image_jobs.h"
#include "src/notes/note_upload.h"
#include "src/util/app_error.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"

using namespace kesh;
using namespace kesh::test;

namespace {

// Fixture that brings up the stack for one user and connects the IM core before a test body runs.
// The steps in SetUp build on one another, so their order matters. A failed ASSERT there makes
// GoogleTest skip the body but still call TearDown.
class NoteUploadStack : public ::testing::Test, protected ImStack {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({QStringLiteral("alice")}));
        remember(QStringLiteral("alice"));
        makeIm(imDeps());
        bootIm();
        ASSERT_TRUE(connectIm());
    }

    void TearDown() override { stopStack(); }

    // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
    // function that returns a string. The QFile closes when it goes out of scope, so the bytes are
    // flushed before the caller hands the path to an upload.
    QString fileOf(const QString& name, qsizetype size, char fill)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, fill));
        return path;
    }

    // Removed with its contents when the fixture is destroyed, which is after TearDown has stopped
    // the stack.
    QTemporaryDir files;
};

TEST_F(NoteUploadStack, TwoUploadsAtOnceEachFollowOnlyTheirOwnProgress)
{
    // The progress callback holds a reference to this object, so it has to stay alive and in place
    // until its upload has been awaited.
    struct Upload {
        QString path;
        QByteArray bytes;
        QList<double> progress;
        std::optional<QString> url;
    };
    // Different sizes and fill letters make mixed-up content visible: the large file is 3 MiB of
    // 'b', the small one 4096 bytes of 's'.
    Upload big{fileOf(QStringLiteral("big.bin"), 3 * 1024 * 1024, 'b')};
    Upload small{fileOf(QStringLiteral("small.bin"), 4096, 's')};
    auto start = [&](Upload& u) {
        return kesh::notes::uploadNoteFileWith(im.get(), u.path, QStringLiteral("application/octet-stream"),
                                         QFileInfo(u.path).fileName(), [&u](double f) { u.progress << f; });
    };
    // Both tasks are created before either is awaited, so the two uploads can overlap. Awaiting
    // the first before starting the second would no longer test the routing between them.
    auto bigTask = start(big);
    auto smallTask = start(small);
    big.url = await(std::move(bigTask));
    small.url = await(std::move(smallTask));

    for (Upload* u : {&big, &small}) {
        ASSERT_TRUE(u->url && u->url->startsWith(QLatin1String("https://"))) << u->path.toStdString();
        ASSERT_FALSE(u->progress.isEmpty()) << u->path.toStdString();
        // Equal neighbours pass, so a fraction may be reported twice, but progress must not go
        // backwards. The last value has to be 1.0.
        EXPECT_TRUE(std::is_sorted(u->progress.begin(), u->progress.end()));
        EXPECT_GE(u->progress.first(), 0.0);
        EXPECT_DOUBLE_EQ(u->progress.last(), 1.0);
        // The stored file is the one uploaded.
        api::HttpRequest get;
        get.url = QUrl(*u->url);
        const api::HttpResponse stored = await(api::sharedHttpClient().send(get));
        QFile f(u->path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(stored.status, 200);
        EXPECT_EQ(stored.body, f.readAll());
    }
    EXPECT_NE(*big.url, *small.url);
    // Both routes are gone once their uploads ended.
    EXPECT_EQ(kesh::notes::NoteUploadRoutes::I().count(), 0);
}

TEST_F(NoteUploadStack, AFailedUploadLeavesNoRouteBehind)
{
    QList<double> heard;
    // This path is inside the temporary directory but no file is created there, so the upload has
    // nothing to read.
    const QString missing = files.filePath(QStringLiteral("gone.png"));
    EXPECT_ANY_THROW(await(kesh::notes::uploadNoteFileWith(im.get(), missing, QStringLiteral("image/png"),
                                                     QStringLiteral("gone.png"), [&](double f) { heard << f; })));
    // The route has to go on the throwing path as well, not just after an upload that completes.
    EXPECT_EQ(kesh::notes::NoteUploadRoutes::I().count(), 0);
    EXPECT_TRUE(heard.isEmpty());
}

// Pasted pictures through the real core: prepared (a picture over 2560 px
// scaled into a JPEG, a small PNG from a data address kept as it is), stored
// on our server, and the temporary files gone; a picture we cannot read fails
// with the text the user sees.
TEST_F(NoteUploadStack, PastedPicturesArePreparedUploadedAndLeaveNoTemporaryFiles)
{
    // The name "x" serves only to learn which directory temporary media paths point to; no such
    // file is made here.
    const QDir temp = QFileInfo(media::tempPath(QStringLiteral("x"))).dir();
    const auto tempCount = [&] { return temp.entryList({"*.jpg", "*.png", "*.gif", "*.webp"}, QDir::Files).size(); };
    // The directory may already hold pictures from elsewhere, so the test compares counts before
    // and after and does not expect it to be empty.
    const qsizetype before = tempCount();
    const auto stored = [](const QString& url) {
        api::HttpRequest get;
        get.url = QUrl(url);
        return await(api::sharedHttpClient().send(get)).body;
    };
    const auto encoded = [](const QImage& image) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return out;
    };

    // The longer side is brought down to 2560 and the other follows in proportion: 1500 * 2560 /
    // 3000 = 1280, the height expected below.
    QImage wide(3000, 1500, QImage::Format_RGB32);
    wide.fill(Qt::darkBlue);
    kesh::notes::NoteImageJob big;
    big.id = 1;
    big.bytes = encoded(wide);
    QList<double> progress;
    const QString bigUrl = await(kesh::notes::uploadNoteImageJobWith(im.get(), big, [&](double f) { progress << f; }));
    ASSERT_TRUE(bigUrl.startsWith(QLatin1String("https://"))) << bigUrl.toStdString();
    const QByteArray bigStored = stored(bigUrl);
    // The kind is read from the stored bytes, so a PNG that merely carried a JPEG name would not
    // pass.
    EXPECT_EQ(kesh::notes::imageKind(bigStored), QStringLiteral("jpeg"));
    EXPECT_EQ(QImage::fromData(bigStored).size(), QSize(2560, 1280));
    EXPECT_FALSE(progress.isEmpty());

    // Well under the size limit and partly transparent, with alpha 120. A JPEG would lose the
    // transparency, so this is a picture that must not be re-encoded.
    QImage small(12, 8, QImage::Format_ARGB32);
    small.fill(QColor(200, 10, 10, 120));
    const QByteArray smallPng = encoded(small);
    kesh::notes::NoteImageJob fromData;
    fromData.id = 2;
    // This job carries its picture in source as a data address and leaves bytes empty, which takes
    // the other way into the preparation step.
    fromData.source = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(smallPng.toBase64());
    const QString smallUrl = await(kesh::notes::uploadNoteImageJobWith(im.get(), fromData, {}));
    EXPECT_EQ(stored(smallUrl), smallPng) << "kept byte for byte";

    kesh::notes::NoteImageJob heic;
    heic.id = 3;
    // The length is given because the data starts with zero bytes, where a C string would end: 4
    // bytes, then 12 characters, make 16. The literal is split since the "f" that follows is a hex
    // digit and would otherwise be read as part of the \x18 escape.
    heic.bytes = QByteArray("\0\0\0\x18" "ftypheic0000", 16);
    try {
        await(kesh::notes::uploadNoteImageJobWith(im.get(), heic, {}));
        // Reached when no exception was thrown, so an accepted picture fails the test here.
        ADD_FAILURE() << "a HEIC picture is refused";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), t(QStringLiteral("notes.imageUnsupported")));
    }
    EXPECT_EQ(tempCount(), before) << "no temporary file left";
}

} // namespace
