/*
 * Exercises one-to-one chats between client cores that talk to the same test server: sending,
 * paging, reading, revoking, typing and conversation settings. A test signs its users in, builds a
 * message as JSON with create, passes it to send and waits for the matching event on the other
 * core. That wait has to come before the receiver's history or conversation list is read, since
 * delivery runs apart from the sender's answer. The clientMsgID given by create ties the sent
 * message, the event and the stored copies together.
 */
#include "tests/imcore/imcore_fixture.h"

#include "openim/core/listener_events.h"

#include <QFile>
#include <QImage>

namespace ev = openim::events;

namespace kesh::test {
namespace {

using MessageTest = ImCoreTest;

TEST_F(MessageTest, EveryContentTypeArrivesAndBothHistoriesAgree)
{
    signIn(alice);
    signIn(bob);
    CoreClient& a = *alice.core;

    QTemporaryDir files;
    const QString png = files.filePath("photo.png");
    QImage(16, 9, QImage::Format_RGB32).save(png);
    const QString file = writeFile(files.filePath("notes.txt"), QByteArray(300000, 'x'));
    const QString sound = writeFile(files.filePath("voice.m4a"), QByteArray(2048, 's'));
    const QString video = writeFile(files.filePath("clip.mp4"), QByteArray(4096, 'v'));
    const QJsonObject text = a.create("create_text_message", "hello bob");
    // Source for the quote, merger and forward rows, taken before the text itself is sent. The
    // named variable keeps the buffer behind constData alive while the table is built.
    const QByteArray textJson = QJsonDocument(text).toJson(QJsonDocument::Compact);

    struct Case {
        const char* name;
        int contentType;
        QJsonObject message;
    };
    // Forward expects 101, like the plain text row, because the message it forwards is that text;
    // a forward has no type of its own here.
    const std::vector<Case> cases = {
        {"text", 101, text},
        {"advanced text", 117, a.create("create_advanced_text_message", "rich", "[]")},
        {"at", 106, a.create("create_text_at_message", "@bob hi", "[\"bob\"]", "[]", "")},
        {"location", 109, a.create("create_location_message", "{\"name\":\"Park\"}", 13.4, 52.5)},
        {"custom", 110, a.create("create_custom_message", "{\"type\":\"notecard\",\"id\":\"n5\"}", "", "")},
        {"quote", 114, a.create("create_quote_message", "replying", textJson.constData())},
        {"card", 108, a.create("create_card_message", "{\"userID\":\"carol\",\"nickname\":\"CAROL\"}")},
        {"face", 115, a.create("create_face_message", 3, "wave")},
        {"merger", 107, a.create("create_merger_message", ("[" + textJson + "]").constData(), "chat", "[\"a: hello\"]")},
        {"forward", 101, a.create("create_forward_message", textJson.constData())},
        {"image", 102, a.create("create_image_message_from_full_path", png.toUtf8().constData())},
        {"file", 105, a.create("create_file_message_from_full_path", file.toUtf8().constData(), "notes.txt")},
        {"sound", 103, a.create("create_sound_message_from_full_path", sound.toUtf8().constData(), 3LL)},
        {"video", 104,
         a.create("create_video_message_from_full_path", video.toUtf8().constData(), "mp4", 7LL, png.toUtf8().constData())},
    };

    QStringList sent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT ends the whole test, not just this row, because the later comparisons need a
        // complete list of sent ids.
        ASSERT_EQ(c.message.value("contentType").toInt(), c.contentType);
        QList<int> progress;
        // The recipient goes in the second argument and the group in the third; a one-to-one send
        // leaves the group empty.
        const CoreResult r = a.send(c.message, bob.id, {}, &progress);
        ASSERT_TRUE(r.ok()) << r.code << " " << r.message.toStdString();
        const QJsonObject stored = r.json().toObject();
        EXPECT_EQ(stored.value("status").toInt(), 2);
        EXPECT_GT(stored.value("seq").toInteger(), 0);
        EXPECT_EQ(stored.value("clientMsgID").toString(), c.message.value("clientMsgID").toString());
        sent << stored.value("clientMsgID").toString();
        // The picture was given as a local path, so an address under the test server's object
        // route shows that the upload took place and its result was written into the message.
        if (c.contentType == 102) {
            const QString url = stored.value("pictureElem").toObject().value("sourcePicture").toObject().value("url").toString();
            EXPECT_TRUE(url.startsWith(server_.httpsBase() + "/im-api/object/")) << url.toStdString();
        }
        if (c.contentType == 105) {
            EXPECT_FALSE(stored.value("fileElem").toObject().value("sourceUrl").toString().isEmpty());
            EXPECT_FALSE(progress.isEmpty()); // a 300 kB upload reports progress before the final answer
        }
    }
    // A set drops duplicates, so its size matches the list's only if the 14 ids differ; a forward
    // that kept its source's id would leave 13.
    EXPECT_EQ(QSet<QString>(sent.begin(), sent.end()).size(), sent.size()); // forward got a fresh id

