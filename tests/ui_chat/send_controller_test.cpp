// The chat page's send paths over scripted builders and a scripted outbox:
// which builder each text uses, the rows a send leaves, what survives a
// failure, and how previewed items are sent.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QTemporaryDir>

#include "src/i18n/i18n.h"
#include "src/im/msg/ex_json.h"
#include "src/media/upload_limits.h"
#include "tests/support/await.h"
#include "tests/ui_chat/send_fixture.h"

namespace kesh::test {
namespace {

using ui::pick::SendItem;
using ui::pick::SendKind;

// A message fit to be replied to. The statuses in these tests are 1 for sending, 2 for sent and 3
// for failed; rowTexts gives them as "id:status".
openim::Message target(const QString& id)
{
    openim::Message m = message(id);
    m.status = 2;
    m.textElem.emplace().content = QStringLiteral("earlier");
    return m;
}

// The "cannot send" toast whose failure text names the cause.
bool isCannotSend(const QString& toast, const QString& cause)
{
    // Formatting with an empty cause yields the fixed part of the text. Using it as a prefix works
    // only while the translation puts the cause at its end.
    const QString empty = t(QStringLiteral("app.chat.chatPage.cannotSend"), {{QStringLiteral("err"), QString()}});
    return toast.startsWith(empty) && toast.contains(cause);
}

QJsonObject exOf(const openim::Message& m)
{
    return im::msg::readEx(m.ex.value_or(QString()));
}

// The cases fill this by position. The list at is compared only when the expected builder is
// createTextAtMessage.
struct TextCase {
    const char* name;
    bool group;
    bool channel;
    int role;
    bool reply;
    QString text;
    QString builder;
    QStringList at;
};

class TextSends : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextSends, BuildTheRightMessageAndClearTheComposerOnceBuilt)
{
    const TextCase& c = GetParam();
    SendRig rig(c.group ? groupChat(QStringLiteral("g1")) : oneToOne(QStringLiteral("bob")));
    rig.state.channel = c.channel;
    rig.state.role = c.role;
    // A pick of Bob is remembered in every case, even where the text does not name him. In the
    // group cases about everyone it must therefore add neither a mention of bob nor the mention
    // builder.
    rig.state.mentions = {{QStringLiteral("bob"), QStringLiteral("Bob")}};
    // The added blanks must not affect the choice of builder.
    rig.state.composer = "  " + c.text + " ";
    if (c.reply)
        rig.state.reply = target(QStringLiteral("r1"));

    await(rig.send().sendText());

