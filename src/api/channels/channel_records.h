#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kesh::api {

// One emoji per user per item: counts per emoji in insertion order, and the
// signed-in user's own choice (empty for none).
struct Reactions {
    QList<std::pair<QString, qint64>> counts;
    QString mine;

    static Reactions fromJson(const QJsonObject& o);
    // The ten emoji shown, in display order.
    static const QStringList& displaySet();

    qint64 count(const QString& emoji) const;
    // (emoji, count) of the display set with a count above 0, in display order.
    QList<std::pair<QString, qint64>> shown() const;
    // What to send for a tap: "" (take mine back) when it is mine, else the emoji.
    QString requestFor(const QString& emoji) const;
    // The reactions as they are after a tap on the emoji.
    Reactions tapped(const QString& emoji) const;
    bool operator==(const Reactions&) const = default;
};

struct QuotedFloor {
    QString name;
    QString text;
    bool deleted = false;

    static QuotedFloor fromJson(const QJsonObject& o);
};

struct ChannelComment {
    QString id, userID, name, face, text;
    qint64 seq = 0;
    qint64 floor = 0;
    std::optional<QDateTime> at;
    QList<QuotedFloor> chain;
    Reactions reactions;

    static ChannelComment fromJson(const QJsonObject& o);
    ChannelComment withReactions(Reactions r) const;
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

    static ChannelStat fromJson(const QJsonObject& o);
    static QMap<qint64, ChannelStat> mapFrom(const QJsonValue& reply);
    ChannelStat copyWith(std::optional<QList<ChannelComment>> newLatest,
                         std::optional<Reactions> newReactions = std::nullopt) const;
};

struct ChannelInviteRequest {
    QString id, inviterName, inviteeName, invitee;

    static QList<ChannelInviteRequest> listFrom(const QJsonValue& reply);
};

struct ChannelInviteCounts {
    qint64 joined = 0;
    qint64 pending = 0;
    qint64 waiting = 0;
};

struct ScheduledPost {
    QString id, status, err;
    std::optional<QDateTime> at;
    qint64 contentType = 0;
    QJsonObject content;

    static ScheduledPost fromJson(const QJsonObject& o);
    static QList<ScheduledPost> listFrom(const QJsonValue& reply);
    // The file name of a file post, else the text of the content.
    QString text() const;
};

} // namespace kesh::api