    // Waiting does not use an event up: the image is looked up again below, and countEvents still
    // expects one per id.
    for (const QString& id : sent)
        ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(id))) << id.toStdString();
    // The received media carry the uploaded addresses.
    const auto image = bob.core->waitEvent(ev::RecvNewMessage, [](const QJsonValue& v) { return v.toObject().value("contentType").toInt() == 102; });
    EXPECT_FALSE(image->json().toObject().value("pictureElem").toObject().value("bigPicture").toObject().value("url").toString().isEmpty());

    const QString cid = single(alice.id, bob.id);
    // List equality compares order too, so a history has to run from oldest to newest without
    // extra entries.
    EXPECT_EQ(ids(alice.core->history(cid)), sent);
    EXPECT_EQ(ids(bob.core->history(cid)), sent);
    // Catches a message reported twice, which the histories would not show if both reports led to
    // one stored entry.
    for (const QString& id : sent)
        EXPECT_EQ(bob.core->countEvents(ev::RecvNewMessage, withClientMsgId(id)), 1);

    // Bob's conversation lists alice's chat with the unread count and the latest message.
    const QJsonArray convs = bob.core->call("get_all_conversation_list").json().toArray();
    ASSERT_EQ(convs.size(), 1);
    EXPECT_EQ(convs[0].toObject().value("conversationID").toString(), cid);
    EXPECT_EQ(convs[0].toObject().value("userID").toString(), alice.id);
    EXPECT_EQ(convs[0].toObject().value("unreadCount").toInt(), int(sent.size()));
    EXPECT_EQ(bob.core->call("get_total_unread_msg_count").data, QByteArray::number(sent.size()));
}

