/*
 * Checks how the data string of a message becomes a bot payload, a bot text or a typing action.
 * Parsing tests hand JSON to parseBotPayload, while the others wrap it with customMessage and go
 * through botPayloadOf, botTextOf or typingActionOf. Bad entities, buttons and fields are dropped
 * or read as empty while the rest of the payload still comes back; data that is not a JSON object
 * of type kesh.bot gives nothing. botPayloadOf also fills a memo that outlives a single call, so
 * the test that counts its entries has to clear it first.
 */
#include "src/i18n/i18n.h"
#include "src/im/bots/bot_payload.h"
#include "tests/bots_channels/test_values.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace kesh::bots;
using namespace kesh::test;

namespace {

// Joins the entities as type@offset+length, so one string comparison covers count, order and
// values. An empty list gives an empty string, which is what the dropped cases expect.
QString entityDump(const QList<BotEntity>& list)
{
    QStringList out;
    for (const BotEntity& e : list)
        out << QStringLiteral("%1@%2+%3").arg(e.type).arg(e.offset).arg(e.length);
    return out.join(' ');
}

TEST(BotPayload, EntityRules)
{
    // Numbers are cut to whole ones before the range checks: 2.9 and 3.7 become 2 and 3, and a
    // length of 0.5 becomes 0 and is dropped like a real zero. A missing offset is tolerated, a
    // missing length is not. Huge values are capped at 1099511627776, which is 2 to the power of
    // 40.
    struct Case {
        const char* name;
        // A QJsonValue instead of a QJsonObject, so that one row can hold a bare number.
        QJsonValue entity;
        QString expected;
    } cases[] = {
        {"kept", QJsonObject{{"type", "bold"}, {"offset", 1}, {"length", 2}}, "bold@1+2"},
        {"no offset starts at 0", QJsonObject{{"type", "bold"}, {"length", 2}}, "bold@0+2"},
        {"text offset counts as 0", QJsonObject{{"type", "bold"}, {"offset", "3"}, {"length", 2}}, "bold@0+2"},
        {"fractions truncated", QJsonObject{{"type", "italic"}, {"offset", 2.9}, {"length", 3.7}}, "italic@2+3"},
        {"zero length dropped", QJsonObject{{"type", "bold"}, {"offset", 1}, {"length", 0}}, ""},
        {"length under one dropped", QJsonObject{{"type", "bold"}, {"offset", 1}, {"length", 0.5}}, ""},
        {"no length dropped", QJsonObject{{"type", "bold"}, {"offset", 1}}, ""},
        {"negative offset dropped", QJsonObject{{"type", "bold"}, {"offset", -1}, {"length", 2}}, ""},
        {"numeric type dropped", QJsonObject{{"type", 5}, {"offset", 1}, {"length", 2}}, ""},
        {"unknown type kept", QJsonObject{{"type", "mention"}, {"offset", 0}, {"length", 1}}, "mention@0+1"},
        {"not an object skipped", QJsonValue(3), ""},
        {"huge numbers capped", QJsonObject{{"type", "bold"}, {"offset", 1e300}, {"length", 1e300}}, "bold@1099511627776+1099511627776"},
    };
    for (const Case& c : cases) {
        // The text has 11 characters, yet the capped case keeps an offset far beyond them: parsing
        // does not clip entities to the text, so code that draws them must check the range itself.
        const auto p = parseBotPayload(botData({{"text", "hello world"}, {"entities", QJsonArray{c.entity}}}));
        // Dropping the only entity must not fail the payload. ASSERT also ends the test before an
        // empty p is dereferenced.
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(entityDump(p->entities), c.expected) << c.name;
    }
}

TEST(BotPayload, FieldsAndKeyboard)
{
    // Four outer entries shrink to two rows. The first row keeps Open and Ping out of five
    // entries, the Dead row goes because its only button goes, and the string is skipped, so Both
    // moves from index 3 to index 1.
    const QJsonArray keyboard{
        QJsonArray{QJsonObject{{"text", "Open"}, {"url", "https://a.example"}},
                   QJsonObject{{"text", "Ping"}, {"data", "ping"}},
                   QJsonObject{{"text", "Nothing"}},                      // neither data nor url
                   QJsonObject{{"text", ""}, {"data", "x"}}, QJsonValue(4)}, // empty text, not an object
        QJsonArray{QJsonObject{{"text", "Dead"}}},                          // row left empty
        QJsonValue("not a row"),
        QJsonArray{QJsonObject{{"text", "Both"}, {"data", "d"}, {"url", "https://b.example"}}},
    };
    const auto p = parseBotPayload(botData({{"text", "hi"},
                                            {"reply", QJsonObject{{"clientMsgID", "c1"}, {"senderID", "s"},
                                                                  {"senderName", "Ann"}, {"text", 5}}},
                                            {"keyboard", keyboard}}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text, "hi");
    ASSERT_TRUE(p->reply);
    // The numeric text reads as an empty string without costing the reply its other fields, and
    // senderID leaves no trace in the result.
    EXPECT_EQ(*p->reply, (BotReply{"c1", "Ann", ""}));
    ASSERT_EQ(p->keyboard.size(), 2);
    ASSERT_EQ(p->keyboard[0].size(), 2);
    EXPECT_TRUE(p->keyboard[0][0].isUrl());
    EXPECT_FALSE(p->keyboard[0][1].isUrl());
    EXPECT_EQ(p->keyboard[1][0].text, "Both");
    // With both data and url present, the url decides the kind of button.
    EXPECT_TRUE(p->keyboard[1][0].isUrl());

    // Each field has the wrong JSON type here. That leaves the field at its default instead of
    // rejecting the payload.
    const auto bare = parseBotPayload(botData({{"text", 3}, {"entities", "x"}, {"reply", "x"}, {"keyboard", 1}}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, BotPayload{});
}

TEST(BotPayload, NotBotData)
{
    for (const QString& data : {QString(), QStringLiteral("plain"), QStringLiteral("[1]"), QStringLiteral("{broken"),
                                QStringLiteral("  {\"type\":\"kesh.article\"}"), QStringLiteral("{\"type\":1}")})
        EXPECT_FALSE(parseBotPayload(data)) << data.toStdString();
    // Leading whitespace is accepted, so the indented kesh.article above is refused for its type
    // and not for its spaces.
    EXPECT_TRUE(parseBotPayload(QStringLiteral("\n  {\"type\":\"kesh.bot\"}")));
}

TEST(BotPayload, MemoRemembersAnswersAndEmptiesPast500)
{
    // The sizes below are absolute, and entries left by other tests in the same process would
    // shift them.
    clearBotMemo();
    const openim::Message article = customMessage(R"({"type":"kesh.article","id":"a"})");
    EXPECT_FALSE(botPayloadOf(article));
    // The answer "no bot payload" takes an entry too, so ordinary custom messages are not parsed
    // again on each call.
    EXPECT_EQ(botMemoSize(), 1);
    EXPECT_FALSE(botPayloadOf(article));
    EXPECT_EQ(botMemoSize(), 1);

    // A text message with the same data is no custom message and not memoised.
    openim::Message text = article;
    // The copy keeps its customElem, which leaves the content type as the only difference from the
    // article.
    text.contentType = 101;
    EXPECT_FALSE(botPayloadOf(text));
    EXPECT_EQ(botMemoSize(), 1);

    // One article plus 500 different texts makes 501 entries. The limit is tested before
    // inserting: the last text still finds 500 and is added.
    for (int i = 0; i < 500; ++i)
        botPayloadOf(customMessage(botData({{"text", QString::number(i)}})));
    EXPECT_EQ(botMemoSize(), 501);
    // This call finds 501 entries, empties the memo and then stores its own answer, hence a size
    // of 1 afterwards. The caller still gets the right payload.
    const auto p = botPayloadOf(customMessage(botData({{"text", "new"}})));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text, "new");
    EXPECT_EQ(botMemoSize(), 1);
}

TEST(BotPayload, TextPrefersDescription)
{
    const QString data = botData({{"text", "payload text"}});
    EXPECT_EQ(botTextOf(customMessage(data)), QStringLiteral("payload text"));
    EXPECT_EQ(botTextOf(customMessage(data, "u1", "described")), QStringLiteral("described"));
    EXPECT_EQ(botTextOf(customMessage(R"({"type":"kesh.typing"})")), std::nullopt);
}

TEST(BotPayload, AsBotMessageKeepsOtherFields)
{
    const openim::Message text = openim::Message::fromJson(QJsonObject{
        {"clientMsgID", "c9"}, {"sendID", "bot1"}, {"seq", 12}, {"sendTime", 1000}, {"ex", "{\"k\":1}"},
        {"contentType", 101}, {"textElem", QJsonObject{{"content", "old"}}}});
    const QString data = botData({{"text", "new text"}});
    // The data string goes into the custom element unchanged, while the description is taken from
    // the payload text, which is also what botTextOf then returns.
    const openim::Message bot = asBotMessage(text, data, *parseBotPayload(data));
    EXPECT_EQ(bot.contentType, 110);
    EXPECT_EQ(bot.clientMsgID, "c9");
    EXPECT_EQ(bot.seq, 12);
    EXPECT_EQ(bot.ex, "{\"k\":1}");
    ASSERT_TRUE(bot.customElem);
    EXPECT_EQ(bot.customElem->data, data);
    EXPECT_EQ(bot.customElem->description, "new text");
    EXPECT_EQ(bot.customElem->extension, "");
    EXPECT_EQ(botTextOf(bot), QStringLiteral("new text"));
    // Compares the serialized text because key order and the empty extension show only there.
    const QString elem = botCustomElem(data, *parseBotPayload(data)).toJsonString();
    EXPECT_TRUE(elem.startsWith("{\"data\":")) << elem.toStdString();
    EXPECT_TRUE(elem.endsWith(",\"description\":\"new text\",\"extension\":\"\"}")) << elem.toStdString();
}

TEST(BotTyping, ActionAndLabel)
{
    EXPECT_EQ(typingActionOf(customMessage(R"({"type":"kesh.typing","action":"upload_photo"})")),
              QStringLiteral("upload_photo"));
    // An empty or non-string action falls back to typing; only a payload of another type gives no
    // action.
    EXPECT_EQ(typingActionOf(customMessage(R"({"type":"kesh.typing","action":""})")), QStringLiteral("typing"));
    EXPECT_EQ(typingActionOf(customMessage(R"({"type":"kesh.typing","action":3})")), QStringLiteral("typing"));
    EXPECT_EQ(typingActionOf(customMessage(R"({"type":"kesh.bot"})")), std::nullopt);

    // Recording and uploading share a key, and so do videos and video notes. An action without a
    // key of its own, such as choose_sticker, ends up at bot.typing.
    const struct {
        const char* action;
        const char* key;
    } keys[] = {{"upload_photo", "bot.uploadPhoto"},    {"upload_video", "bot.uploadVideo"},
                {"record_video", "bot.uploadVideo"},    {"upload_video_note", "bot.uploadVideo"},
                {"record_video_note", "bot.uploadVideo"}, {"record_voice", "bot.recordVoice"},
                {"upload_voice", "bot.recordVoice"},    {"upload_document", "bot.uploadDocument"},
                {"typing", "bot.typing"},               {"choose_sticker", "bot.typing"}};
    for (const auto& k : keys)
        EXPECT_EQ(typingKey(k.action), k.key) << k.action;

    EXPECT_EQ(typingLabel("record_video"), kesh::t("bot.uploadVideo"));
    // A null name counts as no name and gives the bare action label.
    EXPECT_EQ(typingLabel("record_video", QString()), kesh::t("bot.uploadVideo"));
    // With a name, the translated action label is itself a parameter of the surrounding sentence.
    EXPECT_EQ(typingLabel("record_video", QStringLiteral("Helper")),
              kesh::t("bot.whoIsTyping", {{"name", "Helper"}, {"action", kesh::t("bot.uploadVideo")}}));
}

} // namespace
