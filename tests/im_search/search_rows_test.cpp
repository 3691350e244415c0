/*
 * Checks how rows of a search reply become messages. messageFromRow turns one JSON row into a
 * message or nothing, and SearchPage::fromJson does so for a whole reply and reads the next
 * cursor. The rows are written as JSON text, and their content is itself JSON inside a string,
 * hence the escaped quotes. The tests go from the plain fields, by way of the element chosen for
 * each content type, to whole pages with bad entries.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "src/im/search/search_rows.h"

using namespace kesh::im::search;

namespace {

// Text that does not parse, or is not an object, gives an empty object here, so a typing mistake
// in a case looks like a row without fields.
QJsonObject row(const char* json) { return QJsonDocument::fromJson(json).object(); }

struct RowCase {
    const char* name;
    const char* row;
    std::optional<QString> conv;
    // "none" when skipped, else clientMsgID|seq|contentType|sessionType|status|sendID|sendTime|ex present
    const char* expected;
};

// Flattens a message into one comparable line. A dash or -1 stands for an absent field, which
// keeps it apart from one set to an empty string or 0: in "a|0|102|3|2||0|-" sendID is set but
// empty, and ex is absent.
QString describe(const std::optional<openim::Message>& m)
{
    if (!m)
        return QStringLiteral("none");
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(m->clientMsgID.value_or("-"))
        .arg(m->seq.value_or(-1))
        .arg(m->contentType.value_or(-1))
        .arg(m->sessionType.value_or(-1))
        .arg(m->status.value_or(-1))
        .arg(m->sendID.value_or("-"))
        .arg(m->sendTime.value_or(-1))
        .arg(m->ex.value_or("-"));
}

// A row is kept only if contentType is a number of a supported kind and content is a string
// holding a JSON object. Other fields fall back instead: a missing id becomes "row-" and the seq,
// a value of the wrong type counts as missing, and fractions are dropped, so 1700.9 reads as 1700.
// The conversation prefix sets the session type, 1 for "si_" and 3 for "sg_" or no conversation.
TEST(SearchRows, RowsBecomeMessagesOrAreSkipped)
{
    const QList<RowCase> cases{
        {"text in a one-to-one chat", R"({"contentType":101,"content":"{\"content\":\"hi\"}","clientMsgID":"a","seq":7,"sendID":"u1","sendTime":1700.9,"ex":"{}"})", QString("si_a_b"), "a|7|101|1|2|u1|1700|{}"},
        {"group conversation", R"({"contentType":101,"content":"{}","clientMsgID":"a","seq":7})", QString("sg_g1"), "a|7|101|3|2||0|-"},
        {"no conversation reads as group", R"({"contentType":102,"content":"{}","clientMsgID":"a"})", std::nullopt, "a|0|102|3|2||0|-"},
        {"missing id uses seq", R"({"contentType":105,"content":"{}","seq":12})", QString("si_x"), "row-12|12|105|1|2||0|-"},
        {"missing id and seq", R"({"contentType":110,"content":"{}"})", QString("si_x"), "row-0|0|110|1|2||0|-"},
        {"empty ex not copied", R"({"contentType":114,"content":"{}","clientMsgID":"q","ex":""})", QString("si_x"), "q|0|114|1|2||0|-"},
        {"wrong types read as defaults", R"({"contentType":106.7,"content":"{}","clientMsgID":5,"seq":"9","sendID":1,"sendTime":"x","ex":3})", QString("si_x"), "row-0|0|106|1|2||0|-"},
        {"numbers beyond 64 bits held to the range", R"({"contentType":101,"content":"{}","seq":-1e300,"sendTime":1e300})", QString("si_x"), "row--9223372036854775808|-1|101|1|2||-1|-"},
        {"content type beyond 64 bits", R"({"contentType":1e300,"content":"{}"})", QString("si_x"), "none"},
        {"location is skipped", R"({"contentType":109,"content":"{}"})", QString("si_x"), "none"},
        {"advanced text is skipped", R"({"contentType":117,"content":"{}"})", QString("si_x"), "none"},
        {"content object instead of text", R"({"contentType":101,"content":{"content":"hi"}})", QString("si_x"), "none"},
        {"content text not an object", R"({"contentType":101,"content":"[1]"})", QString("si_x"), "none"},
        {"content not JSON", R"({"contentType":101,"content":"hi"})", QString("si_x"), "none"},
        {"content missing", R"({"contentType":101})", QString("si_x"), "none"},
        {"content type missing", R"({"content":"{}"})", QString("si_x"), "none"},
        {"content type as text", R"({"contentType":"101","content":"{}"})", QString("si_x"), "none"},
    };
    for (const RowCase& c : cases)
        EXPECT_EQ(describe(messageFromRow(row(c.row), c.conv)).toStdString(), c.expected) << c.name;
}

// The content type alone decides which element is filled, and the others stay unset. Each ASSERT
// comes before the element is read, because reading an unset optional is undefined.
TEST(SearchRows, ContentBecomesTheElementOfItsKind)
{
    const auto text = messageFromRow(row(R"({"contentType":101,"content":"{\"content\":\"hello\"}"})"), QString("si_x"));
    ASSERT_TRUE(text && text->textElem);
    EXPECT_EQ(text->textElem->content, "hello");
    const auto file = messageFromRow(row(R"({"contentType":105,"content":"{\"fileName\":\"a.pdf\",\"fileSize\":3}"})"), QString("si_x"));
    ASSERT_TRUE(file && file->fileElem);
    EXPECT_EQ(file->fileElem->fileName, "a.pdf");
    EXPECT_EQ(file->fileElem->fileSize, 3);
    EXPECT_FALSE(file->textElem);
    const auto at = messageFromRow(row(R"({"contentType":106,"content":"{\"text\":\"@me\",\"isAtSelf\":true}"})"), QString("sg_g"));
    ASSERT_TRUE(at && at->atTextElem);
    EXPECT_EQ(at->atTextElem->isAtSelf, true);
    const auto custom = messageFromRow(row(R"({"contentType":110,"content":"{\"data\":\"{}\"}"})"), QString("sg_g"));
    ASSERT_TRUE(custom && custom->customElem);
    // The data of a custom element is kept as text, even where that text is JSON itself.
    EXPECT_EQ(custom->customElem->data, "{}");
}

// Bad entries are dropped one by one: the location row and the bare 7 vanish, while "b" stays
// ahead of "a" because rows keep the reply's order and are not sorted.
TEST(SearchRows, PagesKeepOrderSkipBadRowsAndReadOddReplies)
{
    const QJsonValue reply = QJsonDocument::fromJson(R"({"messages":[
        {"contentType":101,"content":"{}","clientMsgID":"b"},
        {"contentType":109,"content":"{}","clientMsgID":"loc"},
        7,
        {"contentType":102,"content":"{}","clientMsgID":"a"}],"next":42})").object();
    const SearchPage page = SearchPage::fromJson(reply, QString("si_x"));
    ASSERT_EQ(page.messages.size(), 2);
    EXPECT_EQ(page.messages[0].clientMsgID, "b");
    EXPECT_EQ(page.messages[1].clientMsgID, "a");
    EXPECT_EQ(page.next, 42);

    // Replies of the wrong shape give an empty page with next 0. The text "5" is not taken as a
    // cursor either, so a pager stops there instead of following it.
    for (const QJsonValue& odd : {QJsonValue(), QJsonValue(QJsonArray{1}), QJsonValue("x"),
                                  QJsonValue(QJsonObject{{"messages", "no"}, {"next", "5"}})}) {
        const SearchPage empty = SearchPage::fromJson(odd);
        EXPECT_TRUE(empty.messages.isEmpty());
        EXPECT_EQ(empty.next, 0);
    }
}

} // namespace