// Uses 25 messages and pages of 10, so walking back gives two full pages and a short one of 5. A
// message's text is its index in sent.
TEST_F(MessageTest, HistoryPagesInBothDirections)
{
    signIn(alice);
    signIn(bob);
    QStringList sent;
    for (int i = 0; i < 25; ++i) {
        const QJsonObject m = alice.core->create("create_text_message", QByteArray::number(i).constData());
        ASSERT_TRUE(alice.core->send(m, bob.id, {}).ok());
        sent << m.value("clientMsgID").toString();
    }
    // The sends were answered one after the other, so the arrival of the last message is taken to
    // mean that the 24 before it are there as well.
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(sent.last())));
    const QString cid = single(alice.id, bob.id);

    // Requests one page and returns the answer object with messageList and isEnd. An empty start
    // id asks for the newest messages; otherwise the start message itself is left out of the page.
    auto page = [&](CoreClient& c, const char* fn, const QString& start, int count) {
        const QByteArray req = QJsonDocument(QJsonObject{{"conversationID", cid}, {"startClientMsgID", start}, {"count", count}})
                                   .toJson(QJsonDocument::Compact);
        return c.call(fn, req.constData()).json().toObject();
    };
    for (CoreClient* c : {alice.core.get(), bob.core.get()}) {
        const QJsonObject newest = page(*c, "get_advanced_history_message_list", {}, 10);
        // mid(15, 10) gives indexes 15 to 24: the newest ten, still listed oldest first. Fifteen
        // older ones remain, so isEnd must be false.
        EXPECT_EQ(ids(newest.value("messageList").toArray()), sent.mid(15, 10));
        EXPECT_FALSE(newest.value("isEnd").toBool());
        // The oldest id of one page is the start of the next. From index 15 the page runs from 5
        // to 14, with neither a gap nor a repeat.
        const QJsonObject older = page(*c, "get_advanced_history_message_list", sent[15], 10);
        EXPECT_EQ(ids(older.value("messageList").toArray()), sent.mid(5, 10));
        // Five messages precede index 5, so a request for ten yields indexes 0 to 4 and reports
        // the end.
        const QJsonObject oldest = page(*c, "get_advanced_history_message_list", sent[5], 10);
        EXPECT_EQ(ids(oldest.value("messageList").toArray()), sent.mid(0, 5));
        EXPECT_TRUE(oldest.value("isEnd").toBool());
        // Going forwards from index 5 gives 6 to 9. The start is left out here too, and the order
        // stays oldest first, not reversed as the call's name might suggest.
        const QJsonObject newer = page(*c, "get_advanced_history_message_list_reverse", sent[5], 4);
        EXPECT_EQ(ids(newer.value("messageList").toArray()), sent.mid(6, 4));
    }
}

TEST_F(MessageTest, ReadReceiptsReachTheSender)
{
    signIn(alice);
    signIn(bob);
    const QJsonObject m1 = alice.core->create("create_text_message", "one");
    const QJsonObject m2 = alice.core->create("create_text_message", "two");
    ASSERT_TRUE(alice.core->send(m1, bob.id, {}).ok());
    ASSERT_TRUE(alice.core->send(m2, bob.id, {}).ok());
    // Bob has to hold the second message before he marks the conversation, or the receipt could
    // lack it.
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(m2.value("clientMsgID").toString())));
    const QString cid = single(alice.id, bob.id);

    ASSERT_TRUE(bob.core->call("mark_conversation_message_as_read", cid.toUtf8().constData()).ok());
    const auto receipt = alice.core->waitEvent(ev::RecvC2CReadReceipt);
    ASSERT_TRUE(receipt);
    // at(0) on an empty array yields an undefined value and so an empty object, which fails the
    // userID check below instead of crashing.
    const QJsonObject r = receipt->json().toArray().at(0).toObject();
    EXPECT_EQ(r.value("userID").toString(), bob.id);
    EXPECT_EQ(r.value("groupID").toString(), "");
    QStringList read;
    for (const QJsonValue& v : r.value("msgIDList").toArray())
        read << v.toString();
    // Both lists are sorted because the order of ids within a receipt is not part of what is
    // checked.
    read.sort();
    QStringList expected{m1.value("clientMsgID").toString(), m2.value("clientMsgID").toString()};
    expected.sort();
    EXPECT_EQ(read, expected);

    EXPECT_EQ(bob.core->call("get_total_unread_msg_count").data, "0");
    for (const QJsonValue& v : alice.core->history(cid))
        EXPECT_TRUE(v.toObject().value("isRead").toBool());
    // The direct server query agrees.
    const QJsonArray convs = bob.core->call("get_all_conversation_list").json().toArray();
    EXPECT_EQ(convs[0].toObject().value("unreadCount").toInt(), 0);
}

