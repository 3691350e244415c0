// Chat messages reduced to clips, and clips turned into note lines.
#include "src/notes/from_messages.h"

#include "src/im/msg/message_texts.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace kesh::notes;

namespace {

// The port matters: an address on this host without it is still accepted as the server's own and
// is rewritten to include it.
const char* const kClipServer = "notes.test:8443";

// Builds a message from JSON and fills in a status and sender only where they are absent, so a row
// that tests another status keeps its own value.
openim::Message clipMessage(const char* json)
{
    QJsonObject o = QJsonDocument::fromJson(json).object();
    if (!o.contains(QStringLiteral("status")))
        o.insert(QStringLiteral("status"), 2);
    if (!o.contains(QStringLiteral("sendID")))
        o.insert(QStringLiteral("sendID"), QStringLiteral("u1"));
    return openim::Message::fromJson(o);
}

// Labels that show what they were given.
ClipLabels plainClipLabels()
{
    // Each label echoes its arguments behind a short prefix, so the expected strings below show
    // both which label was used and what was passed to it.
    ClipLabels l;
    l.from = [](const QString& name, qint64 time) { return QStringLiteral("F:%1@%2").arg(name).arg(time); };
    l.voice = [](qint64 s) { return QStringLiteral("V%1").arg(s); };
    l.location = [](const QString& n) { return QStringLiteral("L:") + n; };
    l.card = [](const QString& n) { return QStringLiteral("C:") + n; };
    l.image = QStringLiteral("IMG");
    l.video = QStringLiteral("VID");
    return l;
}

// The server is taken from the environment, which is how the code under test tells its own
// addresses from foreign ones. The variable belongs to the whole process, so it is removed again
// after each test.
class NoteClips : public testing::Test {
protected:
    void SetUp() override { qputenv("KESH_SERVER", kClipServer); }
    void TearDown() override { qunsetenv("KESH_SERVER"); }
};

} // namespace

