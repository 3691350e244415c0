/*
 * Gives the rest of the program a typed entry point for channel requests, made through the BizApi
 * the client holds. Apart from channelPath, each call returns a QCoro task, so the result or the
 * error reaches the caller when the task is awaited. Calls with a record type in the task hand
 * back typed records, while those with QJsonValue leave reading the reply to the caller. Posts are
 * addressed by channel id and seq, comments by channel id and comment id.
 */
#pragma once

#include "src/api/biz_api.h"
#include "src/api/channels/channel_records.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::api {

// Channels: information, directory, posts, comments, membership, bots and
// scheduled posts.
class ChannelsClient {
public:
    explicit ChannelsClient(BizApi biz) : biz_(std::move(biz)) {}

    // "/channels/" and the encoded channel id.
    static QString channelPath(const QString& channelID);
    QCoro::Task<ChannelInfo> channelInfo(QString channelID);
    // The optionals keep "not given" apart from false or an empty name. Four adjacent ones are
    // bool, so a lone positional value lands in commentFold: updateChannel(id, true) sets that one
    // and leaves comments, isPublic, sign and username at nullopt.
    QCoro::Task<QJsonValue> updateChannel(QString channelID, std::optional<bool> commentFold = std::nullopt,
                                          std::optional<bool> comments = std::nullopt,
                                          std::optional<bool> isPublic = std::nullopt, std::optional<bool> sign = std::nullopt,
                                          std::optional<QString> username = std::nullopt);
    // faceURL, intro and name are all QString, so swapped arguments still compile; keep this order
    // at call sites.
    QCoro::Task<QString> createChannel(QString faceURL, QString intro, QString name, bool isPublic, QString username);
    QCoro::Task<QJsonValue> dissolveChannel(QString channelID);
    QCoro::Task<QList<ChannelCard>> publicChannels(QString q, qint64 offset);
    // No card is an ordinary result here, so check the optional before use.
    QCoro::Task<std::optional<ChannelCard>> channelByName(QString name);
    QCoro::Task<QList<QJsonObject>> channelPreview(QString name);
    QCoro::Task<QJsonValue> subscribeChannel(QString channelID);
    QCoro::Task<QList<ChannelMember>> channelMembers(QString channelID, qint64 offset, QString q = {});
    QCoro::Task<QMap<qint64, ChannelStat>> channelStats(QString channelID, QList<qint64> seqs);
    QCoro::Task<QJsonValue> reportChannelView(QString channelID, qint64 seq);
    QCoro::Task<Reactions> reactChannelPost(QString channelID, qint64 seq, QString emoji);
    QCoro::Task<CommentPage> channelComments(QString channelID, qint64 seq, qint64 before);
    QCoro::Task<ChannelComment> addChannelComment(QString channelID, qint64 seq, QString text, QString replyTo);
    QCoro::Task<Reactions> reactChannelComment(QString channelID, QString commentID, QString emoji);
    QCoro::Task<QJsonValue> deleteChannelComment(QString channelID, QString commentID);
    QCoro::Task<QJsonValue> setChannelCommentBan(QString channelID, QString userID);
    QCoro::Task<ChannelInviteCounts> channelInvite(QString channelID, QStringList userIDs);
    QCoro::Task<QList<ChannelInviteRequest>> channelInviteRequests(QString channelID);
    QCoro::Task<QJsonValue> resolveChannelInvite(QString requestID, bool approve);
    QCoro::Task<QJsonValue> addChannelBot(QString channelID, QString botUsername);
    QCoro::Task<QList<ScheduledPost>> channelScheduled(QString channelID);
    QCoro::Task<QJsonValue> addChannelScheduled(QString channelID, QDateTime at, QJsonObject content, qint64 contentType,
                                                QString pushText);
    QCoro::Task<QJsonValue> deleteChannelScheduled(QString channelID, QString scheduledID);

private:
    BizApi biz_;
};

} // namespace kesh::api
