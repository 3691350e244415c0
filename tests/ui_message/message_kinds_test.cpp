/*
 * Checks which kind draws a message row, and what that kind shows, summarises and tells a screen
 * reader. Rows are built from JSON or from a content type with optional extra data, then given to
 * kindOf, or to layoutRow to collect the texts of the laid-out boxes. Many expected texts come
 * from the core's own reader functions, which ties the drawing to the same source as the rest of
 * the program. The last test shows a real TimelineView and reads its rows through Qt's
 * accessibility interface.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/im/bots/bot_payload.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/msg/call_records.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/message_texts.h"
#include "src/im/msg/rich_content.h"
#include "src/im/stickers/stickers.h"
#include "src/ui/message/kinds/message_kind.h"
#include "src/ui/message/timeline_view.h"

using namespace kesh;
using namespace kesh::ui::message;

namespace {

MessageRow rowOf(const char* json, bool mine = false)
{
    MessageRow r;
    r.message = openim::Message::fromJsonText(QByteArray(json));
    // Replaces an id given in the JSON as well, so a test that needs its own id must set it after
    // this call.
    r.message.clientMsgID = QStringLiteral("m");
    r.mine = mine;
    return r;
}

// Leaves out the picture, video or file part that belongs to the type, so the kind has to be
// chosen from the content type, ex and custom data alone.
MessageRow rowOf(int type, const QString& ex = {}, const QString& data = {})
{
    MessageRow r;
    r.message.clientMsgID = QStringLiteral("m");
    r.message.contentType = type;
    r.message.ex = ex;
    if (type == 101)
        r.message.textElem.emplace().content = QStringLiteral("[x]");
    if (!data.isEmpty())
        r.message.customElem.emplace().data = data;
    return r;
}

// The texts a row shows, laid out at a usual width.
QStringList shownTexts(const MessageRow& row)
{
    LayoutEnv env;
    env.selfID = QStringLiteral("me");
    QStringList out;
    // A text layout holds line separators where the message has newlines; they are turned back so
    // that the texts compare equal to what the readers return.
    for (const TextBox& box : layoutRow(row, RowState{}, 640, env).texts)
        out << box.layout->text().replace(QChar::LineSeparator, QLatin1Char('\n'));
    return out;
}

// Takes the first id of the known stickers and not a fixed one, so the row stays a sticker when
// the list changes.
QString stickerEx() { return QStringLiteral("{\"sticker\":\"ruv/") + im::stickerIds().value(0) + QStringLiteral("\"}"); }

} // namespace

TEST(MessageKindTest, ChoiceTable)
{
    struct Case {
        MessageRow row;
        const char* want;
        const char* what;
    };
    // For types 101, 102 and 104 the content of ex can override the kind, while a file ignores the
    // once flag. Type 110 is chosen by its data, which must have the required fields in the right
    // form: an article id of 7 or an empty one falls back to text, and a story reply needs an
    // emoji or a text. Types without a view of their own, such as 115, end at text too.
    const Case cases[] = {
        {rowOf(101, stickerEx()), "sticker", "sticker"},
        {rowOf(101, QStringLiteral("{\"sticker\":\"nobody/none\"}")), "text", "unknown sticker"},
        {rowOf(102, QStringLiteral("{\"once\":true}")), "onceMedia", "once picture"},
        {rowOf(104, QStringLiteral("{\"once\":true}")), "onceMedia", "once video"},
        {rowOf(102), "picture", "picture"},
        {rowOf(104), "video", "video"},
        {rowOf(103), "voice", "voice"},
        {rowOf(105, QStringLiteral("{\"once\":true}")), "file", "file ignores once"},
        {rowOf(107), "merged", "merged"},
        {rowOf(108), "contactCard", "contact card"},
        {rowOf(109), "location", "location"},
        {rowOf(110, {}, QStringLiteral("{\"type\":\"kesh.article\",\"id\":\"a\"}")), "article", "article"},
        {rowOf(110, {}, QStringLiteral("{\"type\":\"kesh.article\",\"id\":7}")), "text", "article with a number id"},
        {rowOf(110, {}, QStringLiteral("{\"type\":\"kesh.article\",\"id\":\"\"}")), "text", "article with an empty id"},
        {rowOf(110, {}, QStringLiteral("{\"type\":\"kesh.call\",\"result\":\"missed\"}")), "callRecord", "call record"},
        {rowOf(110, {}, QStringLiteral("{\"type\":\"kesh.call\"}")), "text", "call record without a result"},
        {rowOf(110, {}, QStringLiteral("{\"gcall\":{\"callID\":\"c1\"}}")), "gcallRecord", "group call record"},
        {rowOf(110, {}, QStringLiteral("{\"gcall\":{\"callID\":\"\"}}")), "text", "group call record without an id"},
        {rowOf(110, {}, QStringLiteral("{\"type\":\"storyreply\",\"story\":\"s1\",\"emoji\":\"👍\"}")), "storyCard", "story reply"},
        {rowOf(110, {}, QStringLiteral("{\"type\":\"storyshare\",\"story\":\"s1\"}")), "storyCard", "story share"},
        {rowOf(110, {}, QStringLiteral("{\"type\":\"storyreply\",\"story\":\"s1\"}")), "text", "story reply without words"},
        {rowOf(110, {}, QStringLiteral("{\"type\":\"notecard\",\"note\":\"n1\"}")), "noteCard", "note card"},
        {rowOf(110, {}, QStringLiteral("{\"type\":\"notecard\",\"note\":\"\",\"share\":\"\"}")), "text", "note card naming nothing"},
        {rowOf(110, {}, QStringLiteral("{\"type\":\"kesh.note\",\"op\":\"mention\",\"note\":\"n1\"}")), "laterKinds", "note mention"},
        {rowOf(117), "text", "advanced text"},
        {rowOf(115), "text", "face"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(isLine(c.row)) << c.what;
        EXPECT_EQ(kindOf(c.row).name(), QLatin1String(c.want)) << c.what;
    }
    // A row is a line either through its content type, as here, or through its row kind, as with
    // the date below, whatever message it holds.
    EXPECT_TRUE(isLine(rowOf(1501)));
    EXPECT_TRUE(isLine(rowOf(2101)));
    MessageRow date;
    date.kind = MessageRow::Kind::Date;
    EXPECT_TRUE(isLine(date));
}

TEST(MessageKindTest, BotLookOnlyWithAResolvedPayload)
{
    // The data alone does not select the bot look. The row's bot field must be filled first, and
    // then even an empty payload is enough.
    MessageRow r = rowOf(110, {}, QStringLiteral("{\"type\":\"kesh.bot\",\"text\":\"hi\"}"));
    EXPECT_EQ(kindOf(r).name(), QLatin1String("text"));
    r.bot = bots::BotPayload{};
    EXPECT_EQ(kindOf(r).name(), QLatin1String("bot"));
}

// Every kind of the table draws what the core's readers read from its
// message: a sample per kind, and the texts the readers give for it.
TEST(MessageKindTest, EveryKindShowsWhatItsReaderReads)
{
    // shown lists texts that must each appear as a whole box. Further texts in the row are
    // allowed, so an empty list only checks the kind and the summary.
    struct Sample {
        const char* kind;
        MessageRow row;
        QStringList shown; // from the readers
    };
    QList<Sample> samples;
    const auto add = [&](const char* kind, MessageRow row, QStringList shown) { samples.append({kind, std::move(row), std::move(shown)}); };

    const MessageRow sticker = rowOf(101, stickerEx());
    // No text is expected in the row; the sticker's word is checked at the end through
    // accessibleText.
    add("sticker", sticker, {});
    // Carries a caption that is left out of the expected texts: only the view-once label is asked
    // for.
    const MessageRow once = rowOf(R"({"contentType":104,"ex":"{\"once\":true,\"caption\":\"hidden\"}","videoElem":{"duration":3}})");
    add("onceMedia", once, {im::onceLabel(once.message, false)});
    const MessageRow picture = rowOf(R"({"contentType":102,"ex":"{\"caption\":\"  the lake \"}","pictureElem":{"sourcePicture":{"width":800,"height":600}}})");
    add("picture", picture, {im::msg::captionOf(picture.message)});
    const MessageRow video = rowOf(R"({"contentType":104,"ex":"{\"caption\":\"clip\"}","videoElem":{"duration":31}})");
    add("video", video, {im::msg::captionOf(video.message)});
    add("voice", rowOf(R"({"contentType":103,"soundElem":{"duration":5}})"), {});
    const MessageRow file = rowOf(R"({"contentType":105,"ex":"{\"caption\":\"for you\"}","fileElem":{"fileName":"plan.pdf","fileSize":2048}})");
    add("file", file, {QStringLiteral("plan.pdf"), im::msg::captionOf(file.message)});
    add("contactCard", rowOf(R"({"contentType":108,"cardElem":{"userID":"u9","nickname":"Nine"}})"), {QStringLiteral("Nine")});
    // The description is itself JSON stored as text, hence the double escaping; name and address
    // come from that inner object.
    const MessageRow location = rowOf(R"({"contentType":109,"locationElem":{"description":"{\"name\":\"East Lake\",\"address\":\"1 Shore Rd\"}"}})");
    const auto place = im::msg::parsePlace(location.message);
    add("location", location, {place->name, place->address});
    // The title and each line of the abstract must be boxes of their own, because entries are
    // compared whole.
    add("merged", rowOf(R"({"contentType":107,"mergeElem":{"title":"Chat of Ann","abstractList":["Ann: hi","Bob: yo"]}})"),
        {QStringLiteral("Chat of Ann"), QStringLiteral("Ann: hi"), QStringLiteral("Bob: yo")});
    const MessageRow story = rowOf(R"({"contentType":110,"customElem":{"data":"{\"type\":\"storyreply\",\"story\":\"s1\",\"text\":\"nice\"}"}})");
    add("storyCard", story, {QStringLiteral("nice")});
    const MessageRow later = rowOf(R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.note\",\"op\":\"mention\",\"note\":\"n1\"}"}})");
    add("laterKinds", later, {im::msg::summaryOf(later.message, QStringLiteral("me"))});
    add("noteCard",
        rowOf(R"({"contentType":110,"customElem":{"data":"{\"type\":\"notecard\",\"share\":\"s1\",\"note\":\"n1\",\"title\":\"Trip plan\",\"preview\":\"tickets\",\"thumb\":\"\"}"}})"),
        {QStringLiteral("Trip plan"), QStringLiteral("tickets"), t(QStringLiteral("notes.card.kind"))});
    // A card without a title falls back to the untitled label.
    add("noteCard", rowOf(R"({"contentType":110,"customElem":{"data":"{\"type\":\"notecard\",\"note\":\"n2\"}"}})"),
        {t(QStringLiteral("notes.untitled"))});
    const MessageRow call = rowOf(R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.call\",\"result\":\"done\",\"secs\":75,\"kind\":\"video\"}"}})");
    add("callRecord", call, {im::msg::callRecordText(*im::msg::callRecordOf(call.message), false)});
    const MessageRow gcall = rowOf(R"({"contentType":110,"customElem":{"data":"{\"gcall\":{\"callID\":\"c1\",\"secs\":90,\"count\":3}}"}})");
    add("gcallRecord", gcall, {im::msg::gcallRecordText(*im::msg::gcallRecordOf(gcall.message))});
    MessageRow bot = rowOf(R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.bot\",\"text\":\"Sunny, 21°\"}"}})");
    // Filled by hand, since kindOf picks the bot kind only when this field is set.
    bot.bot = bots::botPayloadOf(bot.message);
    add("bot", bot, {bot.bot->text});
    const MessageRow article = rowOf(
        R"({"contentType":110,"customElem":{"data":"{\"type\":\"kesh.article\",\"id\":\"a1\",\"title\":\"Weekly\",\"summary\":\"News\"}"}})");
    const auto card = im::msg::parseArticle(article.message);
    add("article", article, {card->title, card->summary});
    // A quote has no kind of its own. The text kind shows the reply together with the summary of
    // the quoted message.
    const MessageRow quote = rowOf(
        R"({"contentType":114,"quoteElem":{"text":"agreed","quoteMessage":{"clientMsgID":"q","contentType":102,"senderNickname":"Ann"}}})");
    add("text", quote, {im::msg::textOf(quote.message), im::msg::summaryOf(*quote.message.quoteElem->quoteMessage, QStringLiteral("me"))});
    // A kind without a view of its own shows the summary, with its content
    // even when it is burn-after-reading.
    const MessageRow face = rowOf(R"({"contentType":115,"ex":"{\"burn\":10}"})");
    im::msg::SummaryOptions shownBurn;
    shownBurn.hideBurn = false;
    // Must stay the last sample: the check after the loop reads its text through samples.last().
    add("text", face, {im::msg::summaryOf(face.message, QStringLiteral("me"), shownBurn)});

    // Walks the table of kinds and not the samples, so a kind added without a sample fails at the
    // count below.
    for (const MessageKind* kind : messageKinds()) {
        int tried = 0;
        for (const Sample& s : samples) {
            if (kind->name() != QLatin1String(s.kind))
                continue;
            ++tried;
            // Compares addresses: kindOf must return the very object in the table, not just one
            // with the same name.
            EXPECT_EQ(&kindOf(s.row), kind) << s.kind;
            const QStringList texts = shownTexts(s.row);
            for (const QString& want : s.shown) {
                // An empty text means a reader found nothing in the sample, so the comparison
                // after it would prove nothing.
                ASSERT_FALSE(want.isEmpty()) << s.kind;
                EXPECT_TRUE(texts.contains(want)) << s.kind << ": " << want.toStdString() << " not in "
                                                  << texts.join(QLatin1Char('|')).toStdString();
            }
            // Uses the default options for each sample, so the burn message gives its hidden form
            // here although its row shows the content.
            EXPECT_EQ(kind->summary(s.row, QStringLiteral("me")), im::msg::summaryOf(s.row.message, QStringLiteral("me"))) << s.kind;
        }
        EXPECT_GT(tried, 0) << "no sample of the kind " << kind->name().data();
    }
    // Guards the sample itself: if both summaries were equal, the row's text would not prove that
    // burn content is shown there.
    EXPECT_NE(im::msg::summaryOf(face.message, QStringLiteral("me")), samples.last().shown.first()) << "the burn text is hidden in summaries";
    EXPECT_EQ(kindOf(sticker).accessibleText(sticker, {}), im::stickerOf(sticker.message)->word());
    EXPECT_EQ(kindOf(once).accessibleText(once, {}), im::onceLabel(once.message, false));
}

// A caption is never shown for view-once media, nor for a file marked so.
TEST(MessageKindTest, CaptionsFollowTheViewOnceRule)
{
    // The once flag does not change the kind of a file, so its name is still shown and only the
    // caption goes.
    const MessageRow onceFile = rowOf(R"({"contentType":105,"ex":"{\"once\":true,\"caption\":\"secret\"}","fileElem":{"fileName":"a.txt"}})");
    EXPECT_FALSE(shownTexts(onceFile).contains(QStringLiteral("secret")));
    EXPECT_TRUE(shownTexts(onceFile).contains(QStringLiteral("a.txt")));
    const MessageRow oncePicture = rowOf(R"({"contentType":102,"ex":"{\"once\":true,\"caption\":\"secret\"}"})");
    // Joined into one string because contains on a list matches whole entries and would miss the
    // word inside a longer text.
    EXPECT_FALSE(shownTexts(oncePicture).join(QLatin1Char(' ')).contains(QStringLiteral("secret")));
    const MessageRow plainFile = rowOf(R"({"contentType":105,"ex":"{\"caption\":\" shown \"}","fileElem":{"fileName":"a.txt"}})");
    // Blanks around a caption are trimmed: " shown " in the message must give a box holding
    // exactly "shown".
    EXPECT_TRUE(shownTexts(plainFile).contains(QStringLiteral("shown")));
    // A caption that is no text shows nothing.
    const MessageRow numberCaption = rowOf(R"({"contentType":102,"ex":"{\"caption\":5}"})");
    EXPECT_TRUE(shownTexts(numberCaption).isEmpty());
}

// A screen reader reads each row of the timeline as its kind names it.
TEST(MessageKindTest, RowsReadAsTheirKindNamesThem)
{
    TimelineView view;
    auto* model = new TimelineModel(&view);
    view.setTimeline(model);
    MessageRow sticker = rowOf(101, stickerEx());
    // rowOf gives each message the id "m", so the two messages in this timeline get distinct ids
    // again.
    sticker.message.clientMsgID = QStringLiteral("s1");
    MessageRow text = rowOf(R"({"clientMsgID":"t1","contentType":101,"textElem":{"content":"see you"}})");
    text.message.clientMsgID = QStringLiteral("t1");
    MessageRow date;
    date.kind = MessageRow::Kind::Date;
    date.text = QStringLiteral("Today");
    model->setRows({date, sticker, text});
    view.resize(400, 600);
    view.show();
    // The accessible cells are read from the view, so its window has to be on screen before they
    // are asked for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(list);
    QStringList names;
    // Null children are skipped, and neither the order nor the number of names is checked, just
    // that the three expected ones occur.
    for (int i = 0; i < list->childCount(); ++i)
        if (QAccessibleInterface* cell = list->child(i))
            names << cell->text(QAccessible::Name);
    EXPECT_TRUE(names.contains(QStringLiteral("Today")));
    EXPECT_TRUE(names.contains(im::stickerOf(sticker.message)->word()));
    EXPECT_TRUE(names.contains(QStringLiteral("see you")));
    // The model names the kind as well. The date at index 0 has no message kind and reports "line"
    // instead.
    EXPECT_EQ(model->index(1).data(TimelineModel::KindRole).toString(), QStringLiteral("sticker"));
    EXPECT_EQ(model->index(0).data(TimelineModel::KindRole).toString(), QStringLiteral("line"));
}
