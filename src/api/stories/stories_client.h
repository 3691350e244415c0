#pragma once

#include "src/api/biz_api.h"
#include "src/stories/story_records.h"
#include "src/square/square_records.h"
#include "src/api/square_replies.h"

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

    QCoro::Task<kesh::stories::StoryFeed> stories();
    QCoro::Task<kesh::stories::Story> story(QString storyID);
    // story: as built by kesh::stories::storyBody.
    QCoro::Task<kesh::stories::Story> postStory(QJsonObject story);
    QCoro::Task<QJsonValue> deleteStory(QString storyID);
    // Marks the story seen; a reaction (an emoji) also reacts to it.
    QCoro::Task<QJsonValue> viewStory(QString storyID, QString reaction = {});
    QCoro::Task<QList<StoryViewer>> storyViewers(QString storyID);
    // Each comment's author is learnt as a square profile.
    QCoro::Task<QList<kesh::square::StoryComment>> storyComments(QString storyID);
    QCoro::Task<kesh::square::StoryComment> addStoryComment(QString storyID, QString text);
    QCoro::Task<QJsonValue> deleteStoryComment(QString storyID, QString commentID);
    // The freshest stories of up to limit people, only followed ones with following.
    QCoro::Task<kesh::square::SquarePage> squareStoriesBy(int limit, bool following = false);
    // The reply itself is learnt as a square profile.
    QCoro::Task<QList<kesh::stories::Story>> squareUser(QString userID);

private:
    BizApi biz_;
};

} // namespace kesh::api
