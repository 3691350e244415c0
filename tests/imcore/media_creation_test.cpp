/*
 * Covers the ways media gets into a message: by an address that already exists, by a path relative
 * to the user's data folder, and by a direct upload. The first two build messages from tables of
 * cases, check the fields and send them to bob. By-address messages must go out without an upload,
 * while those made from files must come back with an address on the server. The last test calls
 * upload_file without any message, including requests it has to refuse.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace ev = openim::events;

namespace kesh::test {
namespace {

using MediaCreationTest = ImCoreTest;

TEST_F(MediaCreationTest, ByUrlMessagesSendWithoutUploading)
{
    signIn(alice);
    signIn(bob);
    CoreClient& a = *alice.core;
    const QByteArray picture = R"({"uuid":"p1","type":"image/png","size":10,"width":4,"height":3,"url":"https://h/p.png"})";
    const QByteArray big = R"({"uuid":"p2","width":8,"height":6,"url":"https://h/big.png"})";
    // The value to check is found in two steps: elem names the object in the message and key the
    // field within it.
    struct Case {
        const char* name;
        QJsonObject message;
        int contentType;
        const char* elem;
        const char* key;
        QString value;
    };
    // The messages are all created while this table is built and sent later in the loop. The
    // second image gives no big picture and no snapshot, and its snapshot must then carry the
    // source address.
    const Case cases[] = {
        {"image, big given", a.create("create_image_message_by_url", "", picture.constData(), big.constData(), ""), 102,
         "pictureElem", "bigPicture", "https://h/big.png"},
        {"image, snapshot falls back to the source",
         a.create("create_image_message_by_url", "", picture.constData(), "", ""), 102, "pictureElem",
         "snapshotPicture", "https://h/p.png"},
        {"sound", a.create("create_sound_message_by_url", R"({"sourceUrl":"https://h/v.m4a","duration":4,"dataSize":9})"),
         103, "soundElem", "sourceUrl", "https://h/v.m4a"},
        {"video",
         a.create("create_video_message_by_url", R"({"videoUrl":"https://h/c.mp4","snapshotUrl":"https://h/c.jpg","duration":2})"),
         104, "videoElem", "videoUrl", "https://h/c.mp4"},
        {"file", a.create("create_file_message_by_url", R"({"sourceUrl":"https://h/f.pdf","fileName":"f.pdf","fileSize":7})"),
         105, "fileElem", "sourceUrl", "https://h/f.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.message.value("contentType").toInt(), c.contentType);
        QList<int> progress;
        const CoreResult r = a.send(c.message, bob.id, {}, &progress);
        ASSERT_TRUE(r.ok()) << r.code << " " << r.message.toStdString();
        // An empty list shows that no upload progress was reported for this send.
        EXPECT_TRUE(progress.isEmpty()); // nothing to upload
        // Looks at what bob receives and not at alice's own copy, so the address has to survive
        // the trip through the server. Matching on the id skips events for other messages.
        const auto got = bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(c.message.value("clientMsgID").toString()));
        ASSERT_TRUE(got);
        // Picture fields are objects with the address under "url", while the other elements hold
        // it as a plain string. Both forms are handled here.
        const QJsonValue field = got->json().toObject().value(QLatin1String(c.elem)).toObject().value(QLatin1String(c.key));
        EXPECT_EQ(field.isObject() ? field.toObject().value("url").toString() : field.toString(), c.value);
    }
    // Unusable element arguments give no message.
    for (const char* fn : {"create_sound_message_by_url", "create_video_message_by_url", "create_file_message_by_url"})
        EXPECT_TRUE(a.text(fn, "[1]").isEmpty()) << fn;
    // The source picture is not JSON at all here, whereas the calls above get valid JSON of the
    // wrong kind, an array.
    EXPECT_TRUE(a.text("create_image_message_by_url", "", "nope", "", "").isEmpty());
}

TEST_F(MediaCreationTest, RelativePathsAreTakenInsideTheDataFolder)
{
    signIn(alice);
    signIn(bob);
    CoreClient& a = *alice.core;
    // The files must be in place before the table below is built, since the create calls look them
    // up by their bare names.
    const QDir data(alice.data->path());
    QImage(5, 4, QImage::Format_RGB32).save(data.filePath("pic.png"));
    writeFile(data.filePath("voice.m4a"), QByteArray(500, 's'));
    writeFile(data.filePath("clip.mp4"), QByteArray(900, 'v'));
    writeFile(data.filePath("doc.txt"), QByteArray(300, 'd'));

    // urlKey is null for the image, whose address lies one level deeper, in sourcePicture.
    struct Case {
        const char* name;
        QJsonObject message;
        const char* elem;
        const char* pathKey;
        const char* file;
        const char* urlKey;
    };
    const Case cases[] = {
        {"image", a.create("create_image_message", "pic.png"), "pictureElem", "sourcePath", "pic.png", nullptr},
        {"sound", a.create("create_sound_message", "voice.m4a", 2LL), "soundElem", "soundPath", "voice.m4a", "sourceUrl"},
        {"video", a.create("create_video_message", "clip.mp4", "mp4", 3LL, "pic.png"), "videoElem", "videoPath",
         "clip.mp4", "videoUrl"},
        {"file", a.create("create_file_message", "doc.txt", ""), "fileElem", "filePath", "doc.txt", "sourceUrl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject elem = c.message.value(QLatin1String(c.elem)).toObject();
        ASSERT_FALSE(elem.isEmpty());
        // Both paths are cleaned first, so a doubled separator or a "." part doesn't count as a
        // difference.
        EXPECT_EQ(QDir::cleanPath(elem.value(QLatin1String(c.pathKey)).toString()), QDir::cleanPath(data.filePath(c.file)));
        const CoreResult r = a.send(c.message, bob.id, {});
        ASSERT_TRUE(r.ok()) << r.code << " " << r.message.toStdString();
        // The address is read from the answer to the send, because it exists only once the file
        // has been uploaded.
        const QJsonObject sent = r.json().toObject().value(QLatin1String(c.elem)).toObject();
        const QString url = c.urlKey ? sent.value(QLatin1String(c.urlKey)).toString()
                                     : sent.value("sourcePicture").toObject().value("url").toString();
        EXPECT_TRUE(url.startsWith(server_.httpsBase() + "/im-api/object/")) << url.toStdString();
    }
    // The width comes from the picture file itself, which was saved as 5 by 4.
    EXPECT_EQ(cases[0].message.value("pictureElem").toObject().value("sourcePicture").toObject().value("width").toInt(), 5);
    // The file name was passed as an empty string, so the name is taken from the path. The size
    // below equals the 300 bytes written.
    EXPECT_EQ(cases[3].message.value("fileElem").toObject().value("fileName").toString(), "doc.txt");
    EXPECT_EQ(cases[3].message.value("fileElem").toObject().value("fileSize").toInteger(), 300);
    // A relative path that names nothing gives no message.
    EXPECT_TRUE(a.text("create_file_message", "missing.txt", "").isEmpty());
}

TEST_F(MediaCreationTest, UploadFileCalledDirectly)
{
    signIn(alice);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("note.bin"), QByteArray(400000, 'n'));
    // Kept in a variable because the last check of this test sends the very same request again.
    const QByteArray req = QJsonDocument(QJsonObject{{"id", "up-1"}, {"filePath", path}, {"name", "note.bin"},
                                                     {"contentType", "application/octet-stream"}})
                               .toJson(QJsonDocument::Compact);
    // No listener is given. The upload must work without one, and the cast gives the null pointer
    // the callback type.
    const CoreResult r = alice.core->call("upload_file", req.constData(), static_cast<ListenerCb>(nullptr));
    ASSERT_TRUE(r.ok()) << r.code << " " << r.message.toStdString();
    const QString url = r.json().toObject().value("url").toString();
    ASSERT_TRUE(url.startsWith(server_.httpsBase() + "/im-api/object/")) << url.toStdString();

    struct Case {
        const char* name;
        QJsonObject req;
        int code;
    };
    // A file that doesn't exist, a folder and a request without a path are all refused with the
    // same code, 1001, as is the text below that isn't valid JSON.
    const Case refusals[] = {
        {"no file", QJsonObject{{"id", "up-2"}, {"filePath", dir.filePath("none.bin")}}, 1001},
        {"a folder", QJsonObject{{"id", "up-3"}, {"filePath", dir.path()}}, 1001},
        {"no path", QJsonObject{{"id", "up-4"}}, 1001},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        const QByteArray text = QJsonDocument(c.req).toJson(QJsonDocument::Compact);
        EXPECT_EQ(alice.core->call("upload_file", text.constData(), static_cast<ListenerCb>(nullptr)).code, c.code);
    }
    EXPECT_EQ(alice.core->call("upload_file", "{broken", static_cast<ListenerCb>(nullptr)).code, 1001);
    ASSERT_TRUE(alice.core->call("im_logout").ok());
    // This request succeeded at the start of the test, so the logout is the reason it is now
    // refused, with a code different from that of a bad request.
    EXPECT_EQ(alice.core->call("upload_file", req.constData(), static_cast<ListenerCb>(nullptr)).code, 10001);
}

} // namespace
} // namespace kesh::test
