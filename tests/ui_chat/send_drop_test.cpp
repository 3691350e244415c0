// Drops, pastes and clipboard copies of the chat page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/ui/viewer/copy_media.h"
#include "src/ui/chat/drop_files.h"
#include "tests/support/await.h"
#include "tests/ui_chat/send_fixture.h"

namespace kesh::test {
namespace {

using ui::chat::DropKind;
using ui::pick::SendItem;
using ui::pick::SendKind;

// Only the text after the last dot of the last path part decides, whatever its case. Anything
// unlisted falls back to a plain file.
TEST(DropKinds, FollowTheEndingOfTheWholePath)
{
    // The awkward rows guard the edges: "x.jpg.txt" goes by its last ending, "/a/jpg" has no dot
    // at all, "x.heic" is not in the image list, and "/photos.jpg/readme" must not take its kind
    // from a folder name. The backslash path checks Windows separators.
    const QList<std::pair<QString, DropKind>> cases{
        {"/a/PHOTO.JPG", DropKind::image},   {"/a/x.jpeg", DropKind::image},   {"/a/x.Png", DropKind::image},
        {"/a/x.gif", DropKind::image},       {"/a/x.webp", DropKind::image},   {"/a/x.bmp", DropKind::image},
        {"/a/clip.MKV", DropKind::video},    {"/a/x.mp4", DropKind::video},    {"/a/x.mov", DropKind::video},
        {"/a/x.3gp", DropKind::video},       {"/a/x.webm", DropKind::video},   {"/a/x.avi", DropKind::video},
        {"/a/x.m4v", DropKind::video},       {"/a/notes.txt", DropKind::file}, {"/a/x.jpg.txt", DropKind::file},
        {"/a/jpg", DropKind::file},          {"/a/x.heic", DropKind::file},    {"C:\\d\\x.PNG", DropKind::image},
        {"/photos.jpg/readme", DropKind::file},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(ui::chat::dropKindOf(path), kind) << path.toStdString();
}

// Gives a test real files and folders on disk, since drops are sorted by what the paths really
// are. Each test gets a fresh fixture, so names such as "f0.txt" can be reused across tests.
class Drops : public ::testing::Test {
protected:
    // Deleted with everything in it when the fixture goes, so paths from file() and folder() are
    // valid only within one test.
    QTemporaryDir dir;

    // Returns the full path of the new file. The local QFile closes on return, so the bytes are
    // flushed before a caller asks for the size.
    QString file(const QString& name, const QByteArray& bytes = "data")
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QString folder(const QString& name)
    {
        EXPECT_TRUE(QDir(dir.path()).mkpath(name));
        return dir.filePath(name);
    }
};

// Folders are dropped before the limit is applied, and the first twenty files keep their given
// order. The two flags are independent of each other.
TEST_F(Drops, FoldersAreLeftOutAndAtMostTwentyFilesKept)
{
    QStringList many;
    // Five more than the limit, so that a cut is visible: f0 to f19 stay and f20 to f24 go.
    for (int i = 0; i < 25; ++i)
        many << file(QStringLiteral("f%1.txt").arg(i));
    struct Case {
        const char* name;
        QStringList given;
        bool hadFolders;
        QStringList kept;
        bool tooMany;
    };
    const QString sub = folder("sub");
    // With the folder put first, one file still comes through. Exactly twenty files must not set
    // tooMany, which pins the limit as "more than twenty" rather than "twenty or more".
    const QList<Case> cases{
        {"twentyFiveAndAFolder", many + QStringList{sub}, true, many.mid(0, 20), true},
        {"onlyAFolder", {sub}, true, {}, false},
        {"exactlyTwenty", many.mid(0, 20), false, many.mid(0, 20), false},
        {"folderFirst", {sub, many[0]}, true, {many[0]}, false},
        {"nothing", {}, false, {}, false},
    };
    for (const Case& c : cases) {
        const ui::chat::DroppedFiles got = ui::chat::droppedFiles(c.given);
        EXPECT_EQ(got.paths, c.kept) << c.name;
        EXPECT_EQ(got.tooMany, c.tooMany) << c.name;
        EXPECT_EQ(got.hadFolders, c.hadFolders) << c.name;
    }
}

// The input breaks both rules at once, and only one toast may appear: the one about the limit wins
// over the one about folders.
TEST_F(Drops, TwentyFiveFilesAndAFolderShowOnlyTheTooManyToastAndPreviewTwenty)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    // Answering with nullopt gives the preview no choice to send. The rig records the items before
    // it asks choose, so they can still be checked.
    rig.choose = [](const QList<SendItem>&, const ui::pick::SendPreviewOptions&) { return std::nullopt; };
    QStringList paths;
    for (int i = 0; i < 25; ++i)
        paths << file(QStringLiteral("f%1.txt").arg(i));
    paths << folder("sub");
    await(rig.send().onDrop(paths));
    EXPECT_EQ(rig.state.toasts, QStringList{t(QStringLiteral("chat.dropTooMany"), {{QStringLiteral("n"), QStringLiteral("20")}})});
    ASSERT_EQ(rig.previews.size(), 1);
    EXPECT_EQ(rig.previews[0].size(), 20);
}

// Once the folder is left out nothing remains, so the flow ends with a toast before any preview is
// requested.
TEST_F(Drops, OnlyAFolderSaysSoAndOpensNoPreview)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    await(rig.send().onDrop({folder("sub")}));
    EXPECT_EQ(rig.state.toasts, QStringList{t(QStringLiteral("chat.dropFolder"))});
    EXPECT_TRUE(rig.previews.isEmpty());
}

TEST_F(Drops, ItemsCarryNameKindAndTheSizeOfFiles)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    rig.choose = [](const QList<SendItem>&, const ui::pick::SendPreviewOptions&) { return std::nullopt; };
    const QString photo = file("PHOTO.JPG");
    const QString clip = file("clip.MKV");
    const QString notes = file("notes.txt", "0123456789");
    await(rig.send().onDrop({photo, clip, notes}));
    ASSERT_EQ(rig.previews.size(), 1);
    // Sizes are filled in only for plain files. The photo and the clip hold four bytes each yet
    // report 0, while notes.txt reports its 10 bytes. Names keep their original case although the
    // kind ignores it.
    EXPECT_EQ(rig.previews[0], (QList<SendItem>{{photo, SendKind::image, "PHOTO.JPG", 0},
                                                {clip, SendKind::video, "clip.MKV", 0},
                                                {notes, SendKind::file, "notes.txt", 10}}));
    EXPECT_TRUE(rig.state.toasts.isEmpty());
}

