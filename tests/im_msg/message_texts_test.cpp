/*
 * Checks the texts derived from a message: the one-line summary, the service line of tips and
 * notifications, the plain and the copied text, and the light view used elsewhere. Messages are
 * built from JSON through msgOf or field by field, and most expectations are looked up in the
 * language pack under the same key. Some summaries read their texts through a process-wide lookup,
 * so a global environment sets it before the first test and clears it after the last. Records with
 * missing or wrongly typed fields must still give a defined text.
 */
#include <gtest/gtest.h>

#include "src/i18n/i18n.h"
#include "src/im/live/live_tip.h"
#include "src/im/msg/message_texts.h"
#include "src/im/pairs/couple_tip.h"
#include "src/im/pins/kesh_tips.h"
#include "src/util/util_text.h"
#include "tests/im_msg/msg_test_util.h"

using namespace kesh::im::msg;
using kesh::t;

namespace {

// Keys are plain ASCII literals, so Latin-1 conversion is enough; the argument values are QStrings
// and may hold any text.
QString tk(const char* key, const kesh::TArgs& args = {})
{
    return t(QString::fromLatin1(key), args);
}

// Takes strings only, so counts are passed as text, such as "5" for a group total.
std::pair<QString, QVariant> arg(const char* name, const QString& value)
{
    return {QString::fromLatin1(name), value};
}

// The own user id in these tests. Notification details that carry the userID "me" are expected to
// read as "you".
const QString myID = QStringLiteral("me");

// The base summaries read their texts through the rules' lookup, which the
// application points at the language packs at start-up.
class PackTexts : public ::testing::Environment {
public:
    // Runs once before all tests of the program, not only those in this file.
    void SetUp() override { kesh::setUtilTextLookup(&kesh::t); }
    // An empty function takes the place of the pack lookup, so nothing goes through kesh::t once
    // the tests are over.
    void TearDown() override { kesh::setUtilTextLookup({}); }
};
// The registration has to happen before RUN_ALL_TESTS, and initialising a namespace-scope variable
// does that at start-up. GoogleTest takes ownership of the object, so it must not be deleted here.
// The variable itself is never read.
[[maybe_unused]] const auto* const packTexts = ::testing::AddGlobalTestEnvironment(new PackTexts);

TEST(Summaries, EveryOrdinaryKind)
{
    struct Case {
        const char* json;
        QString summary;
        // Defaults to hiding, so only the rows that turn it off need to name it.
        bool hideBurn = true;
    };
    // The ex value is JSON inside a JSON string, hence the escaped quotes. A burn message shows
    // its text only with hiding turned off, but a view-once image stays hidden either way, and its
    // caption is not shown. Captions follow the label for images and files and are ignored for
    // voice. A card without a name is trimmed so no blank is left at the end. A location takes the
    // name from a JSON description, or the description itself when it is plain text like Cafe.
    const Case cases[] = {
        {R"({"contentType":101,"textElem":{"content":"hi"}})", QStringLiteral("hi")},
        {R"({"contentType":101,"textElem":{"content":"secret"},"ex":"{\"burn\":30}"})", tk("chat.burn.preview")},
        {R"({"contentType":101,"textElem":{"content":"secret"},"ex":"{\"burn\":30}"})", QStringLiteral("secret"), false},
        {R"({"contentType":102,"ex":"{\"once\":true,\"caption\":\"c\"}"})", tk("chat.once.preview")},
        {R"({"contentType":102,"ex":"{\"once\":true,\"burn\":5}"})", tk("chat.once.preview"), false},
        {R"({"contentType":102,"ex":"{\"caption\":\"hi\"}"})", tk("im.summary.image") + QStringLiteral(" hi")},
        {R"({"contentType":104})", tk("im.summary.video")},
        {R"({"contentType":103,"ex":"{\"caption\":\"ignored\"}"})", tk("im.summary.voice")},
        {R"({"contentType":105,"fileElem":{"fileName":"a.pdf"},"ex":"{\"caption\":\"c\"}"})",
         tk("im.summary.file", {arg("name", QStringLiteral("a.pdf"))}) + QStringLiteral(" c")},
        {R"({"contentType":106,"atTextElem":{"text":"@al hi"}})", QStringLiteral("@al hi")},
        {R"({"contentType":114,"quoteElem":{"text":"re"}})", QStringLiteral("re")},
        {R"({"contentType":117,"advancedTextElem":{"text":"adv"}})", tk("im.summary.message")},
        {R"({"contentType":115})", tk("app.im.msgRules.sticker")},
        {R"({"contentType":108,"cardElem":{"nickname":"Al"}})", tk("im.summary.card", {arg("name", QStringLiteral("Al"))})},
        {R"({"contentType":108})", tk("im.summary.card", {arg("name", QString())}).trimmed()},
        {R"({"contentType":109,"locationElem":{"description":"{\"name\":\"Inn\"}"}})",
         tk("im.summary.location", {arg("name", QStringLiteral("Inn"))})},
        {R"({"contentType":109,"locationElem":{"description":"Cafe"}})",
         tk("im.summary.location", {arg("name", QStringLiteral("Cafe"))})},
        {R"({})", tk("im.summary.message")},
    };
    // The second option, the other side's name, stays unset here; the tips test below passes one.
    for (const Case& c : cases)
        EXPECT_EQ(summaryOf(msgOf(c.json), myID, {c.hideBurn, std::nullopt}), c.summary) << c.json;
}

