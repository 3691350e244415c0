/*
 * Checks the pages of message history the core hands out against the messages it has stored. The
 * main test fills one conversation between alice and bob, reads the stored messages back by id and
 * builds from them the text each page should have. It then asks both cores for pages in both
 * directions and compares the bytes. Two smaller tests change one condition each: a stored body
 * cut short in the database file, and a second send of a message that already went out. Both users
 * must be signed in before anything is sent.
 */
#include "tests/imcore/imcore_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace kesh::test {
namespace {

using HistoryAnswerTest = ImCoreTest;

// QJsonObject keeps its keys sorted, so equal objects give equal bytes here whatever order their
// fields were written in. That is what lets the tests compare answers as text.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The stored messages by id, each parsed and written again by the core
// (find_message_list), in the order of ids.
QJsonArray storedMessages(CoreClient& core, const QString& cid, const QStringList& ids)
{
    // The call takes an array of conversations. Just one is asked for, so the first result item is
    // the one that counts.
    const QJsonArray params{QJsonObject{{"conversationID", cid}, {"clientMsgIDList", QJsonArray::fromStringList(ids)}}};
    // A failure is recorded with EXPECT because gtest's ASSERT macros can't be used in a function
    // that returns a value. The caller then gets an empty or short array and has to check its
    // size.
    const CoreResult r = core.call("find_message_list", QJsonDocument(params).toJson(QJsonDocument::Compact).constData());
    EXPECT_TRUE(r.ok()) << r.message.toStdString();
    const QJsonArray items = r.json().toObject().value("findResultItems").toArray();
    return items.isEmpty() ? QJsonArray() : items[0].toObject().value("messageList").toArray();
}

// What a history answer holds, written the way a QJsonObject writes it.
QByteArray expectedAnswer(const QJsonArray& list, bool isEnd)
{
    // The list runs from oldest to newest, so its first message supplies lastMinSeq. An empty page
    // has no such message and gives 0.
    const qint64 lastMinSeq = list.isEmpty() ? 0 : list.first().toObject().value("seq").toInteger();
    return compact(QJsonObject{{"messageList", list}, {"isEnd", isEnd}, {"lastMinSeq", lastMinSeq},
                               {"errCode", 0}, {"errMsg", ""}});
}

// Asks for one page. The function name picks the direction, and an empty start id begins at the
// newest message.
CoreResult page(CoreClient& core, const char* fn, const QString& cid, const QString& start, int count)
{
    // The request stays in a named variable because constData() points into it and must remain
    // valid until the call returns.
    const QByteArray req = compact(QJsonObject{{"conversationID", cid}, {"startClientMsgID", start}, {"count", count}});
    return core.call(fn, req.constData());
}

// The history answer splices the stored bodies in; it must be exactly the text
// a parse of every stored message and a fresh write of the whole answer gives,
// for every kind of message and state, on the sending and the receiving side.
TEST_F(HistoryAnswerTest, SplicedAnswerEqualsTheParsedAndRewrittenOneForEveryMessageKind)
{
    signIn(alice);
    signIn(bob);
    CoreClient& a = *alice.core;
    const QString cid = single(alice.id, bob.id);

    // The media files live in a temporary folder that is deleted when the test ends, so every send
    // has to happen before that.
    QTemporaryDir files;
    const QString png = files.filePath("photo.png");
    QImage(4, 3, QImage::Format_RGB32).save(png);
    const QString file = writeFile(files.filePath("notes.txt"), QByteArray(512, 'x'));
    const QString sound = writeFile(files.filePath("voice.m4a"), QByteArray(256, 's'));
    const QString video = writeFile(files.filePath("clip.mp4"), QByteArray(256, 'v'));
    // Quotes, a backslash, Chinese text, an emoji and U+2028 are characters that JSON writers may
    // escape differently, so a body copied as it stands could differ here from one written anew.
    const QJsonObject text = a.create("create_text_message", "hello \"bob\" \\ 你好 😀 \u2028");
    // This text is used again inside the quote and merger messages, which puts one message's JSON
    // within another's.
    const QByteArray textJson = compact(text);
    // Positions matter. The image message is at index 9, which the last check of the test relies
    // on, and the message to be revoked must stay last, since it is found by counting back from
    // the end.
    const std::vector<QJsonObject> outgoing = {
        text,
        a.create("create_advanced_text_message", "rich", "[{\"type\":1,\"offset\":0,\"length\":4}]"),
        a.create("create_text_at_message", "@bob hi", "[\"bob\"]", "[]", ""),
        a.create("create_location_message", "{\"name\":\"Park\"}", 13.4, 52.5),
        a.create("create_custom_message", "{\"type\":\"notecard\",\"id\":\"n5\"}", "", ""),
        a.create("create_quote_message", "replying", textJson.constData()),
        a.create("create_card_message", "{\"userID\":\"carol\",\"nickname\":\"CAROL\"}"),
        a.create("create_face_message", 3, "wave"),
        a.create("create_merger_message", ("[" + textJson + "]").constData(), "chat", "[\"a: hello\"]"),
        a.create("create_image_message_from_full_path", png.toUtf8().constData()),
        a.create("create_file_message_from_full_path", file.toUtf8().constData(), "notes.txt"),
        a.create("create_sound_message_from_full_path", sound.toUtf8().constData(), 3LL),
        a.create("create_video_message_from_full_path", video.toUtf8().constData(), "mp4", 7LL, png.toUtf8().constData()),
        a.create("create_text_message", "to be revoked"),
    };
    // Collects the ids in the order the messages enter the conversation. The slices below are
    // right only while this matches the order of the history.
    QStringList order;
    for (const QJsonObject& m : outgoing) {
        const CoreResult r = a.send(m, bob.id, {});
        ASSERT_TRUE(r.ok()) << r.code << " " << r.message.toStdString();
        order << m.value("clientMsgID").toString();
    }
    // Received ones (read state, mention mark), a revoked one and a local one.
    const QJsonObject fromBob = bob.core->create("create_text_at_message", "@alice look", "[\"alice\"]", "[]", "");
    ASSERT_TRUE(bob.core->send(fromBob, alice.id, {}).ok());
    order << fromBob.value("clientMsgID").toString();
    // Waits until alice's core has reported bob's message, so that the local message added below
    // comes after it in her history.
    ASSERT_TRUE(a.waitEvent(32, withClientMsgId(order.last())));
    // At this point order holds 14 sent messages and bob's one, so size() - 2 is index 13, the
    // text "to be revoked".
    const QString revoked = order[order.size() - 2];
    ASSERT_TRUE(a.call("revoke_message", cid.toUtf8().constData(), revoked.toUtf8().constData()).ok());
    const QJsonObject local = a.create("create_text_message", "only here");
    ASSERT_TRUE(a.call("insert_single_message_to_local_storage", compact(local).constData(), "bob", "alice").ok());
    order << local.value("clientMsgID").toString();
    // Bob's side is compared as well. A change that reached his core between reading the stored
    // messages and reading the pages would make the two differ.
    ASSERT_TRUE(bob.core->waitEvent(35));

    struct Side {
        const char* name;
        CoreClient* core;
        QStringList ids;
    };
    // The last id belongs to the message inserted into alice's local storage only, so bob's list
    // goes without it: 16 ids for the sender, 15 for the receiver.
    const std::vector<Side> sides = {{"sender", &a, order}, {"receiver", bob.core.get(), order.mid(0, order.size() - 1)}};
    for (const Side& side : sides) {
        SCOPED_TRACE(side.name);
        const QJsonArray all = storedMessages(*side.core, cid, side.ids);
        // Guards the indexing below, which reaches back to n - 9 and would be wrong if a message
        // were absent.
        ASSERT_EQ(all.size(), side.ids.size());
        const qsizetype n = all.size();

        struct Case {
            const char* name;
            const char* fn;
            QString start;
            int count;
            qsizetype from; // the expected slice of all
            qsizetype size;
            bool isEnd;
        };
        // The start message itself is not part of a page. With n = 16, the newest page is 12 to
        // 15; the older page starts at id 12 and holds 7 to 11. Before id 3 just three messages
        // are left although ten are asked for, so isEnd is true. In reverse, six messages after id
        // 2 are 3 to 8, and after the last id the page is empty.
        const std::vector<Case> cases = {
            {"everything", "get_advanced_history_message_list", {}, 100, 0, n, true},
            {"newest page", "get_advanced_history_message_list", {}, 4, n - 4, 4, false},
            {"older page", "get_advanced_history_message_list", side.ids[n - 4], 5, n - 9, 5, false},
            {"oldest page", "get_advanced_history_message_list", side.ids[3], 10, 0, 3, true},
            {"newer page", "get_advanced_history_message_list_reverse", side.ids[2], 6, 3, 6, false},
            {"nothing newer", "get_advanced_history_message_list_reverse", side.ids[n - 1], 6, 0, 0, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const CoreResult r = page(*side.core, c.fn, cid, c.start, c.count);
            ASSERT_TRUE(r.ok()) << r.message.toStdString();
            QJsonArray slice;
            for (qsizetype i = c.from; i < c.from + c.size; ++i)
                slice.append(all[i]);
            const QByteArray expected = expectedAnswer(slice, c.isEnd);
            // The bytes must match, not just the content. The parsed comparison that follows tells
            // the two apart: if it passes while this fails, only the way the text is written
            // differs.
            EXPECT_EQ(r.data, expected);
            EXPECT_EQ(QJsonDocument::fromJson(r.data).object(), QJsonDocument::fromJson(expected).object());
        }
    }

    // Every kind really is there: the revoked notice, the mention of alice, a media address.
    const QJsonArray mine = storedMessages(a, cid, order);
    EXPECT_EQ(mine[order.indexOf(revoked)].toObject().value("contentType").toInt(), 2101);
    EXPECT_TRUE(mine[order.indexOf(fromBob.value("clientMsgID").toString())]
                    .toObject().value("atTextElem").toObject().value("isAtSelf").toBool());
    // Index 9 is the image message from the list above.
    EXPECT_FALSE(mine[9].toObject().value("pictureElem").toObject().value("sourcePicture").toObject().value("url").toString().isEmpty());
}

// A stored body that is not a JSON object (a damaged row) answers as an empty
// message, as a parse of it would, and leaves the answer well-formed.
TEST_F(HistoryAnswerTest, DamagedStoredBodyAnswersAsAnEmptyMessage)
{
    signIn(alice);
    signIn(bob);
    const QString cid = single(alice.id, bob.id);
    QStringList ids;
    for (const char* t : {"one", "two", "three"}) {
        const QJsonObject m = alice.core->create("create_text_message", t);
        ASSERT_TRUE(alice.core->send(m, bob.id, {}).ok());
        ids << m.value("clientMsgID").toString();
    }
    // The database file is named after the first 32 hex digits of the SHA-256 of the user id.
    const QString file = "OpenIM_"
                         + QString::fromLatin1(QCryptographicHash::hash(alice.id.toUtf8(), QCryptographicHash::Sha256).toHex().left(32))
                         + ".db";
    {
        // The core stays signed in, so the row is changed through a second, named connection. The
        // block makes db and q go away before removeDatabase, which Qt requires to come after the
        // last use of the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "damage");
        db.setDatabaseName(QDir(alice.data->path()).filePath(file));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare("UPDATE messages SET body = ? WHERE client_msg_id = ?");
        // The string and the object are both left open, so this text can't be parsed as JSON.
        q.addBindValue(QStringLiteral("{\"clientMsgID\":\"cut"));
        q.addBindValue(ids[1]);
        ASSERT_TRUE(q.exec());
        // Exactly one row must change; otherwise the test would go on with an undamaged message
        // and prove nothing.
        ASSERT_EQ(q.numRowsAffected(), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase("damage");

    const CoreResult r = page(*alice.core, "get_advanced_history_message_list", cid, {}, 10);
    ASSERT_TRUE(r.ok());
    QJsonParseError error{};
    const QJsonObject answer = QJsonDocument::fromJson(r.data, &error).object();
    // The answer as a whole must still parse, even though one body spliced into it does not.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.data.toStdString();
    const QJsonArray list = answer.value("messageList").toArray();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toObject().value("clientMsgID").toString(), ids[0]);
    // The damaged message keeps its place as an empty object, so the ones around it don't shift.
    EXPECT_EQ(list[1].toObject(), QJsonObject());
    EXPECT_EQ(list[2].toObject().value("clientMsgID").toString(), ids[2]);
}

// Sending a message the server already holds again is refused as a duplicate
// and leaves the stored copy as the server confirmed it.
TEST_F(HistoryAnswerTest, RefusedDuplicateSendKeepsTheConfirmedCopy)
{
    signIn(alice);
    signIn(bob);
    const QString cid = single(alice.id, bob.id);
    const QJsonObject m = alice.core->create("create_text_message", "once");
    const CoreResult first = alice.core->send(m, bob.id, {});
    ASSERT_TRUE(first.ok());
    // The same object goes out twice, with the same clientMsgID, which is how the second send is
    // known as a duplicate.
    EXPECT_EQ(alice.core->send(m, bob.id, {}).code, 10204);
    const QJsonArray h = alice.core->history(cid);
    ASSERT_EQ(h.size(), 1);
    EXPECT_EQ(h[0].toObject().value("status").toInt(), 2);
    // Sequence number and server id are compared with the first send's answer, so a refused send
    // that overwrote or cleared them would show up here.
    EXPECT_EQ(h[0].toObject().value("seq").toInteger(), first.json().toObject().value("seq").toInteger());
    EXPECT_EQ(h[0].toObject().value("serverMsgID"), first.json().toObject().value("serverMsgID"));
}

} // namespace
} // namespace kesh::test
