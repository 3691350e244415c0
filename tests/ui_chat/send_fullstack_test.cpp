// The send controller on the real IM stack against the in-process
// development server: texts, pictures, files and stickers reach the server
// through the outbox, and scheduled texts and media are stored there as the
// server will send them.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>

#include "src/api/biz_api.h"
#include "src/api/http_client.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "src/i18n/i18n.h"
#include "src/im/burn/burn.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/im/im_upload.h"
#include "src/im/msg/ex_json.h"
#include "src/media/upload_limits.h"
#include "src/platform/credential_store.h"
#include "src/platform/preferences.h"
#include "src/session/session_store.h"
#include "src/ui/chat/chat_send.h"
#include "src/ui/message/schedule_time.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"
#include "tests/support/listener_events.h"

namespace kesh::test {
namespace {

using ui::pick::SendItem;
using ui::pick::SendKind;

// Alice is the signed-in sender; Bob is the peer whose ID the stored messages must carry as
// recvID.
const QString sendAlice = QStringLiteral("alice");
const QString sendBob = QStringLiteral("bob");

// Each test calls open() to build the controller over the real outbox, acts on it, and checks two
// sides: what the server stored, and what the controller did through its hooks to composer, reply,
// rows and toasts. Those hooks read the fixture's fields when they are called, so a test may still
// change composer or reply after open().
class SendFullStack : public ::testing::Test, protected ImStack {
protected:
    SendFullStack() : ImStack(false) {}

    // Declared before box, whose hooks keep a raw pointer to it: members are destroyed in reverse
    // order, so the uploads outlive the outbox.
    std::unique_ptr<im::PendingUploads> uploads;
    std::unique_ptr<im::Outbox> box;
    QWidget page;
    // Null until open(). The page is its QObject parent, but TearDown deletes it by hand so that
    // it goes before the IM stack it points into.
    ui::chat::ChatSend* send = nullptr;
    openim::ConversationInfo chat;
    QString composer;
    std::optional<openim::Message> reply;
    // Keyed by clientMsgID, so a later state of a message replaces its earlier one and five sends
    // leave five rows.
    QHash<QString, openim::Message> rows;
    QStringList toasts;
    // Two hours ahead, taken once per test, so the time handed to the controller and the one
    // expected in the toast are the same value.
    QDateTime scheduleAt = QDateTime::currentDateTime().addSecs(7200);

    void SetUp() override
    {
        // The order matters: both hook sets are built from im.get(), so makeIm comes first, and
        // the conversation is asked for only after the connection stands. A fatal failure here
        // skips the test body but still runs TearDown, which copes with a null send.
        ASSERT_TRUE(prepareStack({sendAlice, sendBob}));
        remember(sendAlice);
        makeIm(imDeps());
        uploads = std::make_unique<im::PendingUploads>(im::pendingUploadsHooksFor(im.get()));
        box = std::make_unique<im::Outbox>(im::outboxHooksFor(im.get(), uploads.get()));
        bootIm();
        ASSERT_TRUE(connectIm());
        chat = await(im->conversationFor(std::nullopt, sendBob), 30000);
    }

    void TearDown() override
    {
        // The controller holds raw pointers to the outbox and into the IM object, so it goes
        // first, then the outbox, then the stack below them.
        delete send;
        send = nullptr;
        box.reset();
        stopStack();
        // The limits live outside the fixture; without this, the 1 MiB limit of one test would
        // carry over into the next.
        media::resetUploadLimits();
    }

