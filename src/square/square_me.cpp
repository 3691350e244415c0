/*
 * Keeps one square status for the whole process, refreshes it through the caller's fetch and
 * derives permissions from it; it also builds the payload for reporting a comment.
 */
#include "src/square/square_me.h"

#include "src/util/caught.h"

namespace kesh::square {

SquareMeValue& squareMe()
{
    static auto* me = new SquareMeValue(std::nullopt);
    return *me;
}

// Not the opposite of squareOpenFor(): with no status both give false, and so they do for a user
// who is enabled but banned.
bool squareOff(const std::optional<kesh::api::SquareMe>& me) { return me && !me->enabled; }

bool squareOpenFor(const std::optional<kesh::api::SquareMe>& me) { return me && me->enabled && !me->banned; }

QCoro::Task<std::optional<kesh::api::SquareMe>> refreshSquareMe(SquareMeFetch fetch, SquareMeValue* into)
{
    SquareMeValue* target = into ? into : &squareMe();
    if (!fetch)
        co_return target->value();
    try {
        auto fetching = fetch();
        const kesh::api::SquareMe me = co_await std::move(fetching);
        // A throw from the fetch skips this line, which is how the old value survives a failure.
        target->set(me);
    } catch (...) {
        logCaught(lcImCaught(), "refreshing the square status");
    }
    co_return target->value();
}

std::optional<QJsonObject> commentReportTarget(const QString& storyID, const kesh::api::StoryComment& comment,
                                               const QString& me)
{
    if (comment.user == me)
        return std::nullopt;
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("story_comment")},
                       {QStringLiteral("targetID"), storyID + QLatin1Char('/') + comment.id},
                       {QStringLiteral("senderID"), comment.user},
                       {QStringLiteral("summary"), comment.text}};
}

} // namespace kesh::square