// The three attempts share one rig, so toasts add up and the final check on previews covers all of
// them.
TEST_F(Drops, ADisabledOrUnreadyChatTakesNothing)
{
    const QString notes = file("notes.txt");
    SendRig rig(oneToOne(QStringLiteral("bob")));
    rig.state.disabled = QStringLiteral("You were removed");
    await(rig.send().onDrop({notes}));
    // The reason is shown word for word, not wrapped in another text.
    EXPECT_EQ(rig.state.toasts, QStringList{QStringLiteral("You were removed")});
    // A pasted picture in a disabled chat: nothing, not even a toast.
    await(rig.send().pasteImage(QByteArray("png")));
    // Still the single toast from the drop above. Pasting a picture is silent where dropping a
    // file is not.
    EXPECT_EQ(rig.state.toasts.size(), 1);

    // The reason is cleared first, so that being unready is the only thing left to stop the next
    // drop.
    rig.state.disabled.reset();
    rig.state.ready = false;
    await(rig.send().onDrop({notes}));
    EXPECT_EQ(rig.state.toasts.last(), t(QStringLiteral("app.chat.chatPage.connecting")));
    EXPECT_TRUE(rig.previews.isEmpty());
}

// One paste uses exactly one source. The later sources stay filled in the first cases to prove
// that they are ignored once an earlier one has answered.
TEST_F(Drops, PastesTryFilesThenAPictureThenText)
{
    const QString notes = file("notes.txt");
    QByteArray png;
    {
        // Encodes a real picture in memory. The same bytes are compared later with the file that
        // the paste wrote.
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(&b, "PNG");
    }
    struct Case {
        const char* name;
        QStringList files;
        bool filesFail;
        QByteArray image;
        QString text;
        int previews;
        QString composer;
    };
    // A failing file lookup counts as no files, so the picture is still tried. Text is appended to
    // the draft as it stands: "draft" and " more" give "draft more". An empty clipboard changes
    // nothing.
    const QList<Case> cases{
        {"files", {notes}, false, png, "text", 1, "draft"},
        {"picture", {}, false, png, "text", 1, "draft"},
        {"picture after a failing host", {}, true, png, "text", 1, "draft"},
        {"text", {}, false, {}, " more", 0, "draft more"},
        {"empty", {}, false, {}, {}, 0, "draft"},
    };
    for (const Case& c : cases) {
        SendRig rig(oneToOne(QStringLiteral("bob")));
        rig.state.composer = QStringLiteral("draft");
        rig.choose = [](const QList<SendItem>&, const ui::pick::SendPreviewOptions&) { return std::nullopt; };
        // The inner lambda captures nothing and takes its data by value. Parameters are copied
        // into the coroutine frame, whereas captures would live in a temporary closure that is
        // gone once the full expression ends.
        rig.platform.clipboardFiles = [c] {
            return [](QStringList f, bool fail) -> QCoro::Task<QStringList> {
                // Thrown inside the coroutine, so the error reaches the caller when it awaits the
                // task, not when it calls clipboardFiles.
                if (fail)
                    throw std::runtime_error("no host");
                co_return f;
            }(c.files, c.filesFail);
        };
        rig.platform.clipboardImage = [c] { return [](QByteArray b) -> QCoro::Task<QByteArray> { co_return b; }(c.image); };
        rig.platform.clipboardText = [c] { return c.text; };
        await(rig.send().pasteAnywhere());
        EXPECT_EQ(rig.previews.size(), c.previews) << c.name;
        EXPECT_EQ(rig.state.composer, c.composer) << c.name;
        // Only the picture cases get here. The pasted bytes must sit unchanged in a .png file that
        // can still be read after the preview ended without a choice.
        if (c.previews == 1 && c.files.isEmpty()) {
            const SendItem item = rig.previews[0][0];
            EXPECT_EQ(item.kind, SendKind::image) << c.name;
            EXPECT_TRUE(item.path.endsWith(".png")) << c.name;
            QFile f(item.path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), png) << c.name;
        }
    }
}