    // Fatal on a mismatch, since arguments[0] and the rows below presuppose exactly one call.
    ASSERT_EQ(rig.builders.calls, QStringList{c.builder});
    if (c.builder == QLatin1String("createTextAtMessage")) {
        QStringList ids;
        for (const rt::Value& v : rig.builders.arguments[0].value(QStringLiteral("atUserIDList")).toList())
            ids << v.toString();
        EXPECT_EQ(ids, c.at);
    }
    EXPECT_EQ(rig.state.composer, QString());
    EXPECT_FALSE(rig.state.reply.has_value());
    // Shown at once as sending, then replaced by the server's copy.
    EXPECT_EQ(rig.rowTexts(), (QStringList{"m1:1", "m1:2"}));
    // upserts[0] is the row shown before delivery, so its sender and times must be filled in on
    // this side and cannot come from the server's copy.
    EXPECT_EQ(rig.state.upserts[0].sendID, QStringLiteral("alice"));
    EXPECT_EQ(rig.state.upserts[0].createTime, 1700000000000);
    EXPECT_EQ(rig.state.upserts[0].sendTime, 1700000000000);
    ASSERT_EQ(rig.core.delivered.size(), 1);
    // Exactly one of group and peer may be set, depending on the kind of chat.
    EXPECT_EQ(rig.core.delivered[0].group, c.group ? std::optional<QString>(QStringLiteral("g1")) : std::nullopt);
    EXPECT_EQ(rig.core.delivered[0].peer, c.group ? std::nullopt : std::optional<QString>(QStringLiteral("bob")));
    EXPECT_TRUE(rig.state.toasts.isEmpty()) << rig.state.toasts.join("|").toStdString();
}

// A mention takes precedence over a reply: mentionAndReply expects the mention builder, not the
// quote builder. A channel sends plain text even with role 100. The text for everyone becomes a
// mention with role 60 and stays plain text with role 20. The names become part of the test names,
// so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Chat, TextSends,
    ::testing::Values(TextCase{"plain", false, false, 0, false, "hello", "createTextMessage", {}},
                      TextCase{"reply", false, false, 0, true, "yes", "createQuoteMessage", {}},
                      TextCase{"mention", true, false, 20, false, "hi @Bob", "createTextAtMessage", {"bob"}},
                      TextCase{"mentionAndReply", true, false, 20, true, "@Bob ok", "createTextAtMessage", {"bob"}},
                      TextCase{"channelMention", true, true, 100, false, "hi @Bob", "createTextMessage", {}},
                      TextCase{"everyoneAdmin", true, false, 60, false, "@所有人 meet", "createTextAtMessage", {"AtAllTag"}},
                      TextCase{"everyoneMember", true, false, 20, false, "@所有人 meet", "createTextMessage", {}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(ChatSendText, ABuilderFailureKeepsTheTextAndTheReplyAndSaysSo)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    rig.builders.failing = {QStringLiteral("createQuoteMessage")};
    rig.state.composer = QStringLiteral("answer");
    rig.state.reply = target(QStringLiteral("r1"));

    await(rig.send().sendText());

    // The composer and the reply may be cleared only after the builder has succeeded; cleared
    // earlier, the user's text would be lost here.
    EXPECT_EQ(rig.state.composer, QStringLiteral("answer"));
    ASSERT_TRUE(rig.state.reply.has_value());
    EXPECT_EQ(rig.state.reply->clientMsgID, QStringLiteral("r1"));
    ASSERT_EQ(rig.state.toasts.size(), 1);
    EXPECT_TRUE(isCannotSend(rig.state.toasts[0], QStringLiteral("builder down"))) << rig.state.toasts[0].toStdString();
    // A row is made from the built message, so a failed build leaves none behind.
    EXPECT_TRUE(rig.state.upserts.isEmpty());
    EXPECT_TRUE(rig.core.delivered.isEmpty());

    // The next try, with the builder back, sends the kept text as a quote.
    rig.builders.failing.clear();
    await(rig.send().sendText());
    // last() is the retry, whether or not the builder log also holds the failed call.
    EXPECT_EQ(rig.builders.calls.last(), QStringLiteral("createQuoteMessage"));
    EXPECT_EQ(rig.state.composer, QString());
    EXPECT_FALSE(rig.state.reply.has_value());
    EXPECT_EQ(rig.core.delivered.size(), 1);
}

// The composer is cleared only if it still holds the text that was taken for sending.
TEST(ChatSendText, TextTypedWhileBuildingStays)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    rig.state.composer = QStringLiteral("first");
    // Deliberately not awaited yet: the send has taken "first" and is suspended in the builder
    // when the composer changes below.
    auto sending = rig.send().sendText();
    // The builder answers from the event loop; the user types on meanwhile.
    rig.state.composer = QStringLiteral("first and more");
    await(std::move(sending));
    EXPECT_EQ(rig.state.composer, QStringLiteral("first and more"));
    EXPECT_EQ(rig.core.delivered.size(), 1);
}

// Covers the gates in front of a send: blank text is ignored silently, a chat that is not ready
// gives a toast, and an edit in progress takes the text away from the builders.
TEST(ChatSendText, NothingLeavesBeforeTheChecksPass)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    rig.state.composer = QStringLiteral("   ");
    await(rig.send().sendText());
    EXPECT_EQ(rig.state.composer, QStringLiteral("   "));
    EXPECT_TRUE(rig.state.toasts.isEmpty());

    rig.state.composer = QStringLiteral("later");
    rig.state.ready = false;
    await(rig.send().sendText());
    // Not being ready must not cost the user the typed text, so it is checked along with the
    // toast.
    EXPECT_EQ(rig.state.toasts, QStringList{t(QStringLiteral("app.chat.chatPage.connecting"))});
    EXPECT_EQ(rig.state.composer, QStringLiteral("later"));

