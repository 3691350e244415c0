#pragma once

#include "src/api/biz_api.h"
#include "src/api/stories/story_records.h"
#include "src/api/square/square_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Stories: the feed, posting and viewing, viewers, comments, and the
// stories of the square.
class StoriesClient {
public:
    explicit StoriesClient(BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<StoryFeed> stories();
    QCoro::Task<Story> story(QString storyID);
    // story: as built by storyBody, sent with its keys in order.
    QCoro::Task<Story> postStory(OrderedJsonObject story);
    QCoro::Task<QJsonValue> deleteStory(QString storyID);
    // Marks the story seen; a reaction (an emoji) also reacts to it.
    QCoro::Task<QJsonValue> viewStory(QString storyID, QString reaction = {});
    QCoro::Task<QList<StoryViewer>> storyViewers(QString storyID);
    // Each comment's author is learnt as a square profile.
    QCoro::Task<QList<StoryComment>> storyComments(QString storyID);
    QCoro::Task<StoryComment> addStoryComment(QString storyID, QString text);
    QCoro::Task<QJsonValue> deleteStoryComment(QString storyID, QString commentID);
    // The freshest stories of up to limit people, only followed ones with following.
    QCoro::Task<SquarePage> squareStoriesBy(int limit, bool following = false);
    // The reply itself is learnt as a square profile.
    QCoro::Task<QList<Story>> squareUser(QString userID);

private:
    BizApi biz_;
};

} // namespace kesh::api
