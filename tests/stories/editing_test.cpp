/*
 * Checks the rules for editing a story before it is published: the fixed lists of filters,
 * stickers and colours, changes to overlays by text dialog and wheel, the render ratio, the
 * publish limits and the audience choice. Each call gets its whole input as arguments and its
 * returned value is compared, so the tests share no state and can run in any order. Most of them
 * walk a table of cases and print the case on failure, since an EXPECT lets the loop go on to the
 * next one.
 */
#include "src/stories/story_editing.h"

#include "src/media/upload_limits.h"

#include <gtest/gtest.h>

using namespace kesh::stories;
using kesh::api::StoryOverlay;
using kesh::api::StoryVisibility;

namespace {

// The texts are "0" to n - 1, so a test can tell by the text which overlay was replaced or
// removed. Everything else keeps its default.
QList<StoryOverlay> editingTexts(int n)
{
    QList<StoryOverlay> list;
    for (int i = 0; i < n; ++i) {
        StoryOverlay o;
        o.text = QString::number(i);
        list << o;
    }
    return list;
}

} // namespace

TEST(StoryEditing, FixedLists)
{
    EXPECT_EQ(storyFilterCount(), 7);
    // Index 0 is the entry for no filter. An index past the end, such as 7 below, also gives an
    // empty name instead of failing.
    EXPECT_TRUE(storyFilterAt(0).isEmpty());
    EXPECT_EQ(storyFilterAt(1), QStringLiteral("mono"));
    EXPECT_EQ(storyFilterAt(6), QStringLiteral("fade"));
    EXPECT_TRUE(storyFilterAt(7).isEmpty());
    // An ASSERT, because the at() calls below need a list of this length.
    ASSERT_EQ(storyStickers().size(), 48);
    // Stickers are compared by exact code units, so the variation selector counts: this one is two
    // units long, the star below is one.
    EXPECT_EQ(storyStickers().at(16), QStringLiteral("✌️"));      // carries U+FE0F
    EXPECT_EQ(storyStickers().at(23), QString(QChar(0x2B50)));      // ⭐ carries none
    EXPECT_EQ(storyStickers().last(), QStringLiteral("🏖️"));
    EXPECT_EQ(storyTextColors().size(), 8);
    EXPECT_EQ(storyTextColors().first(), QStringLiteral("#FFFFFF"));
}