    rig.state.ready = true;
    rig.state.editing = true;
    await(rig.send().sendText());
    // While editing, the text goes to the edit path, and neither a builder nor the outbox is
    // touched.
    EXPECT_EQ(rig.state.edits, QStringList{QStringLiteral("later")});
    EXPECT_TRUE(rig.builders.calls.isEmpty());
    EXPECT_TRUE(rig.core.delivered.isEmpty());

    // Not ready: every other entry says so and builds nothing.
    rig.state.ready = false;
    // Emptied so that the 4 below means one toast for each of the four calls.
    rig.state.toasts.clear();
    await(rig.send().sendCommand(QStringLiteral("/start")));
    await(rig.send().sendSticker(im::Sticker{im::kDefaultMascot, QStringLiteral("hi")}));
    // The file does not have to exist, because the ready check comes before the path is used.
    await(rig.send().sendVoice(QStringLiteral("/tmp/none.m4a"), 3));
    await(rig.send().attach(ui::composer::AttachKind::media));
    EXPECT_EQ(rig.state.toasts.size(), 4);
    EXPECT_TRUE(rig.builders.calls.isEmpty());
}

TEST(ChatSendRows, ARefusedSendMarksTheRowFailedWithTheReasonAndAQueuedOneStaysSending)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    // One scripted refusal serves one delivery. The resend further down finds no entry left and
    // succeeds.
    rig.core.script.push_back(fails(QStringLiteral("1302"), QStringLiteral("blocked by the recipient")));
    rig.state.composer = QStringLiteral("one");
    await(rig.send().sendText());
    EXPECT_EQ(rig.rowTexts(), (QStringList{"m1:1", "m1:3"}));
    // The reason is stored under the message id and shown with the row, which is why no toast is
    // expected.
    EXPECT_EQ(rig.state.failReasons.value(QStringLiteral("m1")), QStringLiteral("blocked by the recipient"));
    EXPECT_TRUE(rig.state.toasts.isEmpty());

    // A resend drops the reason and shows the row sending again.
    await(rig.send().send(rig.state.rows.value(QStringLiteral("m1"))));
    EXPECT_FALSE(rig.state.failReasons.contains(QStringLiteral("m1")));
    // mid(2) skips the two entries of the first attempt. The id is still m1, so a resend updates
    // the existing row instead of adding another.
    EXPECT_EQ(rig.rowTexts().mid(2), (QStringList{"m1:1", "m1:2"}));

    // Offline: the outbox queues it; the row stays sending, no toast.
    rig.core.online.set(false);
    // This delivery ends in an error as well, but offline it must not turn the row into m2:3. The
    // id is m2 because the resend above reused the built message and built nothing new.
    rig.core.script.push_back(fails(QStringLiteral("10000"), QStringLiteral("offline")));
    rig.state.composer = QStringLiteral("two");
    await(rig.send().sendText());
    EXPECT_EQ(rig.rowTexts().last(), QStringLiteral("m2:1"));
    EXPECT_TRUE(rig.state.toasts.isEmpty());
}

// Gives each test its own temporary directory with real files, because previewed items are read
// from disk. The directory goes away with the fixture.
class PreviewSends : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Upload limits are shared by the whole process; without this, the limit set in one test would
    // apply to those that run after it.
    void TearDown() override { media::resetUploadLimits(); }

    // Writes a picture that can really be decoded, in the format its extension names.
    QString picture(const QString& name, int side = 32)
    {
        const QString path = dir.filePath(name);
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Writes a file of an exact size whose content is no valid picture or video. The QFile closes
    // on return, which flushes the data before the caller uses the path.
    QString bytes(const QString& name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        return path;
    }
};

