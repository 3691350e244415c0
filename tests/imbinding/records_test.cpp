// Records of the client API: JSON reading that tolerates missing fields and
// fields of another type, and writing that keeps what it did not understand.
#include <gtest/gtest.h>

#include "openim/client/openim.h"

using namespace openim;

namespace {

TEST(Records, MissingFieldsAndNonJsonAreTolerated)
{
    // Four kinds of input lead to the same default record: an object without members, text that is
    // no JSON, JSON that is no object, and a null string. None of them throws, so a caller cannot
    // tell bad input from an empty record.
    const Message empty = Message::fromJsonText(QByteArrayView("{}"));
    EXPECT_FALSE(empty.clientMsgID);
    EXPECT_FALSE(empty.seq);
    EXPECT_FALSE(empty.textElem);
    EXPECT_EQ(empty, Message());
    EXPECT_EQ(Message::fromJsonText(QByteArrayView("not json")), Message());
    EXPECT_EQ(Message::fromJsonText(QByteArrayView("[1,2]")), Message());
    EXPECT_EQ(Message::fromJsonText(QString()), Message());
    // An unset field is left out when writing, not written as null.
    EXPECT_EQ(Message().toJsonText(), QByteArray("{}"));
}

TEST(Records, EveryElementKindReads)
{
    // One message carries every element at once, although contentType holds a single value.
    // Reading does not use contentType to choose which elements to keep, so a caller has to do
    // that.
    const Message m = Message::fromJsonText(QByteArrayView(R"({
        "clientMsgID":"c","serverMsgID":"s","createTime":1700000000000,"sendTime":1700000000001,"sessionType":3,
        "sendID":"u1","recvID":"","groupID":"g","contentType":106,"senderNickname":"Ann","senderFaceUrl":"f",
        "seq":12,"isRead":false,"status":2,"ex":"{\"burn\":5}",
        "textElem":{"content":"hi"},
        "atTextElem":{"text":"@b hi","atUserList":["b","AtAllTag"],"isAtSelf":true,
                      "atUsersInfo":[{"atUserID":"b","groupNickname":"Bee"}],"quoteMessage":{"clientMsgID":"q"}},
        "pictureElem":{"sourcePath":"/p","sourcePicture":{"url":"https://s/1.png","width":10,"height":20},
                       "bigPicture":{"url":"https://s/b.png"},"snapshotPicture":{"url":"https://s/s.png"}},
        "soundElem":{"sourceUrl":"https://s/a.m4a","dataSize":1024,"duration":3},
        "videoElem":{"videoUrl":"https://s/v.mp4","snapshotUrl":"https://s/v.jpg","duration":9,"snapshotWidth":4},
        "fileElem":{"fileName":"a.pdf","sourceUrl":"https://s/a.pdf","fileSize":99},
        "locationElem":{"description":"{\"name\":\"n\"}","latitude":1.25,"longitude":30},
        "customElem":{"data":"{\"type\":\"kesh.burn\"}","description":"","extension":""},
        "quoteElem":{"text":"re","quoteMessage":{"clientMsgID":"q2","contentType":101}},
        "mergeElem":{"title":"t","abstractList":["a","b"],"multiMessage":[{"clientMsgID":"x"},{"clientMsgID":"y"}]},
        "notificationElem":{"detail":"{\"group\":{\"groupID\":\"g\"}}"},
        "faceElem":{"index":2,"data":"d"},
        "cardElem":{"userID":"u","nickname":"Bob"},
        "advancedTextElem":{"text":"t","messageEntityList":[{"type":"bold","offset":0,"length":1}]},
        "attachedInfoElem":{"groupHasReadInfo":{"hasReadCount":2},"isPrivateChat":true},
        "typingElem":{"msgTips":"yes"},
        "offlinePush":{"title":"t","iOSBadgeCount":true}})"));
    EXPECT_EQ(m.clientMsgID, QStringLiteral("c"));
    // Times in milliseconds do not fit in 32 bits: 1700000000000 is far above 2147483647, so the
    // field has to be 64 bits wide.
    EXPECT_EQ(m.createTime, 1700000000000LL);
    EXPECT_EQ(m.seq, 12);
    // An explicit false is a set value, distinct from a missing member, which leaves the field
    // unset.
    EXPECT_EQ(m.isRead, false);
    EXPECT_EQ(m.textElem->content, QStringLiteral("hi"));
    EXPECT_EQ(m.atTextElem->atUserList, (QStringList{QStringLiteral("b"), QStringLiteral("AtAllTag")}));
    EXPECT_EQ(m.atTextElem->atUsersInfo->at(0).groupNickname, QStringLiteral("Bee"));
    EXPECT_EQ(m.atTextElem->quoteMessage->clientMsgID, QStringLiteral("q"));
    EXPECT_EQ(m.pictureElem->sourcePicture->height, 20);
    EXPECT_EQ(m.pictureElem->snapshotPicture->url, QStringLiteral("https://s/s.png"));
    EXPECT_EQ(m.soundElem->dataSize, 1024);
    EXPECT_EQ(m.videoElem->snapshotUrl, QStringLiteral("https://s/v.jpg"));
    EXPECT_EQ(m.fileElem->fileSize, 99);
    EXPECT_EQ(m.locationElem->longitude, 30.0); // an integer where a real belongs
    EXPECT_EQ(m.locationElem->latitude, 1.25);
    // JSON inside a text field stays text. data, detail and ex are declared as strings and are not
    // parsed; the caller does that when needed.
    EXPECT_EQ(m.customElem->data, QStringLiteral("{\"type\":\"kesh.burn\"}"));
    EXPECT_EQ(m.quoteElem->quoteMessage->contentType, 101);
    EXPECT_EQ(m.mergeElem->multiMessage->size(), 2);
    EXPECT_EQ(m.notificationElem->detail, QStringLiteral("{\"group\":{\"groupID\":\"g\"}}"));
    EXPECT_EQ(m.faceElem->index, 2);
    EXPECT_EQ(m.cardElem->nickname, QStringLiteral("Bob"));
    EXPECT_EQ(m.advancedTextElem->messageEntityList->at(0).type, QStringLiteral("bold"));
    EXPECT_EQ(m.attachedInfoElem->groupHasReadInfo->hasReadCount, 2);
    EXPECT_EQ(m.typingElem->msgTips, QStringLiteral("yes"));
    EXPECT_EQ(m.offlinePush->iOSBadgeCount, true);
    // And back again, unchanged.
    EXPECT_EQ(Message::fromJsonText(m.toJsonText()), m);
    // The same check through the value form, which does not pass through text and so could differ
    // from the text form on its own.
    EXPECT_EQ(Message::fromJson(m.toJson()), m);
}

TEST(Records, FieldsOfAnotherTypeAndUnknownMembersAreKeptAside)
{
    // Three cases in one object: seq has a type that cannot be converted, clientMsgID has one that
    // can, and future is not declared at all.
    const Message m = Message::fromJsonText(QByteArrayView(R"({"seq":"twelve","status":2,"future":{"a":[1]},"clientMsgID":7})"));
    EXPECT_FALSE(m.seq);
    EXPECT_EQ(m.status, 2);
    EXPECT_EQ(m.clientMsgID, QStringLiteral("7")); // an id written as a number
    // The unusable value is kept in extra under the field's own name, so a record can be passed on
    // without losing what the sender wrote.
    EXPECT_EQ(m.extra.value(QStringLiteral("seq")), Value("twelve"));
    // Written back: declared fields in declaration order (a field kept aside in
    // its place), then the unknown members.
    EXPECT_EQ(m.toJsonText(), QByteArray(R"({"clientMsgID":"7","seq":"twelve","status":2,"future":{"a":[1]}})"));
    Message changed = m;
    // Once the field is set, it wins over the value kept aside: 5 is written in the place of
    // "twelve", and seq does not appear twice.
    changed.seq = 5;
    EXPECT_EQ(changed.toJsonText(), QByteArray(R"({"clientMsgID":"7","seq":5,"status":2,"future":{"a":[1]}})"));
}

TEST(Records, NestedRecordsMayArriveAsJsonText)
{
    // latestMsg is a string holding JSON, and it is parsed into the nested record. The count 3.0
    // is a real without a fraction and reads as the integer 3.
    const ConversationInfo c = ConversationInfo::fromJsonText(QByteArrayView(
        R"({"conversationID":"si_a_b","latestMsg":"{\"clientMsgID\":\"m\",\"sendTime\":5}","unreadCount":3.0})"));
    ASSERT_TRUE(c.latestMsg);
    EXPECT_EQ(c.latestMsg->clientMsgID, QStringLiteral("m"));
    EXPECT_EQ(c.latestMsg->sendTime, 5);
    EXPECT_EQ(c.unreadCount, 3);
    // A latestMsg text that is no JSON object stays aside.
    const ConversationInfo bad = ConversationInfo::fromJsonText(QByteArrayView(R"({"latestMsg":"oops"})"));
    EXPECT_FALSE(bad.latestMsg);
    // The text is kept as it came and written back, so failing to parse it loses nothing.
    EXPECT_EQ(bad.toJsonText(), QByteArray(R"({"latestMsg":"oops"})"));
}

TEST(Records, ListsSkipElementsOfAnotherType)
{
    const ReadReceiptInfo r =
        ReadReceiptInfo::fromJsonText(QByteArrayView(R"({"userID":"u","msgIDList":["a",null,{"x":1},"b",3]})"));
    // Of the five elements, null and the object are dropped, while the number 3 becomes the text
    // "3" just as a single id would. The order of the rest is kept.
    EXPECT_EQ(r.msgIDList, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("3")}));
    // The value is a text, so listFrom parses it first. The 5 is no record and is skipped, which
    // moves "b" from index 2 to index 1.
    const QList<ConversationInfo> list = listFrom<ConversationInfo>(Value(R"([{"conversationID":"a"},5,{"conversationID":"b"}])"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].conversationID, QStringLiteral("b"));
    // A text that is no list and a null value both give an empty list instead of an error, so an
    // empty result does not prove that the core sent one.
    EXPECT_TRUE(listFrom<GroupInfo>(Value("not a list")).isEmpty());
    EXPECT_TRUE(listFrom<GroupInfo>(Value()).isEmpty());
}

