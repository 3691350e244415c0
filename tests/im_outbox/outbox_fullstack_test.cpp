// The outbox wired to the IM service against the in-process development
// server and the real core: a text sent while the server is down goes out
// once, stamped with the chat's burn time, when it is back; an upload cut off
// when its process ended is sent again at the next sign-in.
#include <gtest/gtest.h>

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "src/api/http_client.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/platform/credential_store.h"
#include "src/platform/preferences.h"
#include "src/session/session_store.h"
#include "tests/fullstack/peer_client.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"
#include "tests/support/listener_events.h"

namespace kesh::test {
namespace {

const QString outboxAlice = QStringLiteral("alice");
const QString outboxBob = QStringLiteral("bob");

class OutboxFullStack : public ::testing::Test, protected ImStack {
protected:
    std::unique_ptr<im::PendingUploads> uploads;
    std::unique_ptr<im::Outbox> box;
    QObject context;
    QStringList sent;
    QList<std::pair<bool, bool>> holds;

    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({outboxAlice, outboxBob}));
        remember(outboxAlice);
    }

    void TearDown() override
    {
        im::sendingHold() = nullptr;
        box.reset();
        stopStack();
    }

    // Start-up with the remembered session, and the send module over it.
    void startIm()
    {
        makeIm(imDeps());
        uploads = std::make_unique<im::PendingUploads>(im::pendingUploadsHooksFor(im.get()));
        box = std::make_unique<im::Outbox>(im::outboxHooksFor(im.get(), uploads.get()));
        box->sent.listen(&context, [this](const openim::Message& m) { sent << m.clientMsgID.value_or(QString()); });
        im::sendingHold() = [this](bool busy, bool keepAlive) { holds.append({busy, keepAlive}); };
        bootIm();
        ASSERT_TRUE(connectIm());
    }

    // The message bodies the server stored under that id.
    QList<QJsonObject> onServer(const QString& clientMsgID)
    {
        QList<QJsonObject> out;
        QSqlQuery q(server.server().db());
        q.prepare("SELECT body FROM im_messages WHERE client_msg_id = ?");
        q.addBindValue(clientMsgID);
        EXPECT_TRUE(q.exec());
        while (q.next())
            out << QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        return out;
    }

};

TEST_F(OutboxFullStack, ATextSentWhileTheServerIsDownGoesOutOnceStampedWhenItIsBack)
{
    // Bob set a burn time this device has not heard of yet.
    ASSERT_EQ(bizAs(outboxBob, "PUT", "/burn/" + outboxAlice, QJsonObject{{"seconds", 30}}).status, 200);
    startIm();
    const openim::Message text = await(im->sdk().messageManager().createTextMessage(QStringLiteral("while away")));
    const QString id = text.clientMsgID.value_or(QString());

    server.stop();
    ASSERT_TRUE(waitUntil([&] { return !im->online()(); }, 30000));
    EXPECT_EQ(await(box->submit(text, outboxBob, std::nullopt), 30000), std::nullopt);
    EXPECT_TRUE(box->has(id));

    server.restart();
    ASSERT_TRUE(waitUntil([&] { return sent.contains(id); }, 60000)) << "not sent after the server came back";
    EXPECT_EQ(sent, QStringList{id});
    EXPECT_EQ(box->queued(), 0);
    const QList<QJsonObject> stored = onServer(id);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(stored[0].value("ex").toString().toUtf8()).object().value("burn").toInt(), 30);

    // A later return of the connection sends nothing again.
    box->flush();
    ASSERT_TRUE(waitUntil([&] { return !box->flushing(); }, 10000));
    EXPECT_EQ(onServer(id).size(), 1);
}