    // The controller as a chat page wires it; previews send what they show.
    void open(const QString& caption = {})
    {
        ui::chat::ChatSendContext c;
        c.conversation = chat;
        c.selfID = sendAlice;
        c.view = &page;
        c.messages = &im->sdk().messageManager();
        c.outbox = box.get();
        c.biz = &im->biz();
        c.store = store;
        c.ready = [this] { return im->ready.value(); };
        c.composerText = [this] { return composer; };
        c.setComposerText = [this](const QString& text) { composer = text; };
        c.replyTarget = [this] { return reply; };
        c.clearReply = [this] { reply.reset(); };
        // Looked up at the time of the call, so a burn time loaded after open() would count too. A
        // conversation without an ID is looked up under an empty string.
        c.burnSeconds = [this] { return im->burn().secondsFor(chat.conversationID.value_or(QString())); };
        c.hasMessage = [this](const QString& id) { return rows.contains(id); };
        c.upsert = [this](const openim::Message& m) { rows.insert(m.clientMsgID.value_or(QString()), m); };
        c.toast = [this](const QString& text) { toasts << text; };
        ui::chat::ChatSendPlatform p;
        // Stands in for the dialog and answers at once with the items it was given. The inner
        // lambda takes its values as parameters, because these are copied into the coroutine
        // frame, while captures would die with the temporary lambda. An invalid QDateTime means
        // "send now" and becomes nullopt.
        p.preview = [caption, this](QWidget*, QList<SendItem> items, ui::pick::SendPreviewOptions) {
            return [](QList<SendItem> i, QString c, QDateTime at) -> QCoro::Task<std::optional<ui::pick::SendChoice>> {
                co_return ui::pick::SendChoice{i, c, at.isValid() ? std::optional<QDateTime>(at) : std::nullopt};
            }(items, caption, scheduling ? scheduleAt : QDateTime());
        };
        p.askTime = [this](QWidget*) {
            return [](QDateTime at) -> QCoro::Task<std::optional<QDateTime>> { co_return at; }(scheduleAt);
        };
        // Real uploads to the development server, but routed through the gate so that a test can
        // stop one midway.
        p.upload = [this](QString path) { return heldUpload(this, std::move(path)); };
        // No video gets a thumbnail here, which drives the fallback that schedules it as a file.
        p.video.thumbnail = [](QString, QString) { return []() -> QCoro::Task<bool> { co_return false; }(); };
        // Lets a test call open() again; on the first call send is null and the delete does
        // nothing.
        delete send;
        send = new ui::chat::ChatSend(c, p, &page);
    }
    // Read when the preview runs, not in open(): when true, the preview stub answers with
    // scheduleAt.
    bool scheduling = false;

    // While uploads are held, each waits until the gate's name is set.
    bool holdUploads = false;
    // Counts the uploads that have reached the gate and is not lowered when they go on.
    int uploadsWaiting = 0;
    // Used only for its objectNameChanged signal. The signal is not remembered: an upload that
    // arrives after the name was set waits for another change.
    QObject uploadGate;
    // Static, with the fixture passed as a parameter, so the coroutine frame holds its own pointer
    // and path across the suspension.
    static QCoro::Task<QString> heldUpload(SendFullStack* self, QString path)
    {
        if (self->holdUploads) {
            ++self->uploadsWaiting;
            co_await qCoro(&self->uploadGate, &QObject::objectNameChanged);
        }
        // The IM object is read only after the gate has opened, so it must still be alive then,
        // even if the controller is not.
        auto uploading = im::uploadMomentFileWith(self->im.get(), path);
        co_return co_await std::move(uploading);
    }