TEST_F(PreviewSends, TheCaptionGoesWithTheFirstItemThatIsSent)
{
    media::applyUploadLimits(0, 1, 0);  // pictures up to 1 MiB
    SendRig rig(oneToOne(QStringLiteral("bob")));
    rig.state.composer = QStringLiteral("  holiday  ");
    // The items state a size of 0, so the limit has to be checked against the file itself: big.jpg
    // has 1536 * 1024 = 1572864 bytes, over the 1048576 allowed.
    const QList<SendItem> items{{bytes("big.jpg", 1536 * 1024), SendKind::image, {}, 0},
                                {picture("b.png"), SendKind::image, {}, 0},
                                {picture("c.png"), SendKind::image, {}, 0}};
    await(rig.send().preview(items));

    ASSERT_EQ(rig.previews.size(), 1);
    // The caption starts from the composer text without its surrounding blanks.
    EXPECT_EQ(rig.previewOptions[0].captionSeed, QStringLiteral("holiday"));
    EXPECT_TRUE(rig.previewOptions[0].captionOffered);
    EXPECT_EQ(rig.state.composer, QString());  // the text moved into the caption
    ASSERT_EQ(rig.core.delivered.size(), 2);
    // The first delivery is b.png, since big.jpg was refused; a caption tied to the first item of
    // the list would have been lost with it.
    EXPECT_EQ(exOf(rig.core.delivered[0].message).value("caption").toString(), QStringLiteral("holiday"));
    EXPECT_FALSE(exOf(rig.core.delivered[1].message).contains("caption"));
    // The expected text comes from checkSize itself, which returns a value only while the limit
    // set above is in force.
    EXPECT_EQ(rig.state.toasts, QStringList{*media::checkSize(QStringLiteral("image"), 1536 * 1024)});
}

TEST_F(PreviewSends, ViewOnceHasNoCaptionAndKeepsTheComposer)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    rig.state.composer = QStringLiteral("keep me");
    // The second argument asks for view-once. A caption is not offered then, so the composer text
    // has nowhere to go and must stay.
    await(rig.send().preview({{picture("a.png"), SendKind::image, {}, 0}}, true));
    ASSERT_EQ(rig.previews.size(), 1);
    EXPECT_FALSE(rig.previewOptions[0].captionOffered);
    EXPECT_FALSE(rig.previewOptions[0].scheduleOffered);
    EXPECT_EQ(rig.previewOptions[0].captionSeed, QString());
    EXPECT_EQ(rig.state.composer, QStringLiteral("keep me"));
    ASSERT_EQ(rig.core.delivered.size(), 1);
    const QJsonObject ex = exOf(rig.core.delivered[0].message);
    // Compares with a JSON true, so a number or a string in its place would fail.
    EXPECT_EQ(ex.value("once"), QJsonValue(true));
    EXPECT_FALSE(ex.contains("caption"));
}

TEST_F(PreviewSends, VideosWithoutAThumbnailGoAsFilesOrNotAtAllWhenViewOnce)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    // Reports that no thumbnail could be made, which forces the fallback for videos.
    rig.platform.video.thumbnail = [](QString, QString) {
        return []() -> QCoro::Task<bool> { co_return false; }();
    };
    const QString clip = bytes("clip.MOV", 64);
    // Answers the preview with all items and the caption "look", so the test can see the caption
    // survive the change from video to file.
    rig.choose = [](const QList<SendItem>& items, const ui::pick::SendPreviewOptions&) {
        return ui::pick::SendChoice{items, QStringLiteral("look"), std::nullopt};
    };
    await(rig.send().preview({{clip, SendKind::video, {}, 0}}));
    // Without a thumbnail the clip is sent as an ordinary file under its own name.
    ASSERT_EQ(rig.builders.calls, QStringList{QStringLiteral("createFileMessageFromFullPath")});
    EXPECT_EQ(rig.builders.arguments[0].value(QStringLiteral("fileName")).toString(), QStringLiteral("clip.MOV"));
    EXPECT_EQ(exOf(rig.core.delivered[0].message).value("caption").toString(), QStringLiteral("look"));

    // A view-once video has no such fallback. The builder count stays at 1 from the send before,
    // and the user gets a toast instead.
    await(rig.send().preview({{clip, SendKind::video, {}, 0}}, true));
    EXPECT_EQ(rig.builders.calls.size(), 1);
    EXPECT_EQ(rig.state.toasts, QStringList{t(QStringLiteral("app.chat.chatPage.videoUnreadable"))});
}

