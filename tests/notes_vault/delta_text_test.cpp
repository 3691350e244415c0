/*
 * Checks the text side of notes: reading the operations of a stored body, deriving plain text, a
 * first image and table cells from them, recognising Markdown typed in the editor, and parsing
 * live events. Most inputs are raw JSON, many with wrong types on purpose. The common rule is that
 * a bad part is dropped or read as empty while the rest is kept, and an event that cannot be used
 * at all gives no value.
 */
#include "src/im/notes/delta_text.h"
#include "src/im/notes/live_event.h"
#include "src/im/notes/md_shortcuts.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace kesh::notes;

namespace {

// Text that is neither an array nor an object, bad JSON included, ends up as an empty object.
QJsonValue val(const char* json)
{
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray(json));
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

TEST(DeltaText, OpsOfABody)
{
    // A body may be a bare list or an object with an ops list. The 3 is not an object and is
    // skipped, which leaves two operations.
    EXPECT_EQ(deltaOps(R"([{"insert":"a"},3,{"retain":1}])").size(), 2);
    EXPECT_EQ(deltaOps(R"({"ops":[{"insert":"a"}]})").size(), 1);
    EXPECT_TRUE(deltaOps("not json").isEmpty());
    EXPECT_TRUE(deltaOps(R"({"ops":5})").isEmpty());
    EXPECT_TRUE(deltaOps("12").isEmpty());
}

TEST(DeltaText, PlainTextAndImages)
{
    const auto ops = deltaOps(R"([{"insert":"Hello\n"},{"insert":{"image":"p.png"}},
        {"insert":{"table":{"rows":[["a",""],["b","c"]]}}},{"insert":{"divider":true}},{"insert":""}])");
    // Cells are joined with a space and rows with a line break. The empty cell beside "a" leaves
    // no trailing space, and the image and the divider add no text.
    EXPECT_EQ(deltaPlainText(ops), "Hello\na\nb c");
    EXPECT_EQ(deltaFirstImage(ops), "p.png");
    // An empty address and one that is not a string are both passed over, and the result is then
    // an empty string.
    EXPECT_EQ(deltaFirstImage(deltaOps(R"([{"insert":{"image":""}},{"insert":{"image":5}},{"insert":"x"}])")), "");
    EXPECT_EQ(deltaPlainText(deltaOps(R"([{"insert":"  x  "},{"insert":{"table":null}}])")), "x");
}

