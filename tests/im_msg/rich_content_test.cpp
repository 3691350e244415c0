/*
 * Checks how message records are read and rebuilt as richer content: article cards, places with
 * map links, the first web address in a text, copies for forwarding, favorites and captions. Most
 * tests walk a table of cases, turning JSON text into a record with msgOf and comparing the
 * result, and print the case on failure. Custom data and the ex field are JSON text inside that
 * JSON, hence the escaped quotes. The batch-sending test relies on a static log, which must be
 * cleared before each run.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/ex_json.h"
#include "src/im/msg/portable.h"
#include "src/im/msg/rich_content.h"
#include "tests/im_msg/msg_test_util.h"
#include "tests/support/await.h"

using namespace kesh::im::msg;

namespace {

// A card needs custom data that parses and a non-empty id. Other fields are lenient: the numeric
// title 5 reads as empty and the card survives. An empty id, data cut off before its closing
// brace, and a missing data field or customElem all give no card.
TEST(Articles, ReadOnlyCardsWithAnId)
{
    struct Case {
        const char* json;
        std::optional<ArticleCard> card;
    };
    const Case cases[] = {
        {R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.article\",\"id\":\"a1\",\"title\":\"T\",\"summary\":\"S\",\"cover\":\"c\"}"}})",
         ArticleCard{QStringLiteral("a1"), QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("c")}},
        {R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.article\",\"id\":\"a1\",\"title\":5}"}})",
         ArticleCard{QStringLiteral("a1"), {}, {}, {}}},
        {R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.article\",\"id\":\"\"}"}})", std::nullopt},
        {R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.article\""}})", std::nullopt},
        {R"({"contentType":110,"customElem":{}})", std::nullopt},
        {R"({"contentType":110})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseArticle(msgOf(c.json)), c.card) << c.json;

    // The comparison is on exact text, so the key order and the compact form without spaces are
    // both part of what is checked.
    const ArticleCard card{QStringLiteral("a1"), QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("c")};
    EXPECT_EQ(articleData(card), QStringLiteral(R"({"type":"kesh.article","id":"a1","title":"T","summary":"S","cover":"c"})"));
}

// A location description may be a JSON object with name and address, or plain text that becomes
// the name. "[1]" is valid JSON but not an object, so it counts as plain text. Missing coordinates
// read as 0. An empty locationElem still gives a default Place, while no locationElem at all gives
// none.
TEST(Places, DescriptionsAndMapLinks)
{
    struct Case {
        const char* json;
        std::optional<Place> place;
    };
    const Case cases[] = {
        {R"({"contentType":109,"locationElem":{"description":"Cafe","latitude":1.5,"longitude":2}})",
         Place{QStringLiteral("Cafe"), {}, 1.5, 2}},
        {R"({"contentType":109,"locationElem":{"description":"{\"name\":\"  Inn \"}"}})", Place{QStringLiteral("  Inn "), {}, 0, 0}},
        {R"({"contentType":109,"locationElem":{"description":"{\"name\":\"A\",\"address\":7}"}})", Place{QStringLiteral("A"), {}, 0, 0}},
        {R"({"contentType":109,"locationElem":{"description":"[1]"}})", Place{QStringLiteral("[1]"), {}, 0, 0}},
        {R"({"contentType":109,"locationElem":{}})", Place{}},
        {R"({"contentType":109})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsePlace(msgOf(c.json)), c.place) << c.json;

    // Writing trims both parts, whereas reading, as in the "  Inn " case above, keeps the spaces
    // as they came.
    EXPECT_EQ(locationDescription(QStringLiteral("  Inn "), QStringLiteral(" Main St ")),
              QStringLiteral(R"({"name":"Inn","address":"Main St"})"));

    struct Link {
        const char* name;
        double lat, lng;
        const char* link;
    };
    // Coordinates keep a decimal part even when whole (2 becomes 2.0) and enough digits for values
    // like 1/3. The name is percent-encoded as UTF-8, so the space and & are escaped while its own
    // parentheses stay. An empty name leaves an empty pair of parentheses.
    const Link links[] = {
        {"Cafe", 2, -3, "geo:2.0,-3.0?q=2.0,-3.0(Cafe)"},
        {"A & B (x)", 0.1, 31.2304, "geo:0.1,31.2304?q=0.1,31.2304(A%20%26%20B%20(x))"},
        {"咖啡", 39.90469, 116.40717, "geo:39.90469,116.40717?q=39.90469,116.40717(%E5%92%96%E5%95%A1)"},
        {"", 1.0 / 3, 0, "geo:0.3333333333333333,0.0?q=0.3333333333333333,0.0()"},
    };
    for (const Link& l : links)
        EXPECT_EQ(mapLink(QString::fromUtf8(l.name), l.lat, l.lng), QString::fromUtf8(l.link)) << l.name;
}

TEST(FirstUrl, FindsTheAddressAndStopsAtItsEnd)
{
    struct Case {
        const char* text;
        std::optional<QString> url;
    };
    // Closing punctuation such as "." or "!?" is dropped from the end, while brackets, quotes and
    // full-width punctuation end the address where they stand. Chinese letters do not end it: 路径
    // stays in the path and the ， after it does not. With two addresses in the text, the first one
    // wins.
    const Case cases[] = {
        {"see https://a.example/x.", QStringLiteral("https://a.example/x")},
        {"HTTP://A.example/?q=1!?", QStringLiteral("HTTP://A.example/?q=1")},
        {"（https://a.example/p）后面", QStringLiteral("https://a.example/p")},
        {"[http://a.example/b] and http://c.example", QStringLiteral("http://a.example/b")},
        {"<http://a.example/'x'>", QStringLiteral("http://a.example/")},
        {"链接http://a.example/路径，好", QStringLiteral("http://a.example/路径")},
        {"【http://a.example】", QStringLiteral("http://a.example")},
        {"ftp://a.example and www.example.com", std::nullopt},
        {"https:// a.example", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstUrl(QString::fromUtf8(c.text)), c.url) << c.text;
}

TEST(PortableCopies, CarryContentAndCaptionOnly)
{
    // This record mixes content with delivery state and with extras of several sorts, so that one
    // message shows what is kept and what is dropped.
    const openim::Message burnPicture = msgOf(
        R"({"clientMsgID":"c1","contentType":102,"sendID":"me","status":3,"seq":9,"groupID":"g","sendTime":5,)"
        R"("pictureElem":{"sourcePath":"/p.jpg"},"ex":"{\"burn\":30,\"caption\":\" hi \",\"fromUser\":{\"id\":\"u\"}}"})");
    const QJsonObject portable = portableJson(burnPicture);
    // Of the three extras only the caption is left, trimmed from " hi " to "hi"; burn and fromUser
    // are gone.
    EXPECT_EQ(portable.value(QLatin1String("ex")).toString(), QStringLiteral(R"({"caption":"hi"})"));
    EXPECT_FALSE(portable.contains(QLatin1String("seq")));
    EXPECT_FALSE(portable.contains(QLatin1String("groupID")));
    EXPECT_FALSE(portable.contains(QLatin1String("status")));
    EXPECT_EQ(portable.value(QLatin1String("pictureElem")).toObject().value(QLatin1String("sourcePath")).toString(),
              QStringLiteral("/p.jpg"));

    // Unlike the JSON copy, the forwardable record has a status, which is set to 2 whatever the
    // source had (3 here), and it keeps the client message ID.
    const openim::Message forwarded = forwardable(burnPicture);
    EXPECT_EQ(forwarded.status, 2);
    EXPECT_EQ(forwarded.ex, QStringLiteral(R"({"caption":"hi"})"));
    EXPECT_EQ(forwarded.clientMsgID, QStringLiteral("c1"));

    // A sticker's extras go through the same cut: the timer and the view-once flag must not travel
    // with the copy.
    const openim::Message sticker = msgOf(
        R"({"contentType":101,"textElem":{"content":"x"},"ex":"{\"sticker\":\"rariza/hi\",\"burn\":5,\"once\":true}"})");
    const QString stickerEx = portableJson(sticker).value(QLatin1String("ex")).toString();
    EXPECT_FALSE(stickerEx.contains(QLatin1String("burn")));
    EXPECT_FALSE(stickerEx.contains(QLatin1String("once")));

    // When nothing portable is left in ex, the key itself is absent rather than holding an empty
    // object.
    const openim::Message plain = msgOf(R"({"contentType":101,"textElem":{"content":"x"},"ex":"{\"burn\":5}"})");
    EXPECT_FALSE(portableJson(plain).contains(QLatin1String("ex")));
}

// Quoting part of a message turns it into a plain text message (114 becomes 101) holding just the
// excerpt. The old quote and mention elements must go, or they would contradict the new type; the
// sender stays, so the quote still names its author.
TEST(PortableCopies, QuoteExcerptBecomesText)
{
    const openim::Message quoted = quoteExcerpt(
        msgOf(R"({"clientMsgID":"q","contentType":114,"quoteElem":{"text":"all"},"atTextElem":{"text":"@x"},"sendID":"b"})"),
        QStringLiteral("part"));
    EXPECT_EQ(quoted.contentType, 101);
    EXPECT_EQ(quoted.textElem->content, QStringLiteral("part"));
    EXPECT_FALSE(quoted.quoteElem.has_value());
    EXPECT_FALSE(quoted.atTextElem.has_value());
    EXPECT_EQ(quoted.sendID, QStringLiteral("b"));
}

TEST(Favorites, KindsFromContent)
{
    struct Case {
        const char* json;
        const char* summary;
        std::optional<QString> kind;
    };
    // For text, quote and mention messages (101, 114, 106) the summary decides between text and
    // link: the second case has the content "x" but a summary with an address, so it is a link. A
    // file stays a file even when its summary is an address. Custom data counts only as an article
    // here, and a record without a content type gives no favorite.
    const Case cases[] = {
        {R"({"contentType":101,"textElem":{"content":"hi"}})", "hi", QStringLiteral("text")},
        {R"({"contentType":101,"textElem":{"content":"x"}})", "go to https://a.example", QStringLiteral("link")},
        {R"({"contentType":114})", "q", QStringLiteral("text")},
        {R"({"contentType":106})", "http://x.example", QStringLiteral("link")},
        {R"({"contentType":102})", "", QStringLiteral("image")},
        {R"({"contentType":103})", "", QStringLiteral("voice")},
        {R"({"contentType":104})", "", QStringLiteral("video")},
        {R"({"contentType":105})", "http://x.example", QStringLiteral("file")},
        {R"({"contentType":108})", "", QStringLiteral("card")},
        {R"({"contentType":109})", "", QStringLiteral("location")},
        {R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.article\",\"id\":\"a\"}"}})", "", QStringLiteral("article")},
        {R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.bot\",\"text\":\"x\"}"}})", "", std::nullopt},
        {R"({"contentType":115})", "", std::nullopt},
        {R"({"contentType":1501})", "", std::nullopt},
        {R"({})", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto fav = favoriteFrom(msgOf(c.json), QString::fromUtf8(c.summary));
        EXPECT_EQ(fav ? std::optional(fav->kind) : std::nullopt, c.kind) << c.json;
    }

    // The stored message is a portable copy too, so an ex holding only a burn timer is missing
    // from the payload.
    const auto fav = favoriteFrom(
        msgOf(R"({"clientMsgID":"c9","contentType":101,"senderNickname":"Bo","textElem":{"content":"hi"},"ex":"{\"burn\":5}"})"),
        QStringLiteral("hi"));
    ASSERT_TRUE(fav);
    const QJsonObject json = fav->toJson();
    EXPECT_EQ(json.value(QLatin1String("sourceID")).toString(), QStringLiteral("c9"));
    EXPECT_EQ(json.value(QLatin1String("summary")).toString(), QStringLiteral("hi"));
    const QJsonObject payload = json.value(QLatin1String("payload")).toObject();
    EXPECT_EQ(payload.value(QLatin1String("from")).toString(), QStringLiteral("Bo"));
    EXPECT_FALSE(payload.value(QLatin1String("message")).toObject().contains(QLatin1String("ex")));
    // Without a nickname, "from" must still be present as an empty string: a missing key would
    // read as an undefined value, which does not equal it.
    const auto anonymous = favoriteFrom(msgOf(R"({"contentType":102})"), QString());
    EXPECT_EQ(anonymous->sourceID, QString());
    EXPECT_EQ(anonymous->payload.value(QLatin1String("from")), QJsonValue(QString()));

    // The order is compared as a list, so moving a kind fails the test. The empty kind comes first
    // and carries the "all" label.
    const auto kinds = favoriteKinds();
    QStringList order;
    for (const auto& [kind, label] : kinds) {
        order << kind;
        EXPECT_FALSE(label.isEmpty());
    }
    EXPECT_EQ(order, QStringList({"", "text", "link", "image", "video", "file", "location", "card", "article"}));
    EXPECT_EQ(kinds.first().second, kesh::t(QStringLiteral("favorites.kindAll")));
}

// Pictures, videos and files (102, 104, 105) can have a caption; voice and text cannot, even when
// ex holds one. View-once hides the caption but a burn timer does not. A caption that is not a
// string, an ex that is not an object, and a missing ex all read as empty.
TEST(Captions, ReadOnlyFromCaptionKindsThatAreNotViewOnce)
{
    struct Case {
        const char* json;
        const char* caption;
    };
    const Case cases[] = {
        {R"({"contentType":102,"ex":"{\"caption\":\"  hi \"}"})", "hi"},
        {R"({"contentType":104,"ex":"{\"caption\":\"v\",\"burn\":5}"})", "v"},
        {R"({"contentType":105,"ex":"{\"caption\":\"f\"}"})", "f"},
        {R"({"contentType":103,"ex":"{\"caption\":\"voice\"}"})", ""},
        {R"({"contentType":101,"ex":"{\"caption\":\"text\"}"})", ""},
        {R"({"contentType":102,"ex":"{\"caption\":\"x\",\"once\":true}"})", ""},
        {R"({"contentType":102,"ex":"{\"caption\":7}"})", ""},
        {R"({"contentType":102,"ex":"[\"caption\"]"})", ""},
        {R"({"contentType":102})", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(captionOf(msgOf(c.json)), QString::fromUtf8(c.caption)) << c.json;

    const openim::Message withCaption = msgOf(R"({"contentType":102,"ex":"{\"caption\":\"hi\"}"})");
    // The caption is added beside the keys already in ex. With no caption to add, ex comes back
    // untouched, even when it does not parse.
    EXPECT_EQ(withCaptionOf(QStringLiteral(R"({"burn":1})"), withCaption), QStringLiteral(R"({"burn":1,"caption":"hi"})"));
    EXPECT_EQ(withCaptionOf(QStringLiteral("{broken"), msgOf(R"({"contentType":102})")), QStringLiteral("{broken"));
}

TEST(Captions, RunesCountCodePoints)
{
    struct Case {
        QString text;
        qsizetype left;
    };
    const QString family = QStringLiteral("👨‍👩‍👧"); // three people joined by two joiners: five code points
    // A QString's size counts UTF-16 units, so 😀 has size 2 but uses up one of the 1024. The
    // result is not clamped at zero: 1030 letters give -6.
    const Case cases[] = {
        {QString(1030, QLatin1Char('a')), -6},
        {QString(), 1024},
        {QStringLiteral("😀"), 1023},
        {family, 1019},
        {QStringLiteral("汉字"), 1022},
    };
    for (const Case& c : cases)
        EXPECT_EQ(captionLeft(c.text), c.left) << c.text.toStdString();
}

TEST(Captions, LimitFilterKeepsTheFieldWithinTheLimit)
{
    const CaptionLimit limit;
    const QString full(1024, QLatin1Char('a'));
    QString emojis;
    // Each of these emojis takes two UTF-16 units, so the text has 2200 units but 1100 runes.
    for (int i = 0; i < 1100; ++i)
        emojis += QStringLiteral("😀");
    struct Case {
        const char* name;
        EditValue oldValue, newValue, result;
    };
    // The number in each value is the caret. A cut text pulls the caret back to its end (1100 to
    // 1024). Typing into a full field returns the old value whole, which shows in the caret being
    // 5 and not 6. The emoji paste keeps 1024 runes, which is 2048 units, so no surrogate pair is
    // split.
    const Case cases[] = {
        {"short text taken", {QStringLiteral("ab"), 2}, {QStringLiteral("abc"), 3}, {QStringLiteral("abc"), 3}},
        {"exactly the limit taken", {QString(), 0}, {full, 7}, {full, 7}},
        {"paste cut with caret at end", {QString(), 0}, {QString(1100, QLatin1Char('b')), 1100}, {QString(1024, QLatin1Char('b')), 1024}},
        {"typing into a full field", {full, 5}, {full + QLatin1Char('z'), 6}, {full, 5}},
        {"emoji paste cut on whole runes", {QString(), 0}, {emojis, emojis.size()}, {emojis.left(2048), 2048}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(limit.formatEditUpdate(c.oldValue, c.newValue), c.result) << c.name;
}

// One call to fakeSend as it was received; the defaulted comparison lets whole logs be compared in
// order.
struct Sent {
    int item;
    QString caption;
    bool operator==(const Sent&) const = default;
};
// Shared by both runs of the sending test, so each run clears it first.
QList<Sent>& sentLog()
{
    static QList<Sent> log;
    return log;
}

// Items: 0 fails, 1 succeeds, 2 succeeds, 9 throws.
QCoro::Task<bool> fakeSend(int item, QString caption)
{
    // Logged before the outcome is decided, so failed and throwing sends also appear.
    sentLog().append({item, caption});
    // Thrown inside a coroutine, the exception is held by the task and comes out where the task is
    // awaited.
    if (item == 9)
        throw std::runtime_error("send failed");
    co_return item != 0;
}

TEST(Captions, SendEachDropsTheCaptionAfterTheFirstSuccess)
{
    // Item 0 fails, so the trimmed caption is offered again to item 1; that succeeds, and item 2
    // goes out without one.
    sentLog().clear();
    kesh::test::await(sendEach<int>({0, 1, 2}, QStringLiteral("  hi "), fakeSend));
    EXPECT_EQ(sentLog(), (QList<Sent>{{0, QStringLiteral("hi")}, {1, QStringLiteral("hi")}, {2, QString()}}));

    sentLog().clear();
    // Item 1 uses up the caption, item 9 throws without one, and the exception reaches the caller
    // before item 2 is tried.
    EXPECT_THROW(kesh::test::await(sendEach<int>({1, 9, 2}, QStringLiteral("c"), fakeSend)), std::runtime_error);
    EXPECT_EQ(sentLog(), (QList<Sent>{{1, QStringLiteral("c")}, {9, QString()}})) << "stops at the failing send";
}

} // namespace