TEST(Summaries, CustomKindsInTheirOrder)
{
    struct Case {
        const char* data;
        QString summary;
    };
    // The order matters where one text fits several kinds. Bot and story texts are shown as
    // written, apart from the trailing blanks that "nice  " loses. An unknown type, an article
    // with an empty id and data that is not JSON all end at the general message label.
    const Case cases[] = {
        // A group-call record wins over the bot reading of the same data.
        {R"({"type":"kesh.bot","text":"bot says","gcall":{"callID":"g","count":1}})", tk("gcall.record.noAnswer")},
        {R"({"type":"kesh.bot","text":"bot says"})", QStringLiteral("bot says")},
        {R"({"type":"storyshare","story":"s"})", tk("story.tag")},
        {R"({"type":"storyreply","story":"s","text":"nice  "})", tk("story.tag") + QStringLiteral(" nice")},
        {R"({"type":"kesh.call","result":"busy","kind":"video"})",
         tk("call.summary.video") + ' ' + tk("call.record.busyOther")},
        {R"({"type":"notecard","note":"n1","title":"Plan"})", tk("notes.summary", {arg("title", QStringLiteral("Plan"))})},
        {R"({"type":"kesh.article","id":"a","title":"News"})", tk("im.summary.article", {arg("title", QStringLiteral("News"))})},
        {R"({"type":"kesh.unknown","id":"a"})", tk("im.summary.message")},
        {R"({"type":"kesh.article","id":""})", tk("im.summary.message")},
        {R"(not json)", tk("im.summary.message")},
    };
    for (const Case& c : cases) {
        openim::Message m;
        m.contentType = 110;
        // The sender differs from the own id, so the busy call reads as busyOther.
        m.sendID = QStringLiteral("peer");
        m.customElem.emplace().data = QString::fromUtf8(c.data);
        EXPECT_EQ(summaryOf(m, myID), c.summary) << c.data;
    }
}

TEST(Summaries, TipsAndNotificationsUseTheirServiceLine)
{
    struct Tip {
        const char* json;
        bool serviceLine; // live and note tips have summaries of their own
    };
    // The fourth row is an ordinary text message whose tip sits in ex under keshTip; the tip must
    // win over the content "raw". The last row is a notification without any detail.
    const Tip tips[] = {
        {R"({"contentType":110,"sendID":"peer","customElem":{"data":"{\"type\":\"kesh.burn\",\"seconds\":30}"}})", true},
        {R"({"contentType":110,"sendID":"peer","customElem":{"data":"{\"type\":\"kesh.pin\",\"id\":\"m1\"}"}})", true},
        {R"({"contentType":110,"sendID":"peer","customElem":{"data":"{\"type\":\"kesh.live\",\"op\":\"invite\",\"share\":\"s\"}"}})", false},
        {R"({"contentType":101,"sendID":"peer","textElem":{"content":"raw"},"ex":"{\"keshTip\":{\"type\":\"kesh.couple\",\"op\":\"accept\"}}"})", true},
        {R"({"contentType":110,"sendID":"peer","customElem":{"data":"{\"type\":\"kesh.note\",\"op\":\"mention\",\"note\":\"n\",\"title\":\"T\"}"}})", false},
        {R"({"contentType":1201})", true},
    };
    for (const Tip& tip : tips) {
        const openim::Message m = msgOf(tip.json);
        const QString summary = summaryOf(m, myID, {true, QStringLiteral("Peer")});
        const QString line = serviceText(m, myID, QStringLiteral("Peer"));
        // The live and note rows have no exact text to compare with, so these checks at least rule
        // out an empty line, the general label and the raw content.
        EXPECT_FALSE(summary.isEmpty()) << tip.json;
        EXPECT_NE(summary, tk("im.summary.message")) << tip.json;
        EXPECT_NE(summary, QStringLiteral("raw")) << tip.json;
        // Works in both directions: a row marked false must have a summary that differs from its
        // service line.
        EXPECT_EQ(summary == line, tip.serviceLine) << tip.json;
    }
    // Picks the couple row by position, so a row inserted before it would change which tip is
    // checked. In the next check the inner parentheses form a comma expression, which installs the
    // tip readers before isKeshTip looks at the message.
    const openim::Message couple = msgOf(tips[3].json);
    // The couple tip on a text message counts among the application's tips.
    EXPECT_TRUE(kesh::im::isKeshTip((installTipReaders(), couple)));
    // For a couple tip the service line is exactly what the couple module produces from the same
    // arguments.
    EXPECT_EQ(serviceText(couple, myID, QStringLiteral("Peer")), kesh::im::coupleTipText(couple, myID, QStringLiteral("Peer")));
    EXPECT_TRUE(liteOf(couple).isTip);
}