TEST_F(MessageTest, RevokeReplacesTheMessageOnBothSides)
{
    signIn(alice);
    signIn(bob);
    const QJsonObject m = alice.core->create("create_text_message", "oops");
    ASSERT_TRUE(alice.core->send(m, bob.id, {}).ok());
    const QString id = m.value("clientMsgID").toString();
    // Without this wait the revocation could reach bob before the message it replaces.
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(id)));
    const QString cid = single(alice.id, bob.id);

    // Only the sender may revoke in a one-to-one chat.
    EXPECT_EQ(bob.core->call("revoke_message", cid.toUtf8().constData(), id.toUtf8().constData()).code, 1002);
    // Bob's refused attempt must have changed nothing, or this call would find the message gone
    // already.
    ASSERT_TRUE(alice.core->call("revoke_message", cid.toUtf8().constData(), id.toUtf8().constData()).ok());
    const auto revoked = bob.core->waitEvent(ev::NewRecvMessageRevoked);
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->json().toObject().value("clientMsgID").toString(), id);
    EXPECT_EQ(revoked->json().toObject().value("revokerID").toString(), alice.id);

    // Alice's own event is awaited further down, so her history must show the change as soon as
    // her call is answered and bob's event is in.
    for (CoreClient* c : {alice.core.get(), bob.core.get()}) {
        const QJsonArray h = c->history(cid);
        ASSERT_EQ(h.size(), 1); // the notice replaces the message, it is not a second one
        EXPECT_EQ(h[0].toObject().value("clientMsgID").toString(), id);
        // The entry keeps the message's id and changes its type from 101 to 2101, so a lookup by
        // id still finds it.
        EXPECT_EQ(h[0].toObject().value("contentType").toInt(), 2101);
    }
    // The revoker's own core reports it once too, whichever of answer and notice came first.
    ASSERT_TRUE(alice.core->waitEvent(ev::NewRecvMessageRevoked));
    EXPECT_EQ(alice.core->countEvents(ev::NewRecvMessageRevoked), 1);
    EXPECT_EQ(bob.core->countEvents(ev::NewRecvMessageRevoked), 1);
    // Revoking twice is refused.
    EXPECT_NE(alice.core->call("revoke_message", cid.toUtf8().constData(), id.toUtf8().constData()).code, 0);
}

// The id is fixed by create, not by send, so sending the same JSON twice repeats the id. Sending
// the same text as a new message takes a new create.
TEST_F(MessageTest, RepeatedClientMessageIdIsRefusedWith10204)
{
    signIn(alice);
    signIn(bob);
    const QJsonObject m = alice.core->create("create_text_message", "once");
    ASSERT_TRUE(alice.core->send(m, bob.id, {}).ok());
    EXPECT_EQ(alice.core->send(m, bob.id, {}).code, 10204);
    ASSERT_TRUE(bob.core->waitEvent(ev::RecvNewMessage, withClientMsgId(m.value("clientMsgID").toString())));
    EXPECT_EQ(bob.core->history(single(alice.id, bob.id)).size(), 1);
}

