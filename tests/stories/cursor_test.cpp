/*
 * Checks the cursor that walks through groups of stories and the stepper that turns wheel deltas
 * into single steps. Most tests are tables whose rows each build a fresh object, act on it and
 * compare the outcome, with cursor positions written as "group:story id". Copies of a cursor share
 * one group list, so a removal through one shows in the other. The stepper takes its time from a
 * callback, so a test sets the clock before each add().
 */
#include "src/stories/story_cursor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kesh::stories;
using kesh::api::Story;
using kesh::api::StoryGroup;

namespace {

Story story(const QString& id, bool seen = false)
{
    Story s;
    s.id = id;
    s.seen = seen;
    return s;
}

// Groups written as "a1 a2* | b1": a star marks a seen story.
StoryCursor::Groups groups(const QString& written)
{
    auto out = std::make_shared<QList<StoryGroup>>();
    for (const QString& part : written.split(QLatin1Char('|'))) {
        StoryGroup g;
        for (const QString& word : part.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const bool seen = word.endsWith(QLatin1Char('*'));
            g.stories.append(story(seen ? word.chopped(1) : word, seen));
        }
        // The user is the first letter of the first story, so each part between bars needs at
        // least one story; first() on an empty list is not allowed.
        g.user = g.stories.first().id.left(1);
        // copyWith() derives the unseen flag from the stories. Appending g itself would leave the
        // flag at its default.
        out->append(g.copyWith(g.stories));
    }
    return out;
}

QString where(const StoryCursor& c)
{
    return QStringLiteral("%1:%2 %3").arg(c.group()).arg(c.story()).arg(c.current().id);
}

} // namespace

TEST(StoryCursor, Moves)
{
    struct Case {
        const char* name;
        const char* groups;
        qsizetype group;
        // Without a value the cursor starts at the group's first unseen story, or at 0 if all are
        // seen; a value is used as given.
        std::optional<qsizetype> startAt;
        bool forward;
        bool moved;
        const char* after;
    };
    const Case cases[] = {
        {"start at the first unseen", "a1* a2 a3", 0, std::nullopt, true, true, "0:2 a3"},
        {"next crosses to the first unseen", "a1 | b1* b2* b3", 0, std::nullopt, true, true, "1:2 b3"},
        {"next at the very end stays", "a1 | b1", 1, std::nullopt, true, false, "1:0 b1"},
        {"prev crosses to the last story", "a1 a2 | b1", 1, std::nullopt, false, true, "0:1 a2"},
        {"prev at the very start stays", "a1 a2 | b1", 0, 0, false, false, "0:0 a1"},
        {"all seen starts at 0", "a1* a2*", 0, std::nullopt, true, true, "0:1 a2"},
    };
    // Crossing forward into "b1* b2* b3" lands on the unseen b3, index 2, but crossing back lands
    // on the last story. At either end the move returns false and the position stays.
    for (const Case& c : cases) {
        StoryCursor cur(groups(QString::fromLatin1(c.groups)), c.group, c.startAt);
        EXPECT_EQ(c.forward ? cur.next() : cur.prev(), c.moved) << c.name;
        EXPECT_EQ(where(cur), QString::fromLatin1(c.after)) << c.name;
    }
}

TEST(StoryCursor, Removal)
{
    struct Case {
        const char* name;
        const char* groups;
        qsizetype group, story;
        const char* id;
        bool left;
        const char* after; // "" when nothing is left
        int groupsLeft;
    };
    const Case cases[] = {
        {"middle: the next takes its place", "a1 a2 a3", 0, 1, "a2", true, "0:1 a3", 1},
        {"last: the previous takes its place", "a1 a2 a3", 0, 2, "a3", true, "0:1 a2", 1},
        {"only story of the last group", "a1 | b1* b2 | c1", 2, 0, "c1", true, "1:1 b2", 2},
        {"only story of the only group", "a1", 0, 0, "a1", false, "", 0},
        {"unknown id keeps the position", "a1 a2 | b1", 0, 1, "zz", true, "0:1 a2", 2},
    };
    for (const Case& c : cases) {
        StoryCursor cur(groups(QString::fromLatin1(c.groups)), c.group, c.story);
        const StoryCursor lookAhead = cur; // shares the list
        // In the third case c1 takes its whole group with it. The cursor falls back to the group
        // before and, as when entering a group, picks its first unseen story: b2 at 1:1.
        EXPECT_EQ(cur.remove(QString::fromLatin1(c.id)), c.left) << c.name;
        EXPECT_EQ(lookAhead.groups()->size(), c.groupsLeft) << c.name;
        // where() reads the current story, which no longer exists once the last one is removed.
        if (c.left) {
            EXPECT_EQ(where(cur), QString::fromLatin1(c.after)) << c.name;
        }
    }
}

TEST(StoryCursor, RemovalRecomputesTheGroup)
{
    StoryCursor cur(groups(QStringLiteral("a1* a2")), 0, 1);
    // Only a2 is unseen, so removing it must turn the flag off; a value kept from before the
    // removal would still say true.
    ASSERT_TRUE(cur.groups()->at(0).unseen);
    ASSERT_TRUE(cur.remove(QStringLiteral("a2")));
    EXPECT_FALSE(cur.groups()->at(0).unseen);
}

TEST(WheelStepper, OneStepPerGesture)
{
    struct Event { int atMs; double delta; };
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<int> steps;
        std::vector<bool> fired;
    };
    // Deltas add up with their sign until they reach 40 either way: 15 + 15 + 15 = 45 fires on the
    // third, while 30 - 30 + 30 never gets there. After firing, the rest of the gesture is
    // swallowed, even a full 40. A gap of 220 ms begins a new gesture with an empty sum; the gaps
    // of up to 100 ms do not.
    const std::vector<Case> cases = {
        {"three small deltas", {{0, 15}, {50, 15}, {100, 15}, {150, 15}, {200, 40}}, {1}, {false, false, true, false, false}},
        {"back and forth", {{0, 30}, {50, -30}, {100, 30}}, {}, {false, false, false}},
        {"exactly the threshold", {{0, 40}}, {1}, {true}},
        {"backwards", {{0, -40}}, {-1}, {true}},
        {"a pause starts anew", {{0, 30}, {220, 30}}, {}, {false, false}},
        {"after a pause it fires again", {{0, 40}, {100, 40}, {320, -40}}, {1, -1}, {true, false, true}},
    };
    for (const Case& c : cases) {
        std::chrono::milliseconds now{0};
        std::vector<int> steps;
        WheelStepper wheel([&steps](int s) { steps.push_back(s); }, [&now] { return now; });
        std::vector<bool> fired;
        for (const Event& e : c.events) {
            now = std::chrono::milliseconds(e.atMs);
            fired.push_back(wheel.add(e.delta));
        }
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_EQ(fired, c.fired) << c.name;
    }
}

TEST(WheelStepper, ResetRearmsWithinAGesture)
{
    std::chrono::milliseconds now{0};
    int steps = 0;
    WheelStepper wheel([&steps](int) { ++steps; }, [&now] { return now; });
    EXPECT_TRUE(wheel.add(40));
    now = std::chrono::milliseconds(10);
    EXPECT_FALSE(wheel.add(40));
    // Without the reset the delta at 20 ms would be swallowed like the one at 10 ms, since no
    // pause has passed.
    wheel.reset();
    now = std::chrono::milliseconds(20);
    EXPECT_TRUE(wheel.add(40));
    EXPECT_EQ(steps, 2);
}