TEST(ServiceTexts, GroupNotifications)
{
    const QString you = tk("im.serviceText.you");
    const QString someone = tk("im.serviceText.someone");
    // Names are joined with the separator from the pack, so the expected lists are built with it
    // too.
    const QString sep = tk("im.serviceText.sep");
    struct Case {
        int type;
        // An empty detail stands for a message without a notification element.
        const char* detail;
        QString text;
    };
    // The own id becomes "you", and a person without a usable name becomes "someone", even the
    // stray 5 in the kicked list. Four invited names are all listed without a total; with a total
    // of 5 the line shows three and the count. For joins the count form appears where the total
    // exceeds the names on show: 5 against three, 2 against E alone, but not 3 against three. A
    // total of 2.5 is ignored. A revoker without a name is "other", not "someone". Unlisted types
    // and details that are not objects give the general notice.
    const Case cases[] = {
        {1201, "", tk("im.serviceText.nowFriends")},
        {1501, R"({"opUser":{"userID":"me","nickname":"Me"},"group":{"groupName":"G"}})",
         tk("im.serviceText.groupCreated", {arg("op", you), arg("name", QStringLiteral("G"))})},
        {1501, R"({"opUser":{"userID":"x"}})", tk("im.serviceText.groupCreated", {arg("op", someone), arg("name", QString())})},
        {1504, R"({"quitUser":{"userID":"a","nickname":"Al"}})", tk("im.serviceText.quit", {arg("who", QStringLiteral("Al"))})},
        {1507, R"({"opUser":{"nickname":"Bo"},"newGroupOwner":{"userID":"me"}})",
         tk("im.serviceText.ownerTransferred", {arg("op", QStringLiteral("Bo")), arg("who", you)})},
        {1508, R"({"opUser":{"nickname":"Bo"},"kickedUserList":[{"nickname":"A"},5,{"nickname":""}]})",
         tk("im.serviceText.kicked", {arg("op", QStringLiteral("Bo")), arg("names", QStringLiteral("A") + sep + someone + sep + someone)})},
        {1509, R"({"opUser":{"nickname":"Bo"},"invitedUserList":[{"nickname":"A"},{"nickname":"B"},{"nickname":"C"},{"nickname":"D"}]})",
         tk("im.serviceText.invited", {arg("op", QStringLiteral("Bo")), arg("names", QStringList({"A", "B", "C", "D"}).join(sep))})},
        {1509, R"({"opUser":{"nickname":"Bo"},"renkaTotal":5,"invitedUserList":[{"nickname":"A"},{"nickname":"B"},{"nickname":"C"},{"nickname":"D"}]})",
         tk("im.serviceText.invitedMany", {arg("op", QStringLiteral("Bo")), arg("names", QStringList({"A", "B", "C"}).join(sep)), arg("count", QStringLiteral("5"))})},
        {1510, R"({"entrantUser":{"nickname":"E"},"renkaTotal":5,"renkaEntrants":[{"nickname":"A"},{"nickname":"B"},{"nickname":"C"},{"nickname":"D"},{"nickname":"E"}]})",
         tk("im.serviceText.joinedMany", {arg("names", QStringList({"A", "B", "C"}).join(sep)), arg("count", QStringLiteral("5"))})},
        {1510, R"({"entrantUser":{"nickname":"E"},"renkaTotal":3,"renkaEntrants":[{"nickname":"A"},{"nickname":"B"},{"nickname":"E"}]})",
         tk("im.serviceText.joined", {arg("who", QStringLiteral("E"))})},
        {1510, R"({"entrantUser":{"nickname":"E"},"renkaTotal":2})",
         tk("im.serviceText.joinedMany", {arg("names", QStringLiteral("E")), arg("count", QStringLiteral("2"))})},
        {1510, R"({"entrantUser":{"nickname":"E"},"renkaTotal":2.5})", tk("im.serviceText.joined", {arg("who", QStringLiteral("E"))})},
        {1511, R"({"opUser":{"nickname":"Bo"}})", tk("im.serviceText.dismissed", {arg("op", QStringLiteral("Bo"))})},
        {1512, R"({"opUser":{"nickname":"Bo"}})", tk("im.serviceText.muted", {arg("op", QStringLiteral("Bo")), arg("who", someone)})},
        {1513, R"({"opUser":{"nickname":"Bo"},"mutedUser":{"userID":"me"}})",
         tk("im.serviceText.unmuted", {arg("op", QStringLiteral("Bo")), arg("who", you)})},
        {1514, R"({"opUser":"Bo"})", tk("im.serviceText.muteAllOn", {arg("op", someone)})},
        {1515, R"({})", tk("im.serviceText.muteAllOff", {arg("op", someone)})},
        {1519, R"({"opUser":{"nickname":"Bo"}})", tk("im.serviceText.noticeUpdated", {arg("op", QStringLiteral("Bo"))})},
        {1520, R"({"opUser":{"nickname":"Bo"},"group":{"groupName":"New"}})",
         tk("im.serviceText.renamed", {arg("op", QStringLiteral("Bo")), arg("name", QStringLiteral("New"))})},
        {2101, R"({"revokerID":"me","revokerNickname":"Me"})", tk("im.serviceText.revokedMine", {arg("name", QStringLiteral("Me"))})},
        {2101, R"({"revokerID":"x","revokerNickname":""})", tk("im.serviceText.revokedOther", {arg("name", tk("im.serviceText.other"))})},
        {2101, R"({"revokerID":"x","revokerNickname":"Xi"})", tk("im.serviceText.revokedOther", {arg("name", QStringLiteral("Xi"))})},
        {1600, R"({"opUser":{"nickname":"Bo"}})", tk("im.serviceText.groupNotice")},
        {1501, R"(not json)", tk("im.serviceText.groupNotice")},
        {1501, R"([1,2])", tk("im.serviceText.groupNotice")},
        {1501, R"(null)", tk("im.serviceText.groupNotice")},
    };
    for (const Case& c : cases) {
        openim::Message m;
        m.contentType = c.type;
        // Leaves the element unset for the 1201 row, whose text needs no detail.
        if (*c.detail)
            m.notificationElem.emplace().detail = QString::fromUtf8(c.detail);
        EXPECT_EQ(serviceText(m, myID), c.text) << c.type << " " << c.detail;
        // The summary of a notification is its service line, so both calls must agree on each row.
        EXPECT_EQ(summaryOf(m, myID), c.text) << c.type << " " << c.detail;
    }

    // Without an own user id nobody is "you".
    openim::Message m;
    m.contentType = 1511;
    // The empty userID is what matters here: if a missing own id were treated as an empty string,
    // the two would match and Bo would turn into "you".
    m.notificationElem.emplace().detail = QStringLiteral(R"({"opUser":{"userID":"","nickname":"Bo"}})");
    EXPECT_EQ(serviceText(m, std::nullopt), tk("im.serviceText.dismissed", {arg("op", QStringLiteral("Bo"))}));
}