TEST_F(NoteClips, MessagesBecomeClipsOfTheirKind)
{
    struct Case {
        const char* what;
        const char* json;
        std::optional<ClipKind> kind; // none: no clip
        // Null in the rows of kind other, whose text is compared with the message summary instead.
        const char* text;
        const char* url;
    };
    const Case cases[] = {
        {"text", R"({"contentType":101,"textElem":{"content":"hello"},"senderNickname":"Ann","sendTime":5})", ClipKind::text, "hello", ""},
        {"empty text falls to other", R"({"contentType":101,"textElem":{"content":""}})", ClipKind::other, nullptr, ""},
        {"own picture", R"({"contentType":102,"pictureElem":{"sourcePicture":{"url":"https://notes.test:8443/im-api/object/a.jpg"}}})",
         ClipKind::image, "", "https://notes.test:8443/im-api/object/a.jpg"},
        {"big picture when the source is foreign",
         R"({"contentType":102,"pictureElem":{"sourcePicture":{"url":"https://evil.test/a.jpg"},"bigPicture":{"url":"http://notes.test/b.jpg"}}})",
         ClipKind::image, "", "https://notes.test:8443/b.jpg"},
        {"foreign picture", R"({"contentType":102,"pictureElem":{"sourcePicture":{"url":"https://evil.test/a.jpg"}}})",
         ClipKind::other, nullptr, ""},
        {"voice", R"({"contentType":103,"soundElem":{"duration":7}})", ClipKind::voice, "", ""},
        {"foreign video", R"({"contentType":104,"videoElem":{"videoUrl":"https://evil.test/v.mp4"}})", ClipKind::other, nullptr, ""},
        {"file", R"({"contentType":105,"fileElem":{"sourceUrl":"https://notes.test:8443/f/x.pdf","fileName":"x.pdf"}})",
         ClipKind::file, "", "https://notes.test:8443/f/x.pdf"},
        {"card", R"({"contentType":108,"cardElem":{"nickname":"Bo"}})", ClipKind::card, "Bo", ""},
        {"custom", R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.article\",\"id\":\"a\"}"}})", ClipKind::other, nullptr, ""},
        {"still sending", R"({"contentType":101,"status":1,"textElem":{"content":"x"}})", std::nullopt, "", ""},
        {"failed", R"({"contentType":101,"status":3,"textElem":{"content":"x"}})", std::nullopt, "", ""},
        {"notification", R"({"contentType":1501})", std::nullopt, "", ""},
        {"burn after reading", R"({"contentType":101,"textElem":{"content":"x"},"ex":"{\"burn\":10}"})", std::nullopt, "", ""},
        {"view once", R"({"contentType":102,"ex":"{\"once\":true}"})", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        const openim::Message m = clipMessage(c.json);
        const std::optional<NoteClip> clip = clipOf(m, QStringLiteral("me"));
        // Has to end the test on a mismatch, because both optionals are dereferenced further down.
        ASSERT_EQ(clip.has_value(), c.kind.has_value()) << c.what;
        if (!clip)
            continue;
        EXPECT_EQ(clip->kind, *c.kind) << c.what;
        EXPECT_EQ(clip->url, QLatin1String(c.url)) << c.what;
        if (clip->kind == ClipKind::other) {
            // The one-line summary stands for the content (empty for an empty text).
            EXPECT_EQ(clip->text, kesh::im::msg::summaryOf(m, QStringLiteral("me"))) << c.what;
            EXPECT_EQ(clip->summary, clip->text) << c.what;
        } else {
            EXPECT_EQ(clip->text, QLatin1String(c.text)) << c.what;
        }
    }
    // Depends on the first row staying the text message that carries the nickname and the send
    // time.
    const NoteClip text = *clipOf(clipMessage(cases[0].json), QStringLiteral("me"));
    EXPECT_EQ(text.sender, QStringLiteral("Ann"));
    EXPECT_EQ(text.time, 5);
    EXPECT_TRUE(text.summary.isEmpty());
    // With no sendTime in the message, the clip takes its time from createTime.
    const NoteClip voice = *clipOf(clipMessage(R"({"contentType":103,"soundElem":{"duration":7},"createTime":9})"), QStringLiteral("me"));
    EXPECT_EQ(voice.sender, QStringLiteral("u1")); // no nickname: the sender's id
    EXPECT_EQ(voice.time, 9);
    EXPECT_EQ(voice.seconds, 7);
}

TEST_F(NoteClips, ATextThenACaptionedPictureGiveTheLinesInTimeOrder)
{
    const QString u = QStringLiteral("https://notes.test:8443/im-api/object/p.jpg");
    // The clip is filled by position, so reordering the fields of NoteClip would quietly change
    // what these tests build.
    NoteClip picture{QStringLiteral("Bo"), 61000, ClipKind::image, {}, u, {}, 0, QStringLiteral("the lake"), QStringLiteral("[p]")};
    NoteClip text{QStringLiteral("Ann"), 1000, ClipKind::text, QStringLiteral("  Plans for\tthe   weekend trip\n")};
    // Picked in any order, kept in time order.
    const NoteAppendContent c = buildNoteContent({picture, text}, plainClipLabels());
    // Inside the raw literal \t and \n are JSON escapes, decoded by fromJson and not by the
    // compiler. Each clip gives a grey header line and then its body, and the caption follows the
    // picture as a line of its own. The text loses its trailing newline but keeps its leading
    // spaces and inner whitespace.
    const QJsonArray want = QJsonDocument::fromJson(QStringLiteral(R"([
        {"insert":"F:Ann@1000","attributes":{"color":"#888888"}},{"insert":"\n"},
        {"insert":"  Plans for\tthe   weekend trip"},{"insert":"\n"},
        {"insert":"F:Bo@61000","attributes":{"color":"#888888"}},{"insert":"\n"},
        {"insert":{"image":"%1"}},{"insert":"\n"},
        {"insert":"the lake"},{"insert":"\n"}])").arg(u).toUtf8()).array();
    EXPECT_EQ(c.ops, want);
    // The plain text differs from the operations: it is trimmed at the front as well, and the
    // picture leaves no line, only its caption.
    EXPECT_EQ(c.text, QStringLiteral("F:Ann@1000\nPlans for\tthe   weekend trip\nF:Bo@61000\nthe lake"));
    // The title comes from the earliest clip, with each run of whitespace reduced to one space and
    // the result cut at 20 characters, which falls inside "weekend".
    EXPECT_EQ(c.title, QStringLiteral("Plans for the weeken"));
    EXPECT_EQ(c.thumb, u);
    EXPECT_EQ(QJsonDocument::fromJson(c.delta().toUtf8()).object().value(QStringLiteral("ops")).toArray(), want);
}