TEST(StoryEditing, FlingChangesTheFilterOneStepWithinTheList)
{
    // The sign of v gives the direction, and its size only decides whether the fling counts: -5000
    // from filter 0 still moves a single step, to 1.
    struct Case { int filter; double v; int want; };
    const Case cases[] = {
        {3, 200, 2},    // exactly 200 px/s to the right: back one
        {3, -200, 4},   // to the left: forward one
        {3, 199.9, 3},  // slower: unchanged
        {3, -199.9, 3},
        {0, 900, 0},    // no filter, fling right: nothing before it
        {6, -900, 6},   // "fade", fling left: no wrap
        {0, -5000, 1},
        {3, 0, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flingFilter(c.filter, c.v), c.want) << c.filter << " " << c.v;
}

TEST(StoryEditing, TextDialogAnswers)
{
    // The list is const, so each call has to hand its result back in TextEdit::overlays, and the
    // later checks start again from the texts 0, 1 and 2.
    const QList<StoryOverlay> three = editingTexts(3);
    struct Case {
        const char* what;
        QList<StoryOverlay> start;
        // No index means that a text is added; a value names the overlay being edited.
        std::optional<qsizetype> index;
        QString text;
        qsizetype size;
        // Tells the limit apart from input that quietly changes nothing: a blank new text and an
        // index that is gone both keep 3 overlays with refused false, while the twenty-first keeps
        // 20 and sets it.
        bool refused;
    };
    const Case cases[] = {
        {"new text", three, std::nullopt, QStringLiteral("  hi \n"), 4, false},
        {"new blank adds nothing", three, std::nullopt, QStringLiteral(" \n\t"), 3, false},
        {"edit to blank removes", three, 1, QStringLiteral("   "), 2, false},
        {"edit keeps the count", three, 1, QStringLiteral("new"), 3, false},
        {"twentieth is added", editingTexts(19), std::nullopt, QStringLiteral("x"), 20, false},
        {"twenty-first refused", editingTexts(20), std::nullopt, QStringLiteral("x"), 20, true},
        {"editing at twenty is allowed", editingTexts(20), 19, QStringLiteral("x"), 20, false},
        {"index gone", three, 7, QStringLiteral("x"), 3, false},
    };
    for (const Case& c : cases) {
        const TextEdit out = applyStoryText(c.start, c.index, c.text, QStringLiteral("#FF3B30"));
        EXPECT_EQ(out.overlays.size(), c.size) << c.what;
        EXPECT_EQ(out.refused, c.refused) << c.what;
    }
    // The table checks only counts; from here the contents are checked. A new text is trimmed,
    // goes to the end of the list and starts in the middle of the canvas at scale 1.
    const TextEdit added = applyStoryText(three, std::nullopt, QStringLiteral("  hi \n"), QStringLiteral("#FF3B30"));
    const StoryOverlay& last = added.overlays.last();
    EXPECT_EQ(last.text, QStringLiteral("hi"));
    EXPECT_EQ(last.kind, QStringLiteral("text"));
    EXPECT_EQ(last.color, QStringLiteral("#FF3B30"));
    EXPECT_DOUBLE_EQ(last.x, 0.5);
    EXPECT_DOUBLE_EQ(last.y, 0.5);
    EXPECT_DOUBLE_EQ(last.scale, 1);
    const TextEdit edited = applyStoryText(three, 1, QStringLiteral(" new "), QStringLiteral("#000000"));
    EXPECT_EQ(edited.overlays.at(1).text, QStringLiteral("new"));
    EXPECT_EQ(edited.overlays.at(1).color, QStringLiteral("#000000"));
    EXPECT_EQ(edited.overlays.at(0).text, QStringLiteral("0"));
    // After a removal the later overlays move down, so the text "2" goes from index 2 to index 1.
    EXPECT_EQ(applyStoryText(three, 1, QStringLiteral(""), {}).overlays.at(1).text, QStringLiteral("2"));

    StoryOverlay emoji;
    emoji.kind = QStringLiteral("emoji");
    // An emoji obeys the same limit of 20 as a text, but here a full list is reported by an empty
    // optional.
    EXPECT_FALSE(appendOverlay(editingTexts(20), emoji).has_value());
    EXPECT_EQ(appendOverlay(editingTexts(19), emoji)->last().kind, QStringLiteral("emoji"));
}

TEST(StoryEditing, WheelStepsScaleWithinLimitsAndTurnWithShift)
{
    StoryOverlay o;
    // Without shift only the sign of the delta counts: below 0 multiplies the scale by 1.1, while
    // 0 and above divide by it.
    EXPECT_NEAR(wheelOverlay(o, -120, false).scale, 1.1, 1e-12);
    EXPECT_NEAR(wheelOverlay(o, 120, false).scale, 1 / 1.1, 1e-12);
    EXPECT_NEAR(wheelOverlay(o, 0, false).scale, 1 / 1.1, 1e-12);
    // With shift the split is the same: 0 and above add 0.1 to the rotation, below 0 takes 0.1
    // away.
    EXPECT_NEAR(wheelOverlay(o, 0, true).rot, 0.1, 1e-12);
    EXPECT_NEAR(wheelOverlay(o, -1, true).rot, -0.1, 1e-12);
    EXPECT_DOUBLE_EQ(wheelOverlay(o, 1, true).scale, 1); // a turn keeps the scale
    // The fourth argument sets the scale. A step up from 4.9 would give 5.39 and is cut to 5; a
    // step down from 0.21 would give about 0.19 and is raised to 0.2.
    StoryOverlay big = o.copyWith({}, {}, {}, 4.9);
    EXPECT_DOUBLE_EQ(wheelOverlay(big, -1, false).scale, 5);
    StoryOverlay small = o.copyWith({}, {}, {}, 0.21);
    EXPECT_DOUBLE_EQ(wheelOverlay(small, 1, false).scale, 0.2);
    StoryOverlay turned = o;
    for (int i = 0; i < 100; ++i)
        turned = wheelOverlay(turned, 1, true);
    EXPECT_NEAR(turned.rot, 10, 1e-9); // rotation has no bound
}

TEST(StoryEditing, RenderRatio)
{
    // The ratio is the width of the rendered picture divided by box. For 300 it would be 2560 /
    // 300, about 8.53, hence the cap. For 1000x5120 the height is halved to 2560, the width falls
    // to 500, and 500 / 400 is 1.25. A box of 0 gives 1 instead of a division by zero.
    struct Case { double box, w, h, ratio; };
    const Case cases[] = {
        {400, 4000, 3000, 6.4}, // 2560 px wide
        {300, 4000, 3000, 8},   // capped at 8: 2400 px wide
        {400, 300, 200, 1},     // narrower than the canvas: the canvas's width
        {360, 720, 1280, 2},    // within 2560: the media's own width
        {400, 1000, 5120, 1.25}, // a tall picture is cut by its height
        {0, 4000, 3000, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(storyRenderRatio(c.box, c.w, c.h), c.ratio) << c.box << " " << c.w << "x" << c.h;
}

TEST(StoryEditing, VideoTypeAndPublishLimits)
{
    struct TypeCase { const char* path; const char* type; };
    // The suffix is taken from the file name and compared without case. A dot in a directory does
    // not count, so "/a.b/clip" has no suffix and nothing follows the slash in its type.
    const TypeCase types[] = {
        {"/a/b.mov", "video/quicktime"}, {"/a/b.MOV", "video/quicktime"}, {"/a/clip.MP4", "video/mp4"},
        {"/a.b/clip.webm", "video/webm"}, {"/a.b/clip", "video/"},
    };
    for (const TypeCase& c : types)
        EXPECT_EQ(storyVideoType(QString::fromUtf8(c.path)), QString::fromUtf8(c.type)) << c.path;

    // An empty result means that the story may be published. Both limits are inclusive: exactly
    // the maximum size with a duration of 60 passes, one more of either is refused.
    EXPECT_FALSE(storyPublishRefusal(true, kStoryVideoMaxBytes, 60));
    EXPECT_TRUE(storyPublishRefusal(true, kStoryVideoMaxBytes + 1, 10));
    EXPECT_TRUE(storyPublishRefusal(true, 1000, 61));
    EXPECT_NE(*storyPublishRefusal(true, kStoryVideoMaxBytes + 1, 10), *storyPublishRefusal(true, 1000, 61));
    EXPECT_FALSE(storyPublishRefusal(false, 1000, 0));
    // A picture goes through the image limit, whatever the video limits say.
    EXPECT_EQ(storyPublishRefusal(false, qint64(1) << 40, 0), kesh::media::checkSize(QStringLiteral("image"), qint64(1) << 40));
    // The comparison above would also hold if both sides were empty, so the refusal itself is
    // checked too.
    EXPECT_TRUE(storyPublishRefusal(false, qint64(1) << 40, 0));
}

TEST(StoryEditing, AudienceChoices)
{
    // users is the number of picked people that must be kept. Modes that need no list drop it:
    // "square" with one person picked ends with 0.
    struct Case { const char* mode; QStringList picked; const char* wantMode; qsizetype users; };
    const Case cases[] = {
        {"include", {}, "public", 0}, // ticking nobody makes it public
        {"exclude", {}, "public", 0},
        {"include", {"u1", "u2"}, "include", 2},
        {"exclude", {"u1"}, "exclude", 1},
        {"square", {"u1"}, "square", 0},
        {"public", {"u1"}, "public", 0},
    };
    for (const Case& c : cases) {
        const StoryVisibility v = chosenVisibility(QString::fromUtf8(c.mode), c.picked);
        EXPECT_EQ(v.mode, QString::fromUtf8(c.wantMode)) << c.mode;
        EXPECT_EQ(v.users.size(), c.users) << c.mode;
        EXPECT_TRUE(v.complete()) << c.mode;
    }
    const QString pub = storyVisibilityLabel(chosenVisibility(QStringLiteral("public")));
    const QString square = storyVisibilityLabel(chosenVisibility(QStringLiteral("square")));
    const QString two = storyVisibilityLabel(chosenVisibility(QStringLiteral("include"), {QStringLiteral("a"), QStringLiteral("b")}));
    // The labels are compared with each other and searched for parts, so their full wording can
    // change without breaking the test.
    EXPECT_NE(pub, square);
    EXPECT_TRUE(pub.contains(QStringLiteral(" · ")));
    EXPECT_TRUE(two.contains(QLatin1Char('2'))) << two.toStdString();
}