// The return value tells whether the key was taken as a page paste. False leaves the key to
// whoever else handles it.
TEST(PasteKey, OnlyThePasteChordAwayFromTextFields)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    // All three sources are empty, so accepting the chord has nothing to preview or insert.
    rig.platform.clipboardFiles = [] { return []() -> QCoro::Task<QStringList> { co_return {}; }(); };
    rig.platform.clipboardImage = [] { return []() -> QCoro::Task<QByteArray> { co_return {}; }(); };
    rig.platform.clipboardText = [] { return QString(); };
    rig.page.show();
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    // An extra modifier makes it a different chord, so Ctrl+Shift+V is refused. The same holds for
    // V alone and for the key release.
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_V, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(rig.send().pasteKey(&paste));
    EXPECT_FALSE(rig.send().pasteKey(&shifted));
    EXPECT_FALSE(rig.send().pasteKey(&plain));
    EXPECT_FALSE(rig.send().pasteKey(&release));

    auto* field = new QLineEdit(&rig.page);
    field->show();
    field->setFocus();
    QApplication::setActiveWindow(&rig.page);
    // Focus arrives through the event loop, so the test waits up to two seconds for it instead of
    // checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 2000));
    // The very event accepted above is now refused, because a focused text field does its own
    // pasting.
    EXPECT_FALSE(rig.send().pasteKey(&paste));
}