    // The 40 by 30 size matters: the scheduled media test expects a width of 40. The helpers use
    // EXPECT because gtest's ASSERT macros work only in functions returning void.
    QString picture(const QString& name)
    {
        const QString path = dir.filePath(name);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // The file is closed when f goes out of scope, so the bytes are on disk before the caller uses
    // the path.
    QString textFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Reads the server's table directly instead of asking the controller. Rows with the same time
    // fall back to rowid, which is the order of insertion. The content is parsed, but ex stays the
    // raw string, so a test can tell an empty one from an empty JSON object.
    QList<QJsonObject> scheduledRows()
    {
        QList<QJsonObject> out;
        QSqlQuery q(server.server().db());
        EXPECT_TRUE(q.exec("SELECT content_type, content, ex, conversation_id FROM msgs_scheduled ORDER BY at, rowid"));
        while (q.next())
            out << QJsonObject{{"contentType", q.value(0).toInt()},
                               {"content", QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object()},
                               {"ex", q.value(2).toString()},
                               {"conv", q.value(3).toString()}};
        return out;
    }
    static QJsonObject ex(const QJsonObject& body) { return im::msg::readEx(body.value("ex").toString()); }

};

TEST_F(SendFullStack, TextPicturesFilesAndStickersReachTheServer)
{
    // The blanks around the caption are there to be trimmed: the server must get "our trip".
    open(QStringLiteral("  our trip "));
    composer = QStringLiteral("hello bob");
    // Each send is awaited before the next one starts, because the checks below rely on the order
    // of the stored messages.
    await(send->sendText(), 30000);
    const QString photo = picture("photo.png");
    const QString notes = textFile("notes.txt", "minutes of the meeting");
    // The file is notes.txt on disk but is sent as "Notes.txt", so the check further down shows
    // that the given name wins. Its 22 is the length of the text written above.
    await(send->preview({{photo, SendKind::image, {}, 0}, {notes, SendKind::file, QStringLiteral("Notes.txt"), 22}}), 60000);
    await(send->sendSticker(im::Sticker{im::kDefaultMascot, QStringLiteral("hi")}), 30000);
    await(send->sendSticker(im::Sticker{im::kDefaultMascot, QStringLiteral("hi")}), 30000);

    const QList<QJsonObject> stored = serverMessages();
    // One text, two media and two stickers make five. This has to be an ASSERT because the lines
    // below index into the list; the toasts are printed as a hint to what failed.
    ASSERT_EQ(stored.size(), 5) << toasts.join("|").toStdString();
    EXPECT_EQ(stored[0].value("contentType").toInt(), 101);
    EXPECT_EQ(stored[0].value("textElem").toObject().value("content").toString(), QStringLiteral("hello bob"));
    EXPECT_EQ(stored[1].value("contentType").toInt(), 102);
    EXPECT_FALSE(stored[1].value("pictureElem").toObject().value("sourcePicture").toObject().value("url").toString().isEmpty());
    EXPECT_EQ(ex(stored[1]).value("caption").toString(), QStringLiteral("our trip"));
    EXPECT_EQ(stored[2].value("contentType").toInt(), 105);
    EXPECT_EQ(stored[2].value("fileElem").toObject().value("fileName").toString(), QStringLiteral("Notes.txt"));
    // The caption goes on the first item of a batch only.
    EXPECT_FALSE(ex(stored[2]).contains("caption"));
    EXPECT_EQ(ex(stored[3]).value("sticker").toString(), im::kDefaultMascot + "/hi");
    for (const QJsonObject& body : stored)
        EXPECT_EQ(body.value("recvID").toString(), sendBob);

    // Every row ended as the server's copy.
    EXPECT_EQ(rows.size(), 5);
    for (const openim::Message& m : rows)
        EXPECT_EQ(m.status, 2) << m.clientMsgID.value_or(QString()).toStdString();
    EXPECT_EQ(composer, QString());
    // Sent twice, listed once.
    EXPECT_EQ(store->getString(QStringLiteral("stickerRecent")), im::kDefaultMascot + "/hi");
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join("|").toStdString();
}

TEST_F(SendFullStack, ATextScheduledInABurnChatCarriesTheBurnTimeAndQuotesTheReply)
{
    // Bob sets the timer, and the load brings it into Alice's client, where the burnSeconds hook
    // looks it up. The ASSERT on 30 secures that before anything is scheduled.
    ASSERT_EQ(bizAs(sendBob, "PUT", "/burn/" + sendAlice, QJsonObject{{"seconds", 30}}).status, 200);
    await(im->burn().load(sendBob), 30000);
    ASSERT_EQ(im->burn().secondsFor(chat.conversationID.value_or(QString())), 30);
    open();
    composer = QStringLiteral("  remember the milk ");
    // This message exists only here and was never sent; the controller gets it through the
    // replyTarget hook.
    openim::Message earlier;
    earlier.clientMsgID = QStringLiteral("earlier-1");
    earlier.contentType = 101;
    earlier.sendID = sendBob;
    earlier.textElem.emplace().content = QStringLiteral("what do we need?");
    reply = earlier;

    await(send->scheduleText(), 30000);

    const QList<QJsonObject> stored = scheduledRows();
    ASSERT_EQ(stored.size(), 1) << toasts.join("|").toStdString();
    // The reply changes the type: 114 here, against 101 for the plain text in the first test. The
    // text then sits directly in the content's "text" field.
    EXPECT_EQ(stored[0].value("contentType").toInt(), 114);
    EXPECT_EQ(stored[0].value("content").toObject().value("text").toString(), QStringLiteral("remember the milk"));
    EXPECT_EQ(stored[0].value("conv").toString(), chat.conversationID.value_or(QString()));
    EXPECT_EQ(im::msg::readEx(stored[0].value("ex").toString()).value("burn").toInt(), 30);
    EXPECT_EQ(composer, QString());
    EXPECT_FALSE(reply.has_value());
    EXPECT_EQ(toasts, QStringList{t(QStringLiteral("chat.schedule.done"),
                                    {{QStringLiteral("time"), ui::message::scheduleWhenLabel(scheduleAt)}})});
    // The controller's own list may be filled after the awaited call has ended, so it is polled
    // for up to ten seconds.
    ASSERT_TRUE(waitUntil([&] { return send->scheduled().size() == 1; }, 10000));
    EXPECT_EQ(send->scheduled()[0].contentType, 114);
}

TEST_F(SendFullStack, ScheduledMediaAreUploadedAndPostedInOrderWithTheCaptionOnTheFirst)
{
    scheduling = true;
    open(QStringLiteral("album"));
    const QString clip = textFile("clip.mp4", "not really a video");
    await(send->preview({{picture("a.png"), SendKind::image, {}, 0},
                         {textFile("b.txt", "bee"), SendKind::file, QStringLiteral("B.txt"), 3},
                         {clip, SendKind::video, {}, 0}}),
          60000);

    const QList<QJsonObject> stored = scheduledRows();
    ASSERT_EQ(stored.size(), 3) << toasts.join("|").toStdString();
    EXPECT_EQ(stored[0].value("contentType").toInt(), 102);
    EXPECT_FALSE(stored[0].value("content").toObject().value("sourcePicture").toObject().value("url").toString().isEmpty());
    // The item carried no dimensions, so the 40 must come from the picture file itself.
    EXPECT_EQ(stored[0].value("content").toObject().value("sourcePicture").toObject().value("width").toInt(), 40);
    EXPECT_EQ(im::msg::readEx(stored[0].value("ex").toString()).value("caption").toString(), QStringLiteral("album"));
    EXPECT_EQ(stored[1].value("contentType").toInt(), 105);
    EXPECT_EQ(stored[1].value("content").toObject().value("fileName").toString(), QStringLiteral("B.txt"));
    EXPECT_EQ(stored[1].value("ex").toString(), QString());
    // A video without a thumbnail is scheduled as a file.
    EXPECT_EQ(stored[2].value("contentType").toInt(), 105);
    // No name was given for the clip, so the last part of its path is used.
    EXPECT_EQ(stored[2].value("content").toObject().value("fileName").toString(), QStringLiteral("clip.mp4"));
    // Scheduled items must not also go out as ordinary messages.
    EXPECT_TRUE(serverMessages().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return send->scheduled().size() == 3; }, 10000));
}

TEST_F(SendFullStack, AnItemOverItsLimitStopsTheScheduleAndKeepsWhatWasPosted)
{
    scheduling = true;
    media::applyUploadLimits(1, 0, 0);  // files up to 1 MiB
    open();
    // The middle item has 1.5 MiB against a limit of 1 MiB. The third would fit, so its absence
    // shows that the run stopped at the failure, while small.txt was already posted and stays.
    await(send->preview({{textFile("small.txt", "ok"), SendKind::file, {}, 2},
                         {textFile("big.bin", QByteArray(1536 * 1024, 'x')), SendKind::file, {}, 1536 * 1024},
                         {textFile("after.txt", "never"), SendKind::file, {}, 5}}),
          60000);
    const QList<QJsonObject> stored = scheduledRows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].value("content").toObject().value("fileName").toString(), QStringLiteral("small.txt"));
    ASSERT_EQ(toasts.size(), 1);
    // checkSize gives a text only for a size over the limit, so the dereference needs the limit
    // applied above to be still in force.
    EXPECT_EQ(toasts[0], t(QStringLiteral("channels.scheduleFailed"),
                           {{QStringLiteral("err"), *media::checkSize(QStringLiteral("file"), 1536 * 1024)}}));
}

// A chat closed while a scheduled item uploads posts nothing more: the upload
// ends into a sender that is gone.
TEST_F(SendFullStack, AChatClosedDuringAScheduledUploadPostsNothingMore)
{
    scheduling = true;
    holdUploads = true;
    open();
    // Started but not awaited: the task runs on until its first upload stops at the gate.
    auto running = send->preview({{textFile("a.txt", "a"), SendKind::file, {}, 1},
                                  {textFile("b.txt", "b"), SendKind::file, {}, 1}});
    // Exactly one, since items are uploaded one after the other and b.txt has not begun.
    ASSERT_TRUE(waitUntil([&] { return uploadsWaiting == 1; }, 10000));
    delete send;
    // Keeps TearDown from deleting the controller a second time.
    send = nullptr;
    // The name change resumes the held upload, which uses only the fixture and the IM object and
    // so can still finish.
    uploadGate.setObjectName(QStringLiteral("open"));
    // The task has to end by itself without its controller. holdUploads is still true, so an
    // upload of b.txt would wait at the gate and this await would run into its time limit.
    await(std::move(running), 60000);
    EXPECT_TRUE(scheduledRows().isEmpty());
    EXPECT_TRUE(toasts.isEmpty());
}

} // namespace
} // namespace kesh::test