TEST_F(PreviewSends, VideoTypesFollowTheExtension)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    rig.platform.video.thumbnail = [](QString, QString jpeg) {
        // The inner lambda takes the path as a parameter because its closure is destroyed right
        // after the call. Parameters are copied into the coroutine frame; a capture would dangle
        // if the coroutine were still suspended.
        return [](QString out) -> QCoro::Task<bool> {
            QImage frame(8, 8, QImage::Format_RGB32);
            frame.fill(Qt::black);
            co_return frame.save(out, "JPEG");
        }(jpeg);
    };
    // Fixes the length at 7 so that the duration handed to the builder can be recognised below.
    rig.platform.video.seconds = [](QString) { return []() -> QCoro::Task<qint64> { co_return 7; }(); };
    await(rig.send().preview({{bytes("a.MOV", 64), SendKind::video, {}, 0}, {bytes("b.mkv", 64), SendKind::video, {}, 0}}));
    ASSERT_EQ(rig.builders.arguments.size(), 2);
    // The upper-case ".MOV" must be recognised too and maps to quicktime, while mkv keeps its own
    // name.
    EXPECT_EQ(rig.builders.arguments[0].value(QStringLiteral("videoType")).toString(), QStringLiteral("video/quicktime"));
    EXPECT_EQ(rig.builders.arguments[1].value(QStringLiteral("videoType")).toString(), QStringLiteral("video/mkv"));
    EXPECT_EQ(rig.builders.arguments[0].value(QStringLiteral("duration")).toInt(), 7);
    EXPECT_TRUE(rig.builders.arguments[0].value(QStringLiteral("snapshotPath")).toString().endsWith(".jpg"));
}

TEST_F(PreviewSends, AFailingItemSaysSoAndTheRestStillGo)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    // Only the picture builder fails, so the file behind it can show that the loop goes on after
    // an error.
    rig.builders.failing = {QStringLiteral("createImageMessageFromFullPath")};
    rig.choose = [](const QList<SendItem>& items, const ui::pick::SendPreviewOptions&) {
        return ui::pick::SendChoice{items, QStringLiteral("notes"), std::nullopt};
    };
    await(rig.send().preview({{picture("a.png"), SendKind::image, {}, 0}, {bytes("n.txt", 10), SendKind::file, {}, 10}}));
    ASSERT_EQ(rig.state.toasts.size(), 1);
    EXPECT_TRUE(isCannotSend(rig.state.toasts[0], QStringLiteral("builder down"))) << rig.state.toasts[0].toStdString();
    ASSERT_EQ(rig.core.delivered.size(), 1);
    EXPECT_EQ(rig.core.delivered[0].message.contentType, 105);
    // The failed picture must not use up the caption; it moves on to the file, the first item that
    // is really sent.
    EXPECT_EQ(exOf(rig.core.delivered[0].message).value("caption").toString(), QStringLiteral("notes"));
}

TEST_F(PreviewSends, ACancelledPreviewSendsNothingAndKeepsTheText)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    rig.state.composer = QStringLiteral("draft");
    // An empty choice stands for a dismissed preview.
    rig.choose = [](const QList<SendItem>&, const ui::pick::SendPreviewOptions&) { return std::nullopt; };
    await(rig.send().preview({{picture("a.png"), SendKind::image, {}, 0}}));
    EXPECT_EQ(rig.state.composer, QStringLiteral("draft"));
    EXPECT_TRUE(rig.builders.calls.isEmpty());
    // An empty list opens nothing.
    await(rig.send().preview({}));
    // Still 1 from the cancelled preview: an empty list returns before a preview is opened.
    EXPECT_EQ(rig.previews.size(), 1);
}

