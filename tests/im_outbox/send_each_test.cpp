// A batch of media with one caption: the caption goes with the first item
// that is sent, and a failing send stops the batch.
#include <gtest/gtest.h>

#include <stdexcept>

#include "src/im/outbox/send_each.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

// notSent is a normal answer of false that lets the batch go on; throws ends it.
enum class Result { sent, notSent, throws };

struct Step {
    QString item;
    QString caption;
};

// Notes the attempt before deciding its outcome, so items that fail are recorded too. Arguments
// come by value because the coroutine keeps its own copies; the list is passed by pointer and has
// to outlive the task.
QCoro::Task<bool> step(QList<Step>* steps, QHash<QString, Result> results, QString item, QString caption)
{
    steps->append({item, caption});
    // Items without an entry are sent, so a case names only those that go wrong.
    const Result r = results.value(item, Result::sent);
    if (r == Result::throws)
        throw std::runtime_error("cannot send");
    co_return r == Result::sent;
}

TEST(SendEach, TheCaptionGoesWithEachItemUntilOneIsSent)
{
    // In the second case a is not sent, so b gets "look" again; b is sent, so c gets an empty
    // caption. If none is sent, all three are offered it. The caption is trimmed first, and one
    // made of blanks is the same as none.
    const struct {
        QString caption;
        QHash<QString, Result> results;
        QList<std::pair<QString, QString>> expected;
    } cases[] = {
        {"  look  ", {}, {{"a", "look"}, {"b", ""}, {"c", ""}}},
        {"look", {{"a", Result::notSent}}, {{"a", "look"}, {"b", "look"}, {"c", ""}}},
        {"look", {{"a", Result::notSent}, {"b", Result::notSent}, {"c", Result::notSent}},
         {{"a", "look"}, {"b", "look"}, {"c", "look"}}},
        {"   ", {}, {{"a", ""}, {"b", ""}, {"c", ""}}},
    };
    for (const auto& c : cases) {
        QList<Step> steps;
        await(im::sendEach<QString>({"a", "b", "c"}, c.caption,
                                    [&steps, results = c.results](QString item, QString caption) {
                                        return step(&steps, results, std::move(item), std::move(caption));
                                    }));
        // Step has no comparison of its own, so the steps become pairs that can be compared in one
        // go.
        QList<std::pair<QString, QString>> seen;
        for (const Step& s : steps)
            seen.append({s.item, s.caption});
        EXPECT_EQ(seen, c.expected) << c.caption.toStdString();
    }
}

TEST(SendEach, AFailingSendStopsTheBatchWithItsError)
{
    QList<Step> steps;
    const QHash<QString, Result> results{{"b", Result::throws}};
    EXPECT_THROW(await(im::sendEach<QString>({"a", "b", "c"}, "look",
                                             [&steps, results](QString item, QString caption) {
                                                 return step(&steps, results, std::move(item), std::move(caption));
                                             })),
                 std::runtime_error);
    // a and b were tried and c was not: the error leaves the loop and is not taken for a plain
    // "not sent".
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[1].item, "b");
    // a had already taken the caption.
    EXPECT_EQ(steps[1].caption, "");
}

} // namespace
} // namespace kesh::test