TEST_F(NoteClips, BodiesTitlesAndThumbnailsByKind)
{
    const ClipLabels l = plainClipLabels();
    struct Case {
        const char* what;
        NoteClip clip;
        QJsonObject bodyOp; // the operation after the header line
        const char* title;
    };
    // On the server but outside /im-api/object/, so the picture goes into the body while the
    // thumbnail stays empty. In the test above, the picture under that path did become the
    // thumbnail.
    const QString foreignPic = QStringLiteral("https://notes.test:8443/other/p.jpg");
    // A file without a name takes the last part of its address, percent-decoded for display, while
    // the link keeps the encoded form. The title is the summary where there is one; the location
    // has none and uses its label. In the astral row every emoji takes two UTF-16 units, so a cut
    // at 20 units would leave only ten; the title counts whole characters instead.
    const Case cases[] = {
        {"file without a name", {QStringLiteral("A"), 1, ClipKind::file, {}, QStringLiteral("https://notes.test:8443/f/Tax%20form.pdf")},
         {{"insert", "Tax form.pdf"}, {"attributes", QJsonObject{{"link", "https://notes.test:8443/f/Tax%20form.pdf"}}}}, "Tax form.pdf"},
        {"video", {QStringLiteral("A"), 1, ClipKind::video, {}, QStringLiteral("https://notes.test:8443/v.mp4"), {}, 0, {}, QStringLiteral("[v]")},
         {{"insert", "VID"}, {"attributes", QJsonObject{{"link", "https://notes.test:8443/v.mp4"}}}}, "[v]"},
        {"voice", {QStringLiteral("A"), 1, ClipKind::voice, {}, {}, {}, 12, {}, QStringLiteral("[voice]")}, {{"insert", "V12"}}, "[voice]"},
        {"location", {QStringLiteral("A"), 1, ClipKind::location, QStringLiteral("1 Shore Rd")}, {{"insert", "L:1 Shore Rd"}}, "L:1 Shore Rd"},
        {"astral title", {QStringLiteral("A"), 1, ClipKind::text, QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀")},
         {{"insert", "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"}}, "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"},
        {"picture off the object storage", {QStringLiteral("A"), 1, ClipKind::image, {}, foreignPic, {}, 0, {}, QStringLiteral("[p]")},
         {{"insert", QJsonObject{{"image", foreignPic}}}}, "[p]"},
    };
    for (const Case& c : cases) {
        const NoteAppendContent out = buildNoteContent({c.clip}, l);
        // A single clip gives at least the header, a newline, the body and a newline, which puts
        // the body at index 2. The size is asserted first so that the index is valid.
        ASSERT_GE(out.ops.size(), 4) << c.what;
        EXPECT_EQ(out.ops[2].toObject(), c.bodyOp) << c.what;
        EXPECT_EQ(out.title, QString::fromUtf8(c.title)) << c.what;
        EXPECT_TRUE(out.thumb.isEmpty()) << c.what;
    }
}