TEST_F(PreviewSends, AMarkedUpPictureIsAFreshPngAndTheEditorsAbsenceIsShown)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    const QString source = picture("a.png");
    // No image editor in this build: the mark-up gives nothing and says why.
    EXPECT_EQ(await(rig.send().markUp(source)), std::nullopt);
    // The first rig sets no editor, so the mark-up ends in a toast rather than in silence.
    ASSERT_EQ(rig.state.toasts.size(), 1);
    EXPECT_EQ(rig.state.toasts[0],
              t(QStringLiteral("app.chat.chatPage.cannotSend"), {{QStringLiteral("err"), QStringLiteral("unavailable")}}));

    SendRig edited(oneToOne(QStringLiteral("bob")));
    edited.platform.editImage = [](QWidget*, QByteArray bytes) {
        return [](QByteArray b) -> QCoro::Task<std::optional<QByteArray>> { co_return b + "!"; }(bytes);
    };
    const std::optional<QString> copy = await(edited.send().markUp(source));
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(copy->endsWith(".png"));
    // The mark-up must go to a new file; writing over the source would alter the user's own
    // picture.
    EXPECT_NE(*copy, source);
    QFile a(source), b(*copy);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // The editor's bytes are stored exactly as returned. Decoding and saving them again would lose
    // the trailing "!".
    EXPECT_EQ(b.readAll(), a.readAll() + "!");
}

TEST(ChatSendSticker, CarriesItsKeyAndNoQuickReply)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    await(rig.send().sendSticker(im::Sticker{im::kDefaultMascot, QStringLiteral("hi")}));
    ASSERT_EQ(rig.core.delivered.size(), 1);
    // A sticker travels as a text message with readable text; what makes it a sticker is the key
    // in ex, built as mascot, slash and name.
    EXPECT_EQ(rig.builders.arguments[0].value(QStringLiteral("text")).toString(), im::stickerText(QStringLiteral("hi")));
    const QJsonObject ex = exOf(rig.core.delivered[0].message);
    EXPECT_EQ(ex.value("sticker").toString(), im::kDefaultMascot + "/hi");
    EXPECT_FALSE(ex.contains("quickReply"));

    // Sending is disabled: nothing at all, not even a toast.
    rig.state.disabled = QStringLiteral("muted");
    await(rig.send().sendSticker(im::Sticker{im::kDefaultMascot, QStringLiteral("hi")}));
    EXPECT_EQ(rig.core.delivered.size(), 1);
    EXPECT_TRUE(rig.state.toasts.isEmpty());
}

TEST(ChatSendAttach, ActionsOfOtherScreensNotHereShowCannotSend)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    const QString unavailable =
        t(QStringLiteral("app.chat.chatPage.cannotSend"), {{QStringLiteral("err"), QStringLiteral("unavailable")}});
    // None of these four actions is provided by the rig as it is set up here, so each must end in
    // the same toast and not fail silently.
    for (ui::composer::AttachKind kind : {ui::composer::AttachKind::location, ui::composer::AttachKind::contact,
                                      ui::composer::AttachKind::article, ui::composer::AttachKind::favorite}) {
        // Cleared in each round, so the comparison also proves that an action gives one toast, not
        // two.
        rig.state.toasts.clear();
        await(rig.send().attach(kind));
        EXPECT_EQ(rig.state.toasts, QStringList{unavailable}) << int(kind);
    }
    EXPECT_TRUE(rig.core.delivered.isEmpty());
}