// Two captures in a row on one rig: the first yields nothing and must lead to the explanation, the
// second yields a picture and must lead to the preview.
TEST(PasteKey, ScreenshotsGoToThePreviewOrExplainAccess)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    int explained = 0;
    QList<bool> hides;
    rig.platform.screenshotHide = [] { return true; };
    rig.platform.captureScreen = [&hides](bool hide) {
        // Appending first makes the list size the number of the current call: 1 for the first
        // capture, which gives nullopt, and 2 for the second.
        hides << hide;
        return [](qsizetype n) -> QCoro::Task<std::optional<QByteArray>> {
            if (n == 1)
                co_return std::nullopt;
            // The length is given explicitly: 8 bytes of PNG signature plus the 4 of "rest".
            co_return QByteArray("\x89PNG\r\n\x1a\nrest", 12);
        }(hides.size());
    };
    rig.platform.explainScreenAccess = [&explained](QWidget*) {
        ++explained;
        return []() -> QCoro::Task<> { co_return; }();
    };
    rig.choose = [](const QList<SendItem>&, const ui::pick::SendPreviewOptions&) { return std::nullopt; };
    await(rig.send().screenshot());
    EXPECT_EQ(explained, 1);
    EXPECT_TRUE(rig.previews.isEmpty());
    await(rig.send().screenshot());
    EXPECT_EQ(explained, 1);
    ASSERT_EQ(rig.previews.size(), 1);
    // Both captures were told to hide, which is the answer screenshotHide gave.
    EXPECT_EQ(hides, (QList<bool>{true, true}));
}

// ---- clipboard copies ----

openim::Message mediaMessage(int type, const QString& local, const QString& url, const QString& name = {})
{
    openim::Message m;
    m.contentType = type;
    if (type == 102) {
        openim::PictureElem& e = m.pictureElem.emplace();
        e.sourcePath = local;
        e.sourcePicture.emplace().url = url;
    } else if (type == 104) {
        openim::VideoElem& e = m.videoElem.emplace();
        e.videoPath = local;
        e.videoUrl = url;
    } else if (type == 105) {
        openim::FileElem& e = m.fileElem.emplace();
        e.filePath = local;
        e.sourceUrl = url;
        e.fileName = name;
    }
    return m;
}

