// Messages between alice (client API) and bob (peer process): every content
// type both ways, read receipts and revoke.
#include "tests/fullstack/fullstack_fixture.h"

#include "openim/core/listener_events.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>

#include <algorithm>

namespace ev = openim::events;

namespace kesh::test {
namespace {

using openim::Message;

// The path comes back even when opening failed: EXPECT_TRUE records the failure and lets the test
// go on. The file lasts only as long as dir, so dir must outlive each message still to be uploaded
// from it.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// The element that holds a content type's content.
QString elementKey(qint64 contentType)
{
    // A type with no entry here gives a null key. essentials() then finds no element and leaves
    // the content empty, which the history check of the first test rejects, so a new content type
    // needs its entry here before it can be compared.
    switch (contentType) {
    case 101: return "textElem";
    case 102: return "pictureElem";
    case 103: return "soundElem";
    case 104: return "videoElem";
    case 105: return "fileElem";
    case 106: return "atTextElem";
    case 107: return "mergeElem";
    case 108: return "cardElem";
    case 109: return "locationElem";
    case 110: return "customElem";
    case 114: return "quoteElem";
    case 115: return "faceElem";
    case 117: return "advancedTextElem";
    default: return {};
    }
}

// Members that differ between sender and receiver by design: local file paths
// and whether the reader is mentioned.
void dropLocal(QJsonObject& o)
{
    for (const char* key : {"sourcePath", "soundPath", "videoPath", "snapshotPath", "filePath", "isAtSelf"})
        o.remove(QLatin1String(key));
    // toObject() returns a copy, so a nested object is stripped as a copy and then written back
    // through the iterator. Arrays are not entered: objects inside a list keep their paths and are
    // compared with them.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it->isObject()) {
            QJsonObject inner = it->toObject();
            dropLocal(inner);
            *it = inner;
        }
    }
}

// What both sides of a conversation must agree on about one message.
QJsonObject essentials(const QJsonObject& m)
{
    QJsonObject out;
    // A member missing from m reads as undefined, and inserting undefined leaves the key out.
    // Missing on both sides therefore compares equal, while missing on one side makes the two
    // objects differ.
    for (const char* key : {"clientMsgID", "serverMsgID", "seq", "sendID", "recvID", "groupID", "sessionType",
                            "contentType", "sendTime"})
        out.insert(QLatin1String(key), m.value(QLatin1String(key)));
    // The content goes under one name whatever its type, so callers can test it for emptiness
    // without knowing the element. For type 101 it is the stripped textElem.
    const QString element = elementKey(m.value("contentType").toInteger());
    QJsonObject content = m.value(element).toObject();
    dropLocal(content);
    out.insert("content", content);
    return out;
}

