#pragma once

#include "src/api/biz_api.h"
#include "src/api/moments/moment_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Moments: feeds, posts, likes and comments, the inbox and badge, tags and
// settings.
class MomentsClient {
public:
    explicit MomentsClient(BizApi biz) : biz_(std::move(biz)) {}

    // Moment pages and posts come back as objects; their readers are the callers'.
    // before: the "next" cursor of the previous page; empty for the first page.
    QCoro::Task<QJsonObject> momentsFeed(QString before = {});
    QCoro::Task<QJsonObject> momentsOf(QString userID, QString before = {}, int limit = 20);
    QCoro::Task<QJsonObject> moment(QString momentID);
    QCoro::Task<QJsonObject> postMoment(QJsonObject post);
    // The same with the body's members in the order written.
    QCoro::Task<QJsonObject> postMomentOrdered(QByteArray encodedBody);
    QCoro::Task<QJsonValue> deleteMoment(QString momentID);
    QCoro::Task<QJsonObject> likeMoment(QString momentID, bool on);
    QCoro::Task<QJsonObject> commentMoment(QString momentID, QString text, QString replyTo = {});
    QCoro::Task<QJsonValue> deleteMomentComment(QString momentID, QString commentID);
    // The reply's "notes"; empty for an empty reply or a missing key.
    QCoro::Task<QList<MomentNote>> momentsInbox(QString before = {}, int limit = 20);
    QCoro::Task<QJsonValue> readMomentsInbox();
    QCoro::Task<MomentBadge> momentsBadge();
    // The reply's "tags"; empty for an empty reply or a missing key.
    QCoro::Task<QList<MomentTag>> momentTags();
    QCoro::Task<QList<MomentTag>> saveMomentTags(QList<MomentTag> tags);
    QCoro::Task<MomentSettings> momentSettings();
    QCoro::Task<MomentSettings> saveMomentSettings(MomentSettings settings);

private:
    BizApi biz_;
};

} // namespace kesh::api