TEST(PlainTexts, TextOfAndCopyTextOf)
{
    struct Case {
        const char* json;
        const char* text;
        const char* copy;
    };
    // The two texts differ for the image: its caption can be copied but is not the message's text.
    // A file name counts as neither. Advanced text is returned here although the summary shows
    // only the general label for it. A text message without its element gives an empty string and
    // no label.
    const Case cases[] = {
        {R"({"contentType":101,"textElem":{"content":"hi"}})", "hi", "hi"},
        {R"({"contentType":106,"atTextElem":{"text":"@a"}})", "@a", "@a"},
        {R"({"contentType":114,"quoteElem":{"text":"q"}})", "q", "q"},
        {R"({"contentType":117,"advancedTextElem":{"text":"adv"}})", "adv", "adv"},
        {R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.bot\",\"text\":\"bot\"}"}})", "bot", "bot"},
        {R"({"contentType":102,"ex":"{\"caption\":\"cap\"}"})", "", "cap"},
        {R"({"contentType":105,"fileElem":{"fileName":"f"}})", "", ""},
        {R"({"contentType":101})", "", ""},
    };
    for (const Case& c : cases) {
        const openim::Message m = msgOf(c.json);
        EXPECT_EQ(textOf(m), QString::fromUtf8(c.text)) << c.json;
        EXPECT_EQ(copyTextOf(m), QString::fromUtf8(c.copy)) << c.json;
    }
    // A group call is custom data without a text of its own, so textOf answers with the record
    // line. A count of 0 reads as unanswered, just like 1.
    openim::Message gcall;
    gcall.contentType = 110;
    gcall.customElem.emplace().data = QStringLiteral(R"({"gcall":{"callID":"g","count":0}})");
    EXPECT_EQ(textOf(gcall), tk("gcall.record.noAnswer"));
}