QString text(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

using FullStackMessages = FullStackTest;

// Everything hangs on one list, all, which collects client ids in the order of sending: indexes 0
// to 13 are alice's cases, 14 to 27 bob's, 28 and 29 the two sent again by address. Later steps
// find messages by these positions and compare both histories with the list, so a send added in
// between, or a case moved within its table, changes what an index means. Each send is awaited
// before the next one starts, which keeps the order fixed.
TEST_F(FullStackMessages, EveryContentTypeBothWaysAndBothHistoriesAgree)
{
    signInAlice();
    PeerClient& b = startPeer(bob);
    const QString cid = single(alice, bob);

    QTemporaryDir files;
    const QString png = files.filePath("photo.png");
    QImage image(16, 9, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(png));
    const QString file = writeFile(files, "notes.txt", QByteArray(300000, 'x'));
    const QString sound = writeFile(files, "voice.m4a", QByteArray(2048, 's'));
    const QString video = writeFile(files, "clip.mp4", QByteArray(4096, 'v'));

    // Alice builds every kind through the client API.
    openim::MessageManager& mm = messages();
    // Kept in a variable because the quote, merger and forward cases are built from this same
    // message. It is the first case, so it goes out before them.
    const Message hello = await(mm.createTextMessage("hello bob"));
    openim::RichMessageInfo bold;
    bold.type = "bold";
    // Offset 0 and length 4 cover "rich" in "rich text".
    bold.offset = 0;
    bold.length = 4;
    openim::AtUserInfo atBob;
    atBob.atUserID = bob;
    atBob.groupNickname = "BOB";
    openim::CardElem card;
    card.userID = carol;
    card.nickname = "CAROL";
    struct AliceCase {
        const char* name;
        qint64 contentType;
        Message message;
    };
    // Position matters: the file case is read back below as aliceCases[11], and bob's table has
    // the same order, with the image at 10 and the file at 11. All the messages are built here
    // before the first is sent.
    const std::vector<AliceCase> aliceCases = {
        {"text", 101, hello},
        {"advanced text", 117, await(mm.createAdvancedTextMessage("rich text", {bold}))},
        {"at", 106, await(mm.createTextAtMessage("@bob hi", {bob}, {atBob}))},
        {"location", 109, await(mm.createLocationMessage("{\"name\":\"Park\"}", 13.4, 52.5))},
        {"custom", 110, await(mm.createCustomMessage("{\"type\":\"notecard\",\"id\":\"n5\"}", "ext", "desc"))},
        {"quote", 114, await(mm.createQuoteMessage("replying", hello))},
        {"card", 108, await(mm.createCardMessage(card))},
        {"face", 115, await(mm.createFaceMessage(3, "wave"))},
        {"merger", 107, await(mm.createMergerMessage({hello}, "chat", {"alice: hello bob"}))},
        {"forward", 101, await(mm.createForwardMessage(hello))},
        {"image", 102, await(mm.createImageMessageFromFullPath(png))},
        {"file", 105, await(mm.createFileMessageFromFullPath(file, "notes.txt"))},
        {"sound", 103, await(mm.createSoundMessageFromFullPath(sound, 3))},
        {"video", 104, await(mm.createVideoMessageFromFullPath(video, "mp4", 7, png))},
    };
    struct ProgressRecorder : openim::OnMsgSendProgressListener {
        QHash<QString, QList<qint64>> seen;
        void onProgress(const QString& id, qint64 progress) override { seen[id] << progress; }
    } progress;
    mm.setMsgSendProgressListener(&progress);
    QStringList all;
    for (const AliceCase& c : aliceCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.message.contentType, c.contentType);
        // The returned message must keep the client id given at creation, since everything later
        // is matched by that id. It must also carry a positive seq; a missing one reads as 0 and
        // fails.
        const Message sent = await(mm.sendMessage(c.message, openim::OfflinePushInfo(), bob), 30000);
        EXPECT_EQ(sent.clientMsgID, c.message.clientMsgID);
        EXPECT_EQ(sent.status, 2);
        EXPECT_GT(sent.seq.value_or(0), 0);
        all << *sent.clientMsgID;
    }
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size()); // the forward got a fresh id
    // The 300 kB file reported its upload to the progress listener, rising, before the send finished.
    const QList<qint64> fileProgress = progress.seen.value(*aliceCases[11].message.clientMsgID);
    // An empty list has to stop the test here, because last() below needs an element. is_sorted
    // accepts repeated values, so 10, 50, 50, 100 passes while 50, 10 does not.
    ASSERT_FALSE(fileProgress.isEmpty());
    EXPECT_TRUE(std::is_sorted(fileProgress.begin(), fileProgress.end()));
    EXPECT_LE(fileProgress.last(), 100);
    mm.setMsgSendProgressListener(nullptr);

    // Bob answers with every kind through the C functions.
    const QJsonObject bobText = b.create("create_text_message", {"hello alice"});
    struct BobCase {
        const char* name;
        int contentType;
        QJsonObject message;
    };
    // create() reports a failed call and goes on. If it got no data back, the case is an empty
    // object with contentType 0, and the first check in the loop below stops the test before it is
    // sent.
    const std::vector<BobCase> bobCases = {
        {"text", 101, bobText},
        {"advanced text", 117, b.create("create_advanced_text_message", {"rich", "[]"})},
        {"at", 106, b.create("create_text_at_message", {"@alice hi", QJsonArray{alice}, "[]", ""})},
        {"location", 109, b.create("create_location_message", {"{\"name\":\"Lake\"}", 8.5, 47.3})},
        {"custom", 110, b.create("create_custom_message", {"{\"type\":\"kesh.call\"}", "", ""})},
        {"quote", 114, b.create("create_quote_message", {"replying", bobText})},
        {"card", 108, b.create("create_card_message", {QJsonObject{{"userID", carol}, {"nickname", "CAROL"}}})},
        {"face", 115, b.create("create_face_message", {1, "smile"})},
        {"merger", 107, b.create("create_merger_message", {QJsonArray{bobText}, "chat", QJsonArray{"bob: hi"}})},
        {"forward", 101, b.create("create_forward_message", {bobText})},
        {"image", 102, b.create("create_image_message_from_full_path", {png})},
        {"file", 105, b.create("create_file_message_from_full_path", {file, "notes.txt"})},
        {"sound", 103, b.create("create_sound_message_from_full_path", {sound, 2})},
        {"video", 104, b.create("create_video_message_from_full_path", {video, "mp4", 5, png})},
    };
    for (const BobCase& c : bobCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.message.value("contentType").toInt(), c.contentType);
        const PeerResult r = b.send(c.message, alice);
        ASSERT_TRUE(r.ok()) << r.code << " " << r.message.toStdString();
        all << c.message.value("clientMsgID").toString();
    }

    // Each side gets each of the other's messages once, live.
    for (qsizetype i = 0; i < qsizetype(aliceCases.size()); ++i)
        ASSERT_TRUE(b.waitEvent(ev::RecvNewMessage, withClientMsgId(all[i]))) << aliceCases[size_t(i)].name;
    // The index is shifted back by the number of alice's cases to name the failing one: i = 14 is
    // bobCases[0].
    for (qsizetype i = qsizetype(aliceCases.size()); i < all.size(); ++i)
        ASSERT_TRUE(aliceReceives(all[i])) << bobCases[size_t(i - qsizetype(aliceCases.size()))].name;
    // Counting comes after all the waits because a wait is satisfied by one arrival and would not
    // notice a second. A duplicate that is in by now makes the count 2 and fails.
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (i < qsizetype(aliceCases.size()))
            EXPECT_EQ(b.countEvents(ev::RecvNewMessage, withClientMsgId(all[i])), 1) << all[i].toStdString();
        else
            EXPECT_EQ(msgs_.count(all[i]), 1) << all[i].toStdString();
    }

    // Media already on the server go again by address, without an upload.
    const qsizetype bobFirst = qsizetype(aliceCases.size());
    // The result of find_if is dereferenced without a test for the end, so id must be one that
    // alice has received. The aliceReceives() assertions above ensure that for each of bob's ids.
    const auto receivedOf = [&](const QString& id) {
        return *std::find_if(msgs_.received.begin(), msgs_.received.end(),
                             [&](const Message& m) { return m.clientMsgID == id; });
    };
    const openim::PictureElem bobPicture = receivedOf(all[bobFirst + 10]).pictureElem.value_or_empty();
    openim::FileElem fileElem = receivedOf(all[bobFirst + 11]).fileElem.value_or_empty();
    fileElem.filePath.reset();
    const std::vector<std::pair<Message, QString>> byUrl = {
        {await(mm.createImageMessageByURL("", bobPicture.sourcePicture.value_or_empty(),
                                          bobPicture.bigPicture.value_or_empty(),
                                          bobPicture.snapshotPicture.value_or_empty())),
         bobPicture.sourcePicture.value_or_empty().url.value_or("")},
        {await(mm.createFileMessageByURL(fileElem)), fileElem.sourceUrl.value_or("")},
    };
    for (const auto& [message, url] : byUrl) {
        const Message sent = await(mm.sendMessageNotOss(message, openim::OfflinePushInfo(), bob));
        EXPECT_EQ(sent.status, 2);
        all << *sent.clientMsgID;
        const auto arrived = b.waitEvent(ev::RecvNewMessage, withClientMsgId(*sent.clientMsgID));
        ASSERT_TRUE(arrived);
        const QJsonObject m = arrived->json().toObject();
        // The address sits at a different depth for each type: pictureElem.sourcePicture.url for
        // an image, fileElem.sourceUrl for a file.
        const QString got = m.value("contentType").toInt() == 102
                                ? m.value("pictureElem").toObject().value("sourcePicture").toObject().value("url").toString()
                                : m.value("fileElem").toObject().value("sourceUrl").toString();
        EXPECT_EQ(got, url);
        // Needed because a missing address reads as an empty string on both sides, and the
        // comparison above would then pass without any address at all.
        EXPECT_FALSE(url.isEmpty());
    }
    // Both histories: the same messages in the same order, with the same ids, seqs and content.
    const QList<Message> aliceSees = aliceHistory(cid);
    // history() asks for at most 100 messages by default, which covers the 30 sent here. With more
    // than 100, the size check below would need a larger count.
    const QJsonArray bobSees = b.history(cid);
    ASSERT_EQ(aliceSees.size(), all.size());
    ASSERT_EQ(bobSees.size(), all.size());
    // Starting at 0 requires the first seq to be positive as well. Each later one must be strictly
    // greater, so equal seqs fail but gaps are allowed: 1, 2, 5 passes.
    qint64 lastSeq = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QJsonObject mine = essentials(aliceSees[i].toJson());
        const QJsonObject theirs = essentials(bobSees[i].toObject());
        EXPECT_EQ(mine.value("clientMsgID").toString(), all[i]);
        EXPECT_EQ(mine, theirs) << "alice: " << text(mine).toStdString() << "\nbob:   " << text(theirs).toStdString();
        EXPECT_GT(mine.value("seq").toInteger(), lastSeq);
        lastSeq = mine.value("seq").toInteger();
        EXPECT_FALSE(mine.value("content").toObject().isEmpty()) << all[i].toStdString();
    }
    // What alice's listener received is what her history holds.
    for (const Message& live : msgs_.received) {
        const auto stored = std::find_if(aliceSees.begin(), aliceSees.end(),
                                         [&](const Message& m) { return m.clientMsgID == live.clientMsgID; });
        ASSERT_NE(stored, aliceSees.end());
        EXPECT_EQ(essentials(live.toJson()), essentials(stored->toJson()));
    }
    // The received image names the uploaded file's size and dimensions.
    const Message& bobImage = aliceSees[qsizetype(aliceCases.size()) + 10];
    ASSERT_EQ(bobImage.contentType, 102);
    const openim::PictureInfo picture = bobImage.pictureElem.value_or_empty().sourcePicture.value_or_empty();
    EXPECT_EQ(picture.size, QFileInfo(png).size());
    EXPECT_EQ(picture.width, 16);
    EXPECT_EQ(picture.height, 9);
    EXPECT_TRUE(picture.url.value_or("").startsWith(server_.httpsBase() + "/im-api/object/"));
}