// A local path counts only if the message is one's own and the file exists. An address counts only
// if it is on the configured server. With neither left there is no source.
TEST(CopySource, PrefersOwnExistingFilesAndOnlyServerAddresses)
{
    QTemporaryDir dir;
    const QString local = dir.filePath("mine.jpg");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // Must be set before copySource runs, as the server address in the cases is matched against
    // it. It stays set for the rest of the process.
    qputenv("KESH_SERVER", "127.0.0.1:8787");
    const QString server = QStringLiteral("https://127.0.0.1:8787/objects/a/clip.mp4");
    const QString foreign = QStringLiteral("https://elsewhere.example/x.jpg");
    // The prefix shows in the result which branch called it: a video gives "v:clip.mp4", while
    // pictures are always named "image" and so never show "p:".
    const auto name = [](const QString& source, bool video) { return (video ? "v:" : "p:") + source.section('/', -1); };
    struct Case {
        const char* name;
        openim::Message message;
        bool own;
        std::optional<ui::viewer::CopySource> want;
    };
    // Someone else's message loses its path even though the file exists. Empty strings become
    // nullopt in the result, and a file without a name is called "file".
    const QList<Case> cases{
        {"ownPicture", mediaMessage(102, local, server), true, ui::viewer::CopySource{true, local, "image", server}},
        {"someoneElsesPicture", mediaMessage(102, local, server), false, ui::viewer::CopySource{true, std::nullopt, "image", server}},
        {"foreignAddressOnly", mediaMessage(102, "", foreign), true, std::nullopt},
        {"ownMissingFile", mediaMessage(102, dir.filePath("gone.jpg"), ""), true, std::nullopt},
        {"video", mediaMessage(104, "", server), false, ui::viewer::CopySource{false, std::nullopt, "v:clip.mp4", server}},
        {"videoNeither", mediaMessage(104, "", foreign), true, std::nullopt},
        {"fileNamed", mediaMessage(105, local, "", "Report.pdf"), true, ui::viewer::CopySource{false, local, "Report.pdf", std::nullopt}},
        {"fileUnnamed", mediaMessage(105, "", server), false, ui::viewer::CopySource{false, std::nullopt, "file", server}},
        {"text", mediaMessage(101, "", ""), true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::viewer::copySource(c.message, c.own, name), c.want) << c.name;
}

TEST(CopyMedia, PicturesGoAsPngAndOthersAsFiles)
{
    QTemporaryDir dir;
    const QString jpeg = dir.filePath("a.jpg");
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(jpeg, "JPEG"));
    const QString png = dir.filePath("b.png");
    ASSERT_TRUE(image.save(png, "PNG"));
    QFile pf(png);
    ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
    const QByteArray pngBytes = pf.readAll();

    QList<QByteArray> images;
    QList<QStringList> files;
    QStringList downloads;
    bool answer = true;
    ui::viewer::ClipboardHost host;
    // The answer is passed by value at call time, so a later change to it affects only later
    // copies.
    host.setImage = [&](QByteArray b) {
        images << b;
        return [](bool a) -> QCoro::Task<bool> { co_return a; }(answer);
    };
    host.setFiles = [&](QStringList p) {
        files << p;
        return [](bool a) -> QCoro::Task<bool> { co_return a; }(answer);
    };
    // Whatever the address, the download gives the path of the PNG on disk, and the log line joins
    // address and name with a space.
    host.download = [&](QString url, QString name) {
        downloads << url + " " + name;
        return [](QString path) -> QCoro::Task<QString> { co_return path; }(png);
    };

    await(ui::viewer::copyMedia({true, jpeg, "image", std::nullopt}, host));
    ASSERT_EQ(images.size(), 1);
    EXPECT_TRUE(ui::viewer::isPng(images[0]));
    // Only the dimensions are compared with the source, since JPEG is lossy and its pixels may
    // differ.
    EXPECT_EQ(QImage::fromData(images[0]).size(), QSize(6, 4));

    // A cached file that is already PNG goes unchanged, fetched under its name.
    await(ui::viewer::copyMedia({true, std::nullopt, "image", "https://h/x"}, host));
    EXPECT_EQ(images.last(), pngBytes);
    EXPECT_EQ(downloads, QStringList{"https://h/x image"});

    await(ui::viewer::copyMedia({false, jpeg, "a.jpg", std::nullopt}, host));
    // Non-pictures are handed over as paths, even when the file happens to be a JPEG.
    EXPECT_EQ(files, QList<QStringList>{{jpeg}});

    // A host that answers false must surface as an exception, so that a refused copy cannot pass
    // for a finished one.
    answer = false;
    try {
        await(ui::viewer::copyMedia({false, jpeg, "a.jpg", std::nullopt}, host));
        ADD_FAILURE() << "a refused copy passed";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "clipboard");
    }
}

// The check looks at the eight signature bytes alone: seven are too few, eight are enough.
TEST(PngOf, KeepsPngAndFailsOnWhatDoesNotDecode)
{
    EXPECT_FALSE(ui::viewer::isPng(QByteArray("\x89PNG\r\n\x1a", 7)));
    EXPECT_TRUE(ui::viewer::isPng(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    // The signature plus ten bytes of nonsense. It comes back untouched, which shows that data
    // with a PNG signature is not decoded again.
    const QByteArray already("\x89PNG\r\n\x1a\nnot really", 18);
    EXPECT_EQ(await(ui::viewer::pngOf(already)), already);
    try {
        await(ui::viewer::pngOf(QByteArray("garbage")));
        ADD_FAILURE() << "garbage became a PNG";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "png");
    }
}

// Query and fragment are cut off, and the case of the extension is kept. Without a usable
// extension, a name starting with "kesh-" is made up, ending in .mp4 for video and .jpg otherwise.
TEST(SaveName, KeepsShortExtensionsElseMakesOne)
{
    EXPECT_EQ(ui::viewer::defaultSaveName("https://h/o/clip.MP4?x=1#y", true), "clip.MP4");
    EXPECT_EQ(ui::viewer::defaultSaveName("C:\\v\\movie.mkv", true), "movie.mkv");
    EXPECT_TRUE(ui::viewer::defaultSaveName("https://h/o/blob", true).endsWith(".mp4"));
    EXPECT_TRUE(ui::viewer::defaultSaveName("/a/b.toolongext", false).startsWith("kesh-"));
    EXPECT_TRUE(ui::viewer::defaultSaveName("/a/b.toolongext", false).endsWith(".jpg"));
}

} // namespace
} // namespace kesh::test