TEST(ChatSendAttach, PickedFilesAndPlacesAreSent)
{
    QTemporaryDir dir;
    const QString notes = dir.filePath("notes.txt");
    {
        // The enclosing block closes the file, so its 12 bytes are on disk before the attachment
        // is measured.
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("twelve bytes");
    }
    SendRig rig(oneToOne(QStringLiteral("bob")));
    // Returns one address that is not a local file and one that is. Only the local one may reach
    // the preview, hence the size of 1 below.
    rig.platform.pickFiles = [notes](QWidget*) {
        return [](QString path) -> QCoro::Task<QList<std::pair<QUrl, QString>>> {
            co_return QList<std::pair<QUrl, QString>>{{QUrl(QStringLiteral("content://x/1")), QStringLiteral("remote")},
                                                      {QUrl::fromLocalFile(path), QStringLiteral("Notes.txt")}};
        }(notes);
    };
    // The name carries blanks on both sides, to be trimmed before it goes into the description.
    rig.platform.location = [](QWidget*, bool) {
        return []() -> QCoro::Task<std::optional<ui::chat::LocationChoice>> {
            co_return ui::chat::LocationChoice{std::nullopt, QStringLiteral(" Cafe "), QStringLiteral("Main St"), 1.5, 2.5};
        }();
    };
    await(rig.send().attach(ui::composer::AttachKind::file));
    ASSERT_EQ(rig.previews.size(), 1);
    ASSERT_EQ(rig.previews[0].size(), 1);
    // The item keeps the path on disk and the display name apart, and its size of 12 is measured
    // from the file.
    EXPECT_EQ(rig.previews[0][0], (SendItem{notes, SendKind::file, QStringLiteral("Notes.txt"), 12}));
    EXPECT_EQ(rig.builders.arguments[0].value(QStringLiteral("fileName")).toString(), QStringLiteral("Notes.txt"));

    await(rig.send().attach(ui::composer::AttachKind::location));
    ASSERT_EQ(rig.builders.calls.last(), QStringLiteral("createLocationMessage"));
    const rt::ValueMap& args = rig.builders.arguments.last();
    EXPECT_EQ(args.value(QStringLiteral("latitude")).toDouble(), 1.5);
    EXPECT_EQ(args.value(QStringLiteral("longitude")).toDouble(), 2.5);
    // Parsed before comparing, so the order of the keys and the spacing of the JSON do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(args.value(QStringLiteral("description")).toString().toUtf8()).object(),
              (QJsonObject{{"name", "Cafe"}, {"address", "Main St"}}));
    // One delivery for the file and one for the place.
    EXPECT_EQ(rig.core.delivered.size(), 2);
}

TEST(ChatSendAttach, PickedMediaAreSortedByExtensionAndViewOnceTakesOne)
{
    SendRig rig(oneToOne(QStringLiteral("bob")));
    // Every preview is dismissed, so the made-up paths below are never sent.
    rig.choose = [](const QList<SendItem>&, const ui::pick::SendPreviewOptions&) { return std::nullopt; };
    QList<int> asked;
    // Records the allowed number but returns three paths regardless, so the view-once entry has to
    // cut the list down to one by itself.
    rig.platform.pickMedia = [&asked](QWidget*, int max) {
        asked << max;
        return []() -> QCoro::Task<QStringList> { co_return QStringList{"/p/a.JPG", "/p/b.MOV", "/p/c.heic"}; }();
    };
    await(rig.send().attach(ui::composer::AttachKind::media));
    await(rig.send().attach(ui::composer::AttachKind::once));
    EXPECT_EQ(asked, (QList<int>{9, 1}));
    ASSERT_EQ(rig.previews.size(), 2);
    // The kind follows from the extension in either case: JPG and heic are pictures, MOV is a
    // video.
    EXPECT_EQ(rig.previews[0], (QList<SendItem>{{"/p/a.JPG", SendKind::image, {}, 0},
                                                {"/p/b.MOV", SendKind::video, {}, 0},
                                                {"/p/c.heic", SendKind::image, {}, 0}}));
    EXPECT_TRUE(rig.previewOptions[0].captionOffered);
    EXPECT_EQ(rig.previews[1], (QList<SendItem>{{"/p/a.JPG", SendKind::image, {}, 0}}));
    EXPECT_FALSE(rig.previewOptions[1].captionOffered);
}

TEST(ChatSendAttach, WithoutACameraTheCameraActionCannotSend)
{
    // The outcome depends on the hardware: with a camera present, the action would get past the
    // refusal that is checked here.
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    SendRig rig(oneToOne(QStringLiteral("bob")));
    // The user's choice of photo is answered at once, so what stops the action is the missing
    // camera and not a dismissed menu.
    rig.platform.cameraChoice = [](QWidget*) {
        return []() -> QCoro::Task<std::optional<ui::composer::CameraMode>> { co_return ui::composer::CameraMode::photo; }();
    };
    await(rig.send().attach(ui::composer::AttachKind::camera));
    ASSERT_EQ(rig.state.toasts.size(), 1);
    EXPECT_TRUE(isCannotSend(rig.state.toasts[0], QStringLiteral("unavailable")));
    EXPECT_TRUE(rig.previews.isEmpty());
}