TEST_F(OutboxFullStack, AnUploadCutOffByQuittingIsSentAgainAtTheNextSignIn)
{
    QTemporaryDir files;
    const QString png = files.filePath("photo.png");
    QImage image(16, 9, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(png));

    // An earlier run of the application on this device: its process ends
    // while the picture is being uploaded.
    QString id;
    // Shared with the server's hook, which outlives the earlier process.
    const auto quit = std::make_shared<bool>(false);
    {
        PeerClient earlier(QStringLiteral("earlier-alice"));
        ASSERT_TRUE(earlier.start());
        ASSERT_TRUE(earlier.signIn(server.httpsBase(), server.wssBase(), supportDir() + "/", outboxAlice, tokens[outboxAlice]));
        const QJsonObject picture = earlier.create("create_image_message_from_full_path", {png});
        id = picture.value("clientMsgID").toString();
        PeerClient* victim = &earlier;
        // The process ends as its upload's head reaches the server.
        const QString path = QStringLiteral("/im-api/object/upload");
        const devserver::BodyRule original = server.server().bodyRule(path);
        devserver::BodyRule cut = original;
        cut.check = [quit, victim, original](const devserver::RequestHead& head) -> std::optional<devserver::Refusal> {
            if (!*quit) {
                *quit = true;
                victim->kill();
            }
            return original.check ? original.check(head) : std::nullopt;
        };
        server.server().limitBody(path, cut);
        EXPECT_FALSE(earlier.send(picture, outboxBob).ok());
        const bool cutOff = *quit;
        server.server().limitBody(path, original);
        ASSERT_TRUE(cutOff);
        // What the outbox's upload start had recorded.
        im::PendingUploads recorded(im::PendingUploads::Hooks{
            [this](const QString& key) { return store->getString(key); },
            [this](QString key, QString text) { return store->setString(std::move(key), std::move(text)); },
            {}});
        await(recorded.add(outboxAlice, id, std::nullopt, outboxBob));
    }
    EXPECT_TRUE(onServer(id).isEmpty());

    startIm();
    ASSERT_EQ(uploads->list(outboxAlice).size(), 1);
    await(im::resumeUploadsOf(im.get(), box.get(), uploads.get()), 30000);
    ASSERT_TRUE(waitUntil([&] { return uploads->list(outboxAlice).isEmpty(); }, 30000)) << "the upload did not end";
    const QList<QJsonObject> stored = onServer(id);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored[0].value("pictureElem").toObject().value("sourcePicture").toObject().value("url").toString().isEmpty());
    const QList<openim::Message> local = await(im->findMessages("si_alice_bob", {id}));
    ASSERT_EQ(local.size(), 1);
    EXPECT_EQ(local[0].status, 2);

    // The notifier held on while the upload was in flight.
    EXPECT_EQ(holds, (QList<std::pair<bool, bool>>{{true, true}, {false, true}}));

    // Nothing is left for the next sign-in.
    await(im::resumeUploadsOf(im.get(), box.get(), uploads.get()), 30000);
    EXPECT_EQ(onServer(id).size(), 1);
}

TEST_F(OutboxFullStack, AMessageTheServerAlreadyHasGivesTheStoredCopyAndIsNotSentAgain)
{
    startIm();
    const openim::Message text = await(im->sdk().messageManager().createTextMessage(QStringLiteral("once only")));
    const QString id = text.clientMsgID.value_or(QString());
    const openim::Message first = await(im->sdk().messageManager().sendMessage(text, {}, outboxBob, {}));
    ASSERT_GT(first.seq.value_or(0), 0);

    QList<QString> replaced;
    box->replaced.listen(&context, [&](const std::pair<QString, openim::Message>& r) { replaced << r.first; });
    const auto again = await(box->submit(text, outboxBob, std::nullopt), 30000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->clientMsgID, id);
    EXPECT_EQ(again->seq, first.seq);
    EXPECT_EQ(again->status, 2);
    EXPECT_TRUE(replaced.isEmpty());
    EXPECT_EQ(onServer(id).size(), 1);
    EXPECT_TRUE(holds.isEmpty()) << "a text holds nothing";
}

} // namespace
} // namespace kesh::test