// Receipts are compared as sets: the order of the ids is ignored and repeats collapse into one.
QSet<QString> idSet(const QStringList& ids) { return QSet<QString>(ids.begin(), ids.end()); }

QSet<QString> idSet(const QJsonValue& list)
{
    QSet<QString> out;
    for (const QJsonValue& v : list.toArray())
        out << v.toString();
    return out;
}

// Alice sends three messages and bob two, then bob and alice mark the conversation read in turn.
// The checks for unread messages on alice's side must come before her own call, as that call
// brings her counts to 0.
TEST_F(FullStackMessages, ReadReceiptsReachTheSenderBothWays)
{
    signInAlice();
    PeerClient& b = startPeer(bob);
    const QString cid = single(alice, bob);
    const QStringList fromAlice = {aliceSendsText("one", bob),
                                   aliceSendsText("two", bob),
                                   aliceSendsText("three", bob)};
    for (const QString& id : fromAlice)
        ASSERT_TRUE(b.waitEvent(ev::RecvNewMessage, withClientMsgId(id)));
    const QStringList fromBob = {b.sendText("four", alice), b.sendText("five", alice)};
    for (const QString& id : fromBob)
        ASSERT_TRUE(aliceReceives(id));

    openim::ConversationManager& conversations = im().conversationManager();
    EXPECT_EQ(await(conversations.getOneConversation(bob, 1)).unreadCount, 2);
    EXPECT_EQ(await(conversations.getTotalUnreadMsgCount()), 2);

    // Bob reads: alice's listener hears which of her messages he read.
    ASSERT_TRUE(b.call("mark_conversation_message_as_read", {cid}).ok());
    // The receipt reaches alice through her listener, not through bob's call, so it needs a wait
    // of its own. The first receipt must already name all three of her messages.
    ASSERT_TRUE(waitFor([&] { return !msgs_.receipts.isEmpty(); }));
    const openim::ReadReceiptInfo receipt = msgs_.receipts.first();
    EXPECT_EQ(receipt.userID, bob);
    EXPECT_EQ(receipt.sessionType, 1);
    const QStringList readIds = receipt.msgIDList.value_or(QStringList());
    EXPECT_EQ(idSet(readIds), idSet(fromAlice));
    // In her history her messages are read by bob; his are not read yet.
    for (const Message& m : aliceHistory(cid))
        EXPECT_EQ(m.isRead, fromAlice.contains(*m.clientMsgID)) << m.clientMsgID->toStdString();

    // Alice reads through the client API: bob's core hears it, her unread count drops to zero.
    await(conversations.markConversationMessageAsRead(cid));
    const auto bobReceipt = b.waitEvent(ev::RecvC2CReadReceipt);
    ASSERT_TRUE(bobReceipt);
    // The event's data is an array of receipts, so one is taken out before its members are read.
    const QJsonObject r = bobReceipt->json().toArray().first().toObject();
    EXPECT_EQ(r.value("userID").toString(), alice);
    EXPECT_EQ(idSet(r.value("msgIDList")), idSet(fromBob));
    EXPECT_EQ(await(conversations.getOneConversation(bob, 1)).unreadCount, 0);
    EXPECT_EQ(await(conversations.getTotalUnreadMsgCount()), 0);
    // totals gathers the totals as they are reported, so only the last one tells the current
    // state. The emptiness test must come first, since last() needs an element.
    ASSERT_TRUE(waitFor([&] { return !conv_.totals.isEmpty() && conv_.totals.last() == 0; }));
    for (const QJsonValue& m : b.history(cid))
        EXPECT_TRUE(m.toObject().value("isRead").toBool()) << m.toObject().value("clientMsgID").toString().toStdString();
}