TEST(DeltaText, TableRows)
{
    using Rows = QList<QStringList>;
    struct Case {
        const char* in;
        Rows want;
    };
    // Rows are padded to the widest one, so ["x"] beside ["y","z"] becomes "x" and an empty cell,
    // and the 3 is dropped as it is not a row. Input without any cell still gives one empty cell,
    // so a caller can rely on at least one row and column.
    const Case cases[] = {
        {R"({"rows":[["x"],["y","z"],3]})", Rows{{"x", ""}, {"y", "z"}}},
        {R"({"rows":[]})", Rows{{""}}},
        {R"({"rows":[[],[]]})", Rows{{""}}},
        {R"({"rows":[[null,1,true,{"a":1}]]})", Rows{{"", "1", "true", R"({"a":1})"}}},
        {R"({"rows":"x"})", Rows{{""}}},
        {R"([["a"]])", Rows{{""}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tableRows(val(c.in)), c.want) << c.in;
}

TEST(DeltaTextShortcuts, Inline)
{
    struct Case {
        QString text;
        QString typed;
        std::optional<InlineShortcut> want;
    };
    // The text runs up to the caret and includes the character just typed. The numbers are start,
    // end and marker length: in "say **bold**" the match covers 4 up to but not including 12, and
    // with markers of 2 the word itself lies from 6 to 10. A word character or underscore before a
    // single star blocks italics, so "3*4*" stays as typed.
    const Case cases[] = {
        {"say **bold**", "*", InlineShortcut{"bold", 4, 12, 2}},
        {"~~ x~~", "~", std::nullopt},
        {"~~word~~", "~", InlineShortcut{"strike", 0, 8, 2}},
        {"``", "`", std::nullopt},
        {"a `b`", "`", InlineShortcut{"code", 2, 5, 1}},
        {"x ``b`", "`", std::nullopt},
        {"an *it*", "*", InlineShortcut{"italic", 3, 7, 1}},
        {"*it*", "*", InlineShortcut{"italic", 0, 4, 1}},
        {"a*it*", "*", std::nullopt},
        {"3*4*", "*", std::nullopt},
        {"_*it*", "*", std::nullopt},
        // \w is ASCII: a letter outside ASCII does not block italics.
        {QStringLiteral("é*it*"), "*", InlineShortcut{"italic", 1, 5, 1}},
        // \s covers Unicode white space.
        {QStringLiteral("*\u00a0x*"), "*", std::nullopt},
        {"**bold**", "x", std::nullopt},
        {"* x *", "*", std::nullopt},
        {"**a**\n", "*", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = matchInlineShortcut(c.text, c.typed);
        EXPECT_EQ(got, c.want) << c.text.toStdString() << " -> " << (got ? got->toString().toStdString() : "none");
    }
}

TEST(DeltaTextShortcuts, Block)
{
    struct Case {
        QString text;
        QString typed;
        std::optional<BlockShortcut> want;
    };
    // The number is how many characters the shortcut takes up, including the closing space: "123.
    // " gives 5. Lists accept up to three ASCII digits. Code and divider need no space and match
    // on their third character, and the marker must start the text, so "text # " gives nothing.
    const Case cases[] = {
        {"# ", " ", BlockShortcut{MdBlock::h1, 2}},
        {"## ", " ", BlockShortcut{MdBlock::h2, 3}},
        {"### ", " ", BlockShortcut{MdBlock::h3, 4}},
        {"#### ", " ", std::nullopt},
        {"- ", " ", BlockShortcut{MdBlock::bullet, 2}},
        {"* ", " ", BlockShortcut{MdBlock::bullet, 2}},
        {"1. ", " ", BlockShortcut{MdBlock::ordered, 3}},
        {"123. ", " ", BlockShortcut{MdBlock::ordered, 5}},
        {"1234. ", " ", std::nullopt},
        {QStringLiteral("١. "), " ", std::nullopt},
        {"[] ", " ", BlockShortcut{MdBlock::todo, 3}},
        {"[ ] ", " ", BlockShortcut{MdBlock::todo, 4}},
        {"[  ] ", " ", std::nullopt},
        {"> ", " ", BlockShortcut{MdBlock::quote, 2}},
        {"text # ", " ", std::nullopt},
        {"```", "`", BlockShortcut{MdBlock::code, 3}},
        {"``` ", " ", std::nullopt},
        {"---", "-", BlockShortcut{MdBlock::divider, 3}},
        {"----", "-", std::nullopt},
        {"#", "#", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = matchBlockShortcut(c.text, c.typed);
        EXPECT_EQ(got, c.want) << c.text.toStdString() << " -> " << (got ? got->toString().toStdString() : "none");
    }
    EXPECT_EQ(BlockShortcut({MdBlock::todo, 3}).toString(), "BlockShortcut(MdBlock.todo, 3)");
}

TEST(LiveEvents, Parse)
{
    const auto hello = parseLiveEvent(
        R"({"type":"hello","v":7.9,"role":"edit","resume":true,"title":"x",
            "users":[{"cid":"c1","user":"u1","sel":{"index":2,"length":1}},{"cid":""},{"user":"u3"},5,{"cid":"c4","sel":3}]})");
    ASSERT_TRUE(hello && std::holds_alternative<LiveHello>(*hello));
    const auto& h = std::get<LiveHello>(*hello);
    // The fraction is cut off, not rounded: 7.9 becomes 7.
    EXPECT_EQ(h.v, 7);
    EXPECT_FALSE(h.delta.has_value());
    EXPECT_TRUE(h.resume);
    // Two of the five entries remain. An empty cid, a missing cid and the bare 5 are dropped,
    // while c4 stays without a selection because its sel is a number. The assertion also guards
    // the indexing below.
    ASSERT_EQ(h.users.size(), 2);
    EXPECT_EQ(h.users[0].sel, (kesh::api::NoteSel{2, 1}));
    EXPECT_EQ(h.users[1].sel, std::nullopt);

    const auto withDoc = parseLiveEvent(R"({"type":"hello","delta":{"ops":[{"insert":"a\n"}]}})");
    ASSERT_TRUE(std::get<LiveHello>(*withDoc).delta.has_value());
    // The length counts the line break: "a" and "\n" make 2.
    EXPECT_EQ(std::get<LiveHello>(*withDoc).delta->length(), 2);

    const auto op = parseLiveEvent(R"({"type":"op","v":3,"delta":"[{\"retain\":1},{\"insert\":\"b\"}]","user":"u","cid":"c"})");
    ASSERT_TRUE(op && std::holds_alternative<LiveOp>(*op));
    // Here the delta is a string that itself holds JSON, while the hello above carries it as an
    // object.
    EXPECT_EQ(std::get<LiveOp>(*op).delta, kesh::delta::Delta().retain(1).insert("b"));
    // A delta of the wrong type does not reject the event; it is read as an empty change.
    EXPECT_TRUE(std::get<LiveOp>(*parseLiveEvent(R"({"type":"op","delta":7})")).delta.isEmpty());

    const auto presence = parseLiveEvent(R"({"type":"presence","cid":"c","user":"u","sel":null,"gone":"true"})");
    EXPECT_EQ(std::get<LivePresence>(*presence).sel, std::nullopt);
    // The string "true" is not taken for the JSON boolean, so the user is not marked as gone.
    EXPECT_FALSE(std::get<LivePresence>(*presence).gone);

    const auto meta = parseLiveEvent(R"({"type":"meta","title":"T","tags":["a","",3],"editedBy":"u"})");
    // The empty tag is a string and stays; the number 3 is dropped.
    EXPECT_EQ(std::get<LiveMeta>(*meta).tags, (QStringList{"a", ""}));

    const auto comment = parseLiveEvent(R"({"type":"comment","op":"delete","comment":{"id":"k","index":4}})");
    EXPECT_EQ(std::get<LiveComment>(*comment).comment.id, "k");
    EXPECT_EQ(std::get<LiveComment>(*comment).op, "delete");
    // A comment event needs an object under comment, and without one the whole event is refused.
    EXPECT_EQ(parseLiveEvent(R"({"type":"comment","comment":"k"})"), std::nullopt);

    EXPECT_TRUE(std::holds_alternative<LiveBye>(*parseLiveEvent(R"({"type":"bye"})")));
    for (const char* bad : {"", "nope", "[]", R"({"type":"hi"})", R"({"type":5})", "null"})
        EXPECT_EQ(parseLiveEvent(bad), std::nullopt) << bad;
}

} // namespace