TEST(ChatSendRules, StickersAndSchedulingOnlyWhereTheyApply)
{
    struct Case {
        openim::ConversationInfo chat;
        bool bot, channel, sticker, schedule;
    };
    // A bot chat has neither stickers nor scheduling. The two chats after it lose both although
    // bot is false, so their user ids alone decide. A channel keeps stickers but not scheduling.
    const QList<Case> cases{
        {oneToOne(QStringLiteral("bob")), false, false, true, true},
        {oneToOne(QStringLiteral("bob")), true, false, false, false},
        {oneToOne(QStringLiteral("vorozivuruz")), false, false, false, false},
        {oneToOne(QStringLiteral("zirezuzavu")), false, false, false, false},
        {groupChat(QStringLiteral("g1")), false, false, true, true},
        {groupChat(QStringLiteral("g1")), false, true, true, false},
    };
    for (const Case& c : cases) {
        SendRig rig(c.chat);
        rig.state.bot = c.bot;
        rig.state.channel = c.channel;
        const QString name = c.chat.conversationID.value_or(QString());
        EXPECT_EQ(rig.send().stickerChat(), c.sticker) << name.toStdString();
        EXPECT_EQ(rig.send().scheduleChat(), c.schedule) << name.toStdString();
        // scheduleChat depends on the chat, while scheduleOffered also looks at the composer:
        // during an edit it is false for every case, even where scheduling applies.
        rig.state.editing = true;
        EXPECT_FALSE(rig.send().scheduleOffered());
    }
}

TEST(ChatSendScheduled, TheListPageFeedsTheBadgeAndAUsedChannelDraftClearsTheComposer)
{
    SendRig rig(groupChat(QStringLiteral("g1")));
    QList<int> counts;
    rig.context.scheduledChanged = [&counts](const QList<api::ScheduledMsg>& list) { counts << int(list.size()); };
    // Keeps the page's callback so that the test can report a list after the page call has already
    // returned.
    std::function<void(const QList<api::ScheduledMsg>&)> feed;
    rig.platform.scheduledMsgsPage = [&feed](QWidget*, QString id, std::function<void(const QList<api::ScheduledMsg>&)> changed) {
        // This page is opened with the conversation id, whereas the channel page below gets the
        // bare group id "g1".
        EXPECT_EQ(id, QStringLiteral("sg_g1"));
        feed = changed;
        return []() -> QCoro::Task<> { co_return; }();
    };
    std::function<void()> used;
    QString seenDraft;
    rig.platform.channelScheduledPage = [&](QWidget*, QString group, QString draft, std::function<void()> draftUsed) {
        EXPECT_EQ(group, QStringLiteral("g1"));
        seenDraft = draft;
        used = draftUsed;
        return []() -> QCoro::Task<> { co_return; }();
    };
    await(rig.send().openScheduledMsgs());
    ASSERT_TRUE(feed);
    // One report must both replace the controller's own list and notify the badge exactly once,
    // with 2.
    feed({api::ScheduledMsg{}, api::ScheduledMsg{}});
    EXPECT_EQ(rig.send().scheduled().size(), 2);
    EXPECT_EQ(counts, QList<int>{2});

    rig.state.composer = QStringLiteral("  launch post ");
    await(rig.send().openScheduled());
    // The page receives the composer text trimmed.
    EXPECT_EQ(seenDraft, QStringLiteral("launch post"));
    rig.state.composer = QStringLiteral("launch post and more");
    // The draft counts as used, but the composer has changed since the page opened; clearing it
    // would throw away what was typed later.
    used();
    EXPECT_EQ(rig.state.composer, QStringLiteral("launch post and more"));
    rig.state.composer = QStringLiteral("launch post");
    // Now the composer equals the draft that was handed over, so the same callback empties it.
    used();
    EXPECT_EQ(rig.state.composer, QString());
}

} // namespace
} // namespace kesh::test