TEST_F(FullStackMessages, RevokeReachesTheOtherSideAndBothHistories)
{
    signInAlice();
    PeerClient& b = startPeer(bob);
    const QString cid = single(alice, bob);
    const QString aliceRevokes = aliceSendsText("oops", bob);
    const QString aliceKeeps = aliceSendsText("fine", bob);
    const QString bobRevokes = b.sendText("oops too", alice);
    ASSERT_TRUE(b.waitEvent(ev::RecvNewMessage, withClientMsgId(aliceKeeps)));
    ASSERT_TRUE(aliceReceives(bobRevokes));

    // Only the sender may revoke in a one-to-one chat.
    try {
        // A refused revoke surfaces as an OpenIMError thrown out of await(), so reaching the next
        // line means that it went through.
        await(messages().revokeMessage(cid, bobRevokes));
        ADD_FAILURE() << "alice revoked bob's message";
    } catch (const openim::OpenIMError& e) {
        EXPECT_EQ(e.code(), 1002) << e.message().toStdString();
    }

    await(messages().revokeMessage(cid, aliceRevokes));
    const auto atBob = b.waitEvent(ev::NewRecvMessageRevoked, withClientMsgId(aliceRevokes));
    ASSERT_TRUE(atBob);
    EXPECT_EQ(atBob->json().toObject().value("revokerID").toString(), alice);

    ASSERT_TRUE(b.call("revoke_message", {cid, bobRevokes}).ok());
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(msgs_.revoked.begin(), msgs_.revoked.end(),
                           [&](const openim::RevokedInfo& r) { return r.clientMsgID == bobRevokes; });
    }));
    // Entries for other messages are passed over, so the checks do not depend on whether alice's
    // own revoke was reported to her too.
    for (const openim::RevokedInfo& r : msgs_.revoked) {
        if (r.clientMsgID == bobRevokes) {
            EXPECT_EQ(r.revokerID, bob);
            EXPECT_EQ(r.sourceMessageSendID, bob);
            EXPECT_EQ(r.sessionType, 1);
        }
    }

    // Both histories keep the three messages in place; the two revoked ones became revoke notices.
    const QList<Message> aliceSees = aliceHistory(cid);
    const QJsonArray bobSees = b.history(cid);
    ASSERT_EQ(aliceSees.size(), 3);
    ASSERT_EQ(bobSees.size(), 3);
    // The two lists are matched by index: revoked, kept, revoked gives 2101, 101, 2101. A revoked
    // message keeps its client id and its place, and its content type shows the change.
    const QStringList order = {aliceRevokes, aliceKeeps, bobRevokes};
    const QList<qint64> types = {2101, 101, 2101};
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(aliceSees[i].clientMsgID, order[i]);
        EXPECT_EQ(bobSees[i].toObject().value("clientMsgID").toString(), order[i]);
        EXPECT_EQ(aliceSees[i].contentType, types[i]) << i;
        EXPECT_EQ(bobSees[i].toObject().value("contentType").toInteger(), types[i]) << i;
    }
    // A second revoke of the same message is refused.
    EXPECT_NE(b.call("revoke_message", {cid, bobRevokes}).code, 0);
}

} // namespace
} // namespace kesh::test