TEST(LightView, DefaultsAndFallbacks)
{
    // An empty record is treated as a text message: type 101 and status 2 stand in for the missing
    // values, and the time becomes 0.
    const kesh::MsgLite bare = liteOf(msgOf(R"({})"));
    EXPECT_EQ(bare.senderID, QString());
    EXPECT_EQ(bare.sendTime, 0);
    EXPECT_EQ(bare.contentType, 101);
    EXPECT_EQ(bare.status, 2);
    EXPECT_FALSE(bare.isRead);
    EXPECT_FALSE(bare.isTip);

    // There is no sendTime in this record, so the light view takes createTime, 7.
    const kesh::MsgLite full = liteOf(msgOf(R"({"sendID":"a","createTime":7,"contentType":102,"status":3,"isRead":true})"));
    EXPECT_EQ(full.senderID, QStringLiteral("a"));
    EXPECT_EQ(full.sendTime, 7);
    EXPECT_EQ(full.contentType, 102);
    EXPECT_EQ(full.status, 3);
    EXPECT_TRUE(full.isRead);
    // With both times present, sendTime wins: 9 and not 7.
    EXPECT_EQ(liteOf(msgOf(R"({"sendTime":9,"createTime":7})")).sendTime, 9);
    // The light view carries the whole message along, and it can be read back as its own type.
    EXPECT_EQ(full.message.value<openim::Message>().sendID, QStringLiteral("a"));

    // A pin arrives as custom data, so the tip flag has to come from the kind and not from the
    // content type.
    const kesh::MsgLite pin = liteOf(msgOf(R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.pin\",\"id\":\"m\"}"}})"));
    EXPECT_TRUE(pin.isTip);
}

TEST(MalformedRecords, ReadWithoutFailing)
{
    // Each record has a field of the wrong JSON type, some of them inside the nested detail or ex
    // text. These must read as if absent or fall back to a default, and must not stop the rest of
    // the message from being read.
    const char* records[] = {
        R"({"contentType":"101","textElem":"nope"})",
        R"({"contentType":110,"customElem":{"data":5}})",
        R"({"contentType":110,"customElem":"{\"data\":\"{\\\"type\\\":\\\"kesh.call\\\"}\"}"})",
        R"({"contentType":109,"locationElem":{"latitude":"north","description":{"name":"x"}}})",
        R"({"contentType":1509,"notificationElem":{"detail":"{\"invitedUserList\":\"A\",\"renkaTotal\":\"9\"}"}})",
        R"({"contentType":2101,"notificationElem":{"detail":"{\"revokerID\":5,\"revokerNickname\":[1]}"}})",
        R"({"contentType":102,"ex":"{\"caption\":{\"x\":1},\"once\":\"yes\"}"})",
        R"({"contentType":114,"quoteElem":[1,2]})",
        R"({"contentType":-1,"status":"sent","sendTime":"now"})",
    };
    for (const char* json : records) {
        const openim::Message m = msgOf(json);
        const QString summary = summaryOf(m, myID);
        // Zero stands for a missing type here, which keeps such a record out of the three text
        // types below.
        const qint64 type = m.contentType.value_or(0);
        // Text, mention and quote messages have nothing but their own text to show, so an
        // unreadable element leaves the summary empty. All other records must fall back to some
        // label.
        EXPECT_EQ(summary.isEmpty(), type == 101 || type == 106 || type == 114) << json;
        // The service line is never empty for these records, even for types that are not
        // notifications.
        EXPECT_FALSE(serviceText(m, myID).isEmpty()) << json;
        // A missing type becomes 101 in the light view, while an odd one such as -1 is passed on
        // unchanged.
        EXPECT_EQ(liteOf(m).contentType, int(m.contentType.value_or(101))) << json;
    }
    // An invitation without a notification element still gives its sentence, with "someone" as the
    // inviter and an empty list of names.
    openim::Message noDetail;
    noDetail.contentType = 1509;
    EXPECT_EQ(serviceText(noDetail, myID), tk("im.serviceText.invited", {arg("op", tk("im.serviceText.someone")), arg("names", QString())}));
}

} // namespace
