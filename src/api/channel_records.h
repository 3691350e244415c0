/*
 * Value types for channel data, each a plain aggregate that owns its strings and lists and can be
 * copied freely. Most have a static reader that builds them from JSON; those readers fill fields
 * by position, so a new or moved field needs the same change in the reader. Comments and stats
 * both embed Reactions, and a stat also carries a list of comments.
 */
#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace kesh::api {

struct Reactions {
    // A hash has no fixed order, so code that shows the counts has to choose one.
    QHash<QString, qint64> counts; // emoji -> count
    QString mine;

    static Reactions fromJson(const QJsonObject& o);
};

struct QuotedFloor {
    QString name;
    QString text;
    bool deleted = false;
};

struct ChannelComment {
    QString id, userID, name, face, text;
    qint64 seq = 0;
    qint64 floor = 0;
    // Optional, so that a comment without a time differs from one with any real time.
    std::optional<QDateTime> at;
    QList<QuotedFloor> chain;
    Reactions reactions;

    static ChannelComment fromJson(const QJsonObject& o);
};

struct CommentPage {
    QList<ChannelComment> comments;
    bool open = false;
    qint64 role = 0;

    static CommentPage fromJson(const QJsonObject& o);
};

struct ChannelInfo {
    QString username;
    bool isPublic = false;
    bool sign = false;
    // An on/off setting here, while the field of the same name in ChannelStat is a number.
    bool comments = false;
    bool commentFold = false;
    qint64 convertedSeq = 0;
    qint64 role = 0;

    static ChannelInfo fromJson(const QJsonObject& o);
};

struct ChannelCard {
    QString id, name, faceURL, intro, username;
    qint64 members = 0;
    bool subscribed = false;

    static ChannelCard fromJson(const QJsonObject& o);
    static QList<ChannelCard> listFrom(const QJsonValue& reply);
};

// A channel member as a group-member record of the IM layer.
struct ChannelMember {
    // groupID holds the channel ID given to listFrom.
    QString groupID, userID, nickname, faceURL;
    qint64 roleLevel = 0;
    qint64 joinTime = 0;

    static QList<ChannelMember> listFrom(const QJsonValue& reply, const QString& channelID);
};

struct ChannelStat {
    qint64 views = 0;
    qint64 comments = 0;
    Reactions reactions;
    QList<ChannelComment> latest;

    static QMap<qint64, ChannelStat> mapFrom(const QJsonValue& reply);
};

struct ChannelInviteRequest {
    QString id, inviterName, inviteeName, invitee;

    static QList<ChannelInviteRequest> listFrom(const QJsonValue& reply);
};

// Has no reader of its own; whoever handles the invite reply fills in the three numbers.
struct ChannelInviteCounts {
    qint64 joined = 0;
    qint64 pending = 0;
    qint64 waiting = 0;
};

struct ScheduledPost {
    QString id, status, err;
    std::optional<QDateTime> at;
    qint64 contentType = 0;
    // Unparsed body, to be read according to contentType.
    QJsonObject content;

    static QList<ScheduledPost> listFrom(const QJsonValue& reply);
};

} // namespace kesh::api