TEST(Records, WritingFollowsTheDeclaredOrder)
{
    VideoElem v;
    // The fields are set in a different order from the expected output, to show that the order of
    // assignment has no effect.
    v.snapshotHeight = 2;
    v.videoPath = QStringLiteral("/v");
    v.duration = 3;
    EXPECT_EQ(v.toJsonText(), QByteArray(R"({"videoPath":"/v","duration":3,"snapshotHeight":2})"));
    OfflinePushInfo push;
    // Assigning a null QString still sets the field, so it is written as an empty text. Only a
    // field that was never assigned is left out.
    push.title = QString();
    push.desc = QStringLiteral("d");
    push.ex = QStringLiteral("kesh.once");
    EXPECT_EQ(push.toJsonText(), QByteArray(R"({"title":"","desc":"d","ex":"kesh.once"})"));
}

TEST(Records, RecordsOfEveryFamilyRoundTrip)
{
    const QByteArray user = R"({"userID":"u","nickname":"n","faceURL":"f","globalRecvMsgOpt":0,"ex":"{}"})";
    EXPECT_EQ(UserInfo::fromJsonText(user).nickname, QStringLiteral("n"));
    const QByteArray friendApp = R"({"fromUserID":"a","toUserID":"b","handleResult":-1,"reqMsg":"hi"})";
    EXPECT_EQ(FriendApplicationInfo::fromJsonText(friendApp).handleResult, -1);
    const QByteArray group = R"({"groupID":"g","groupName":"G","ownerUserID":"o","ex":"{\"channel\":true}","memberCount":3})";
    // As with messages, ex holds JSON as plain text; the escaped quotes must survive the round
    // trip below.
    EXPECT_EQ(GroupInfo::fromJsonText(group).ownerUserID, QStringLiteral("o"));
    const QByteArray member = R"({"groupID":"g","userID":"u","roleLevel":100,"joinTime":1})";
    EXPECT_EQ(GroupMembersInfo::fromJsonText(member).roleLevel, 100);
    // handleResult is an explicit 0. If zero were treated as unset, the written record would have
    // two members instead of three and the count check in same would fail.
    const QByteArray application = R"({"groupID":"g","userID":"u","handleResult":0})";
    EXPECT_EQ(GroupApplicationInfo::fromJsonText(application).handleResult, 0);
    const QByteArray revoke = R"({"clientMsgID":"m","revokerID":"u","revokeTime":9})";
    EXPECT_EQ(RevokedInfo::fromJsonText(revoke).revokeTime, 9);
    const QByteArray search = R"({"totalCount":1,"findResultItems":[{"conversationID":"c","messageList":[{"clientMsgID":"m"}]}]})";
    const SearchResult result = SearchResult::fromJsonText(search);
    // Three levels deep: the result, its item and the message inside it are each read as records
    // of their own.
    EXPECT_EQ(result.findResultItems->at(0).messageList->at(0).clientMsgID, QStringLiteral("m"));
    EXPECT_EQ(UploadFileResult::fromJsonText(QByteArrayView(R"({"url":"https://s/x"})")).url, QStringLiteral("https://s/x"));
    const QByteArray history = R"({"messageList":[{"clientMsgID":"a"},{"clientMsgID":"b"}],"isEnd":true,"lastMinSeq":3})";
    EXPECT_EQ(AdvancedMessage::fromJsonText(history).messageList->size(), 2);
    const QByteArray status = R"({"userID":"u","status":1,"platformIDs":[1,2]})";
    EXPECT_EQ(UserStatusInfo::fromJsonText(status).platformIDs, (QList<qint64>{1, 2}));
    // Written and read again, every record is the same; every member survives.
    auto same = [](auto record, const QByteArray& text) {
        using R = decltype(record);
        // The record argument only supplies the type R. Equality alone would miss a member lost in
        // the first read, since both sides would lack it, so the members are counted against the
        // original text: friendApp must still have four. Only the top level is counted.
        const R once = R::fromJsonText(text);
        EXPECT_EQ(R::fromJsonText(once.toJsonText()), once) << text.toStdString();
        EXPECT_EQ(parseJson(QByteArrayView(once.toJsonText())).toMap().size(),
                  parseJson(QByteArrayView(text)).toMap().size());
    };
    same(UserInfo(), user);
    same(FriendApplicationInfo(), friendApp);
    same(GroupInfo(), group);
    same(GroupMembersInfo(), member);
    same(GroupApplicationInfo(), application);
    same(RevokedInfo(), revoke);
    same(SearchResult(), search);
    same(AdvancedMessage(), history);
    same(UserStatusInfo(), status);
}

TEST(Records, TheClientErrorReadsThePlatformCode)
{
    // The platform error carries its code as text. A numeric text is converted, sign included, and
    // marks the error as coming from the core.
    const OpenIMError core(QStringLiteral("-10102"), QStringLiteral("m"));
    EXPECT_EQ(core.code(), -10102);
    EXPECT_TRUE(core.isCoreError());
    EXPECT_STREQ(core.what(), "OpenIMError(-10102, m)");
    const OpenIMError desktop(kesh::rt::PlatformException(QStringLiteral("desktop"), QStringLiteral("bad")));
    // A code that is no number reads as 0, so code() alone cannot identify such an error;
    // codeText() still has the original word.
    EXPECT_EQ(desktop.code(), 0);
    EXPECT_FALSE(desktop.isCoreError());
    EXPECT_EQ(desktop.codeText(), QStringLiteral("desktop"));
    EXPECT_EQ(desktop.message(), QStringLiteral("bad"));
}

} // namespace
