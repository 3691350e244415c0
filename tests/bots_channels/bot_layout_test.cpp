/*
 * Pins down how a bot message is laid out, mostly as tables of input and expected text. Entity
 * bounds are first snapped to the message, blocks then split it into quotes, code and plain text,
 * and runs split a range by style. The helpers turn results into short strings so that a row can
 * be read at a glance, and a failing row prints its name or input while the rest still run.
 * Offsets count UTF-16 code units, as QString does, so an emoji takes two. Link checks and command
 * matching are tested separately at the end.
 */
#include "src/im/bots/bot_layout.h"
#include "tests/bots_channels/test_values.h"

#include <gtest/gtest.h>

using namespace kesh::bots;

namespace {

BotEntity ent(const char* type, qint64 offset, qint64 length, const char* url = "", const char* language = "")
{
    return {QString::fromLatin1(type), offset, length, QString::fromLatin1(url), QString::fromLatin1(language)};
}

// Joins the blocks with spaces and adds a language after a colon only where there is one, as in
// "pre[6,12):cpp". The ranges leave out their end.
QString blocks(const QString& text, const QList<BotEntity>& e)
{
    QStringList out;
    for (const BotBlock& b : blocksOf(text, e))
        out << b.debugText() + (b.language.isEmpty() ? QString() : ":" + b.language);
    return out.join(' ');
}

QString runs(const QString& text, const QList<BotEntity>& e, qsizetype start, qsizetype end)
{
    QStringList out;
    for (const BotRun& r : runsOf(text, e, start, end))
        out << r.debugText();
    return out.join(' ');
}

const QString kEmoji = QStringLiteral("\U0001F600"); // two code units

TEST(BotLayout, SnapOffset)
{
    const QString text = "a" + kEmoji + "b"; // a, high, low, b
    const struct {
        qint64 offset;
        // Offset 2 lies between the two halves of the emoji and moves forward to 3. Values outside
        // the text are clamped, so -3 gives 0 and 9 gives 4.
        qsizetype snapped;
    } cases[] = {{-3, 0}, {0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 4}, {9, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(snapOffset(text, c.offset), c.snapped) << c.offset;
}

TEST(BotLayout, Blocks)
{
    // The breaks sit at 5 and 12. A block covering 6 to 12 takes away the one before it and the
    // one after it, leaving text[0,5) and text[13,18).
    const QString threeLines = "first\nsecond\nthird";
    // The emoji fills 2 and 3. A block ending at 3 therefore grows to 4, and one starting at 3
    // begins at 4, since both bounds snap forward.
    const QString emojiText = "ab" + kEmoji + "cd";
    // In the overlap row the blocks cover 4 to 8 and 2 to 6; the lower offset wins and the other
    // is dropped whole, so 6 to 10 is plain text. The huge bounds both snap to 3, which leaves an
    // empty block that is skipped. In the last row the breaks are at 2, 3 and 4: one is trimmed
    // beside each block, and the middle one stays as text[3,4).
    const struct {
        const char* name;
        QString text;
        QList<BotEntity> entities;
        QString expected;
    } cases[] = {
        {"empty text", "", {}, ""},
        {"plain text", "hello", {ent("bold", 0, 2)}, "text[0,5)"},
        {"pre in the middle trims one break each side", threeLines, {ent("pre", 6, 6, "", "cpp")},
         "text[0,5) pre[6,12):cpp text[13,18)"},
        {"block at start and end", "abc", {ent("blockquote", 0, 3)}, "quote[0,3)"},
        {"overlap: lower offset wins", "0123456789", {ent("pre", 4, 4), ent("pre", 2, 4)}, "text[0,2) pre[2,6) text[6,10)"},
        {"equal offsets keep payload order", "0123456789", {ent("expandable_blockquote", 0, 3), ent("pre", 0, 5)},
         "expandableQuote[0,3) text[3,10)"},
        {"beyond the text is snapped", "abc", {ent("pre", 1, 50)}, "text[0,1) pre[1,3)"},
        {"huge bounds", "abc", {ent("pre", qint64(1) << 40, qint64(1) << 40)}, "text[0,3)"},
        {"empty after snapping skipped", "abc", {ent("pre", 5, 2)}, "text[0,3)"},
        {"ends inside emoji widens", emojiText, {ent("pre", 0, 3)}, "pre[0,4) text[4,6)"},
        {"starts inside emoji starts after it", emojiText, {ent("blockquote", 3, 3)}, "text[0,4) quote[4,6)"},
        {"only breaks between blocks", "ab\n\ncd", {ent("pre", 0, 2), ent("pre", 4, 2)}, "pre[0,2) pre[4,6)"},
        {"two breaks leave one piece", "ab\n\n\ncd", {ent("pre", 0, 2), ent("pre", 5, 2)}, "pre[0,2) text[3,4) pre[5,7)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blocks(c.text, c.entities), c.expected) << c.name;
}

TEST(BotLayout, Runs)
{
    const QString ten = "0123456789";
    // Bold over 0 to 5 and italic over 3 to 8 cut the text at 3, 5 and 8, which gives four runs.
    // Neighbours with the same styles are joined even if the styles come in another order: in the
    // last row the halves have bold then italic and italic then bold, and the joined run shows the
    // first order. For nested links the later entity wins inside its own range, and the outer link
    // resumes after it.
    const struct {
        const char* name;
        QString text;
        QList<BotEntity> entities;
        qsizetype start, end;
        QString expected;
    } cases[] = {
        {"empty range", ten, {ent("bold", 0, 5)}, 4, 4, ""},
        {"no entities", ten, {}, 0, 10, "0123456789{}"},
        {"overlapping bold and italic", ten, {ent("bold", 0, 5), ent("italic", 3, 5)}, 0, 10,
         "012{bold} 34{bold,italic} 567{italic} 89{}"},
        {"neighbours merge", "abcdef", {ent("bold", 0, 3), ent("bold", 3, 3)}, 0, 6, "abcdef{bold}"},
        {"empty text_link url styles nothing", ten, {ent("text_link", 0, 4)}, 0, 10, "0123456789{}"},
        {"nested links: later wins inside", ten, {ent("text_link", 0, 10, "https://a"), ent("text_link", 2, 3, "https://b")},
         0, 10, "01{text_link}→https://a 234{text_link}→https://b 56789{text_link}→https://a"},
        {"pre counts as code", ten, {ent("pre", 0, 2), ent("code", 2, 2)}, 0, 10, "0123{code} 456789{}"},
        {"unknown types ignored", ten, {ent("mention", 0, 4), ent("blockquote", 0, 4)}, 0, 10, "0123456789{}"},
        {"range cuts spans", ten, {ent("bold", 0, 10)}, 3, 6, "345{bold}"},
        {"span outside range", ten, {ent("bold", 0, 3)}, 5, 8, "567{}"},
        {"styles in entity order", ten, {ent("italic", 0, 4), ent("bold", 0, 4), ent("italic", 0, 4)}, 0, 4,
         "0123{italic,bold}"},
        {"equal sets in other order merge", ten, {ent("bold", 0, 2), ent("italic", 0, 4), ent("bold", 2, 2)}, 0, 4,
         "0123{bold,italic}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runs(c.text, c.entities, c.start, c.end), c.expected) << c.name;
}

TEST(BotLayout, SafeLink)
{
    // A link is accepted with an http or https scheme in either case and a host that is not empty.
    // Blanks around it are ignored, but one inside the host makes it fail.
    const struct {
        const char* link;
        bool safe;
    } cases[] = {{"https://example.com/a?b=1", true}, {"  http://example.com  ", true}, {"HTTPS://Example.com", true},
                 {"javascript:alert(1)", false},      {"ftp://example.com", false},     {"https://", false},
                 {"https:///path", false},            {"file:///etc/passwd", false},    {"example.com", false},
                 {"", false},                         {"https://exa mple.com", false}};
    for (const auto& c : cases)
        EXPECT_EQ(safeLink(QString::fromLatin1(c.link)), c.safe) << c.link;
}

TEST(BotLayout, CommandMatches)
{
    const QList<kesh::api::BotCommand> commands{{"start", "Begin"}, {"help", "Help"}, {"Stats", "Numbers"}};
    // Keeps two outcomes apart: "none" means the input is not a command being typed, while an
    // empty string means it is one but nothing matches.
    auto names = [&](const QString& input) -> QString {
        const auto m = commandMatches(input, commands);
        if (!m)
            return "none";
        QStringList out;
        for (const auto& c : *m)
            out << c.command;
        return out.join(',');
    };
    EXPECT_EQ(names("/"), "start,help,Stats");
    // Case is ignored on both sides, so "ST" finds "start" and "Stats", in the order of the
    // command list.
    EXPECT_EQ(names("/ST"), "start,Stats");
    EXPECT_EQ(names("/he"), "help");
    EXPECT_EQ(names("/zzz"), "");
    // A space or tab after the name ends the matching, even though "start" is a known command.
    EXPECT_EQ(names("/start now"), "none");
    EXPECT_EQ(names("/start\t"), "none");
    EXPECT_EQ(names("start"), "none");
    // With no commands at all there is no result, unlike "/zzz" above, which gives an empty list.
    EXPECT_FALSE(commandMatches("/", {}));
}

} // namespace
