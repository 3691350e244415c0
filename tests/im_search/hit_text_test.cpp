/*
 * Checks the text a search hit shows, in three table-driven tests over free functions.
 * searchSnippet folds white space and then cuts a window around the first match, matchParts splits
 * a text into matching and other parts, and resultText chooses between a file's name with its
 * caption and a summary. The first two work on plain strings. The third reaches message content
 * through the callbacks in HitTexts, which the test fills with simple formats so that each
 * expected string can be read off.
 */
#include <gtest/gtest.h>

#include "src/im/search/hit_text.h"

using namespace kesh::im::search;

namespace {

// Code units 0..n-1 as letters a..z repeated: easy to read off a window.
QString letters(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'a' + i % 26);
    return s;
}

// The window holds 120 code units and starts 24 before the match, but not below 0. An ellipsis
// marks a side that was cut and is not counted in the 120.
TEST(SearchSnippet, WindowsAroundTheFirstMatch)
{
    const QString ell = QStringLiteral("…");
    const QString longText = letters(300);
    // A marker at code unit 100 that occurs nowhere else.
    QString marked = longText;
    // Three units replace three, so the length stays 300 and text is left over on both sides of
    // the window. Digits are used because the letters repeat every 26 units and would match
    // earlier.
    marked.replace(100, 3, QStringLiteral("123"));
    struct Case {
        const char* name;
        QString text, query, expected;
    };
    // The cases at 24 and 25 pin the left edge: 24 - 24 = 0 cuts nothing, while 25 - 24 = 1 drops
    // one dot and adds the ellipsis. Near the end the match is at 280, so the window starts at 256
    // and only 30 units remain, with no ellipsis after them.
    const QList<Case> cases{
        {"short text without query", "hello  \n world ", "", "hello world"},
        {"120 units stay whole", letters(120), "", letters(120)},
        {"121 units are cut", letters(121), "", letters(120) + ell},
        {"match at 100 shows 76 to 195", marked, "123", ell + marked.mid(76, 120) + ell},
        {"match at 24 starts at 0", QString(24, u'.') + "key" + QString(200, u'.'), "KEY",
         QString(24, u'.') + "key" + QString(93, u'.') + ell},
        {"match at 25 starts at 1", QString(25, u'.') + "key", "key", ell + QString(24, u'.') + "key"},
        {"match before 24 starts at 0", letters(150), "XYZ", letters(120) + ell},
        {"near the end", longText.left(280) + "needle", "needle", ell + (longText.left(280) + "needle").mid(256)},
        {"query with regex characters is literal", "a+b (c) a.b", "(c)", "a+b (c) a.b"},
        {"white space collapsed before matching", QString("x\t\t") + QString(40, u' ') + "find me", "x find", "x find me"},
        {"no match shows the start", letters(130), "#", letters(120) + ell},
    };
    for (const Case& c : cases)
        EXPECT_EQ(searchSnippet(c.text, c.query), c.expected) << c.name;
}

// Joined in order, the parts give back the text in its own case; the flag marks a match. The scan
// resumes behind each match, so "aaa" cut by "aa" leaves a rest of one letter. An empty text gives
// no parts, an empty query one unmatched part.
TEST(MatchParts, CutsAtEveryOccurrence)
{
    using Parts = QList<std::pair<QString, bool>>;
    struct Case {
        const char* name;
        QString text, query;
        Parts expected;
    };
    const QList<Case> cases{
        {"empty query", "Hello", "", {{"Hello", false}}},
        {"starts with the query", "Hello there", "hel", {{"Hel", true}, {"lo there", false}}},
        {"ends with the query", "say hello", "HELLO", {{"say ", false}, {"hello", true}}},
        {"several, case kept", "abAB ab", "ab", {{"ab", true}, {"AB", true}, {" ", false}, {"ab", true}}},
        {"no overlap", "aaaa", "aa", {{"aa", true}, {"aa", true}}},
        {"odd count leaves a rest", "aaa", "aa", {{"aa", true}, {"a", false}}},
        {"no match", "nothing", "x", {{"nothing", false}}},
        {"empty text", "", "x", {}},
        {"literal dots", "a.b axb", ".", {{"a", false}, {".", true}, {"b axb", false}}},
        {"whole text", "Ab", "aB", {{"Ab", true}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchParts(c.text, c.query), c.expected) << c.name;
}

openim::Message message(qint64 type, const QString& id)
{
    openim::Message m;
    m.clientMsgID = id;
    m.contentType = type;
    return m;
}

TEST(ResultText, FilesShowNameAndCaptionOthersTheSummaryEditsApplyToCaptionKinds)
{
    // The fake summary prints the type, ex and the user, so the expected string shows whether an
    // edit reached the message first. Here ex plays the caption: withEditedText sets it on a copy
    // and captionOf reads it.
    HitTexts texts;
    texts.summaryOf = [](const openim::Message& m, const QString& me) {
        return QStringLiteral("summary:%1:%2:%3").arg(m.contentType.value_or(0)).arg(m.ex.value_or("")).arg(me);
    };
    texts.captionOf = [](const openim::Message& m) { return m.ex.value_or(QString()); };
    texts.withEditedText = [](const openim::Message& m, const QString& text) {
        openim::Message edited = m;
        edited.ex = text;
        return edited;
    };

    openim::Message file = message(105, "f");
    file.fileElem.emplace().fileName = QStringLiteral("report.pdf");
    openim::Message captioned = file;
    // Edits are looked up by clientMsgID, and "f" has one. The copy needs its own id, or "late
    // caption" would replace "for you".
    captioned.clientMsgID = QStringLiteral("fc");
    captioned.ex = QStringLiteral("for you");
    const openim::Message bare = message(105, "nofile");
    const openim::Message picture = message(102, "p");
    const openim::Message text = message(101, "t");
    const QHash<QString, QString> edits{{"f", "late caption"}, {"p", "new caption"}, {"t", "edited text"}};

    struct Case {
        const char* name;
        openim::Message m;
        QString expected;
    };
    const QList<Case> cases{
        {"file without caption", message(105, "x"), ""},
        {"file name", [&] { openim::Message m = file; m.clientMsgID = QStringLiteral("plain"); return m; }(), "report.pdf"},
        {"file with caption", captioned, "report.pdf for you"},
        {"file with edited caption", file, "report.pdf late caption"},
        {"file without element", bare, ""},
        {"picture with edited caption", picture, "summary:102:new caption:me"},
        {"text edits are not applied here", text, "summary:101::me"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resultText(c.m, "me", edits, texts), c.expected) << c.name;
}

} // namespace