TEST_F(MessageTest, TypingAndInputStatesAreOnlineOnly)
{
    signIn(alice);
    signIn(bob);
    ASSERT_TRUE(alice.core->call("typing_status_update", "bob", "typing").ok());
    const auto typing = bob.core->waitEvent(ev::RecvOnlineOnlyMessage);
    ASSERT_TRUE(typing);
    EXPECT_EQ(typing->json().toObject().value("contentType").toInt(), 113);
    // Checked before the text below is sent, as that would put an entry in the history. The empty
    // list shows that the typing message raised an event without being stored.
    EXPECT_TRUE(bob.core->history(single(alice.id, bob.id)).isEmpty());

    // Input states need a conversation both belong to.
    const QJsonObject m = alice.core->create("create_text_message", "hi");
    ASSERT_TRUE(alice.core->send(m, bob.id, {}).ok());
    const QByteArray cid = single(alice.id, bob.id).toUtf8();
    ASSERT_TRUE(alice.core->call("change_input_states", cid.constData(), 1).ok());
    ASSERT_TRUE(bob.core->waitEvent(ev::InputStatusChanged));
    // Alice passed 1 and bob reads back a list holding 4, so the argument and the listed value do
    // not share one numbering.
    EXPECT_EQ(bob.core->call("get_input_states", cid.constData(), "alice").json().toArray(), QJsonArray{4});
    // Carol is set up by hand and only now, because she takes no part until the final check. There
    // she gets 1002, the code bob gets when he tries to revoke alice's message.
    EXPECT_EQ(carol.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", carol.data->path()), true);
    ASSERT_TRUE(carol.core->login(carol.id, carol.token).ok());
    // An outsider cannot touch the conversation.
    EXPECT_EQ(carol.core->call("change_input_states", cid.constData(), 1).code, 1002);
}

TEST_F(MessageTest, ConversationSettingsDraftsAndLocalDeletion)
{
    signIn(alice);
    signIn(bob);
    const QJsonObject m = alice.core->create("create_text_message", "keep me");
    ASSERT_TRUE(alice.core->send(m, bob.id, {}).ok());
    const QByteArray cid = single(alice.id, bob.id).toUtf8();
    const QByteArray id = m.value("clientMsgID").toString().toUtf8();

    ASSERT_TRUE(alice.core->call("set_conversation", cid.constData(), "{\"isPinned\":true,\"recvMsgOpt\":2}").ok());
    ASSERT_TRUE(alice.core->call("set_conversation_draft", cid.constData(), "half a thought").ok());
    // Looks the conversation up by session type 1 and user instead of by its id. The settings were
    // made through the id, so finding them here shows that both lead to the same entry.
    const QJsonObject conv = alice.core->call("get_one_conversation", 1, "bob").json().toObject();
    EXPECT_TRUE(conv.value("isPinned").toBool());
    EXPECT_EQ(conv.value("recvMsgOpt").toInt(), 2);
    EXPECT_EQ(conv.value("draftText").toString(), "half a thought");
    EXPECT_GT(conv.value("draftTextTime").toInteger(), 0);
    // The user comes first and the session type second here, the other way round from
    // get_one_conversation.
    EXPECT_EQ(alice.core->text("get_conversation_id_by_session_type", "bob", 1), cid);
    EXPECT_EQ(alice.core->text("get_at_all_tag"), "AtAllTag");

    // Search finds the text; local ex is kept.
    const QJsonObject found = alice.core->call("search_local_messages", "{\"keywordList\":[\"KEEP\"],\"count\":10}").json().toObject();
    // The keyword KEEP has to match the text "keep me", so the search ignores case.
    EXPECT_EQ(found.value("totalCount").toInt(), 1);
    ASSERT_TRUE(alice.core->call("set_message_local_ex", cid.constData(), id.constData(), "{\"seen\":1}").ok());
    const QByteArray params = "[{\"conversationID\":\"" + cid + "\",\"clientMsgIDList\":[\"" + id + "\"]}]";
    const QJsonObject listed = alice.core->call("find_message_list", params.constData()).json().toObject();
    // Results nest two levels deep. One conversation and one id were requested, so the first entry
    // of each level is taken.
    const QJsonObject one = listed.value("findResultItems").toArray()[0].toObject().value("messageList").toArray()[0].toObject();
    EXPECT_EQ(one.value("localEx").toString(), "{\"seen\":1}");

    // Hidden conversations leave the list; deleting locally empties the history.
    ASSERT_TRUE(alice.core->call("hide_conversation", cid.constData()).ok());
    EXPECT_TRUE(alice.core->call("get_all_conversation_list").json().toArray().isEmpty());
    // The delete works although the conversation is hidden, so hiding leaves its messages stored.
    // Repeating it gives 1004 because the message is gone by then.
    ASSERT_TRUE(alice.core->call("delete_message_from_local_storage", cid.constData(), id.constData()).ok());
    EXPECT_TRUE(alice.core->history(single(alice.id, bob.id)).isEmpty());
    EXPECT_EQ(alice.core->call("delete_message_from_local_storage", cid.constData(), id.constData()).code, 1004);
}

} // namespace
} // namespace kesh::test
