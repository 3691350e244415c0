#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace kesh::api {

struct ReadCounts {
    qint64 total = 0;
    QHash<QString, qint64> counts;

    static ReadCounts fromJson(const QJsonObject& o);
};

struct Reader {
    QString userID;
    QString nickname;
    QString faceURL;

    // Texts are bare user ids; objects need a "userID"; anything else is skipped.
    static QList<Reader> listFrom(const QJsonValue& v);
};

struct Readers {
    QList<Reader> read;
    QList<Reader> unread;
    QHash<QString, qint64> readAt;

    static Readers fromJson(const QJsonObject& o);
};

struct GroupRead {
    qint64 seq = 0;
    qint64 read = 0;
    qint64 total = 0;

    static GroupRead fromJson(const QJsonObject& o);
};

struct LinkPreview {
    QString title;
    QString description;
    QString image; // only images of the default server
    QString site;

    static LinkPreview fromJson(const QJsonObject& o);
};

// A message the server sends later.
struct ScheduledMsg {
    QString id;
    std::optional<QDateTime> at;
    qint64 contentType = 0;
    QJsonObject content;
    QString ex;
    QString status = QStringLiteral("pending");
    QString err;

    static ScheduledMsg fromJson(const QJsonObject& o);
    // The "scheduled" list of a reply, earliest first, entries without a time last.
    static QList<ScheduledMsg> listFrom(const QJsonValue& reply);
};

// The content of a message to send later.
struct ScheduledContent {
    qint64 contentType = 0;
    QJsonObject content;
    QString ex;
};

QJsonObject scheduleBody(const QString& conversationID, const QDateTime& at, const ScheduledContent& message);
// UTC, ISO-8601 with milliseconds and a trailing "Z".
QString utcIso(const QDateTime& at);

// One page of message rows; the IM layer turns the rows into messages.
struct MsgPage {
    QList<QJsonObject> messages;
    qint64 next = 0;

    static MsgPage fromJson(const QJsonValue& reply);
};

} // namespace kesh::api
