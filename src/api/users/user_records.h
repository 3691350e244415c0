#pragma once

#include <QJsonObject>
#include <QString>

namespace kesh::api {

struct PublicUser {
    QString userID;
    QString nickname;
    QString faceURL;
    QString username;

    // "userID" must be a text; the others are texts or none.
    static PublicUser fromJson(const QJsonObject& o);
};

struct NudgeStatus {
    bool ok = false;
    QString reason;
    qint64 wait = 0;

    // Why nudging is refused, with the remaining wait when there is one.
    QString refusal() const;
    static NudgeStatus fromJson(const QJsonObject& o);
};

struct NudgePrefs {
    QString mode = QStringLiteral("friends");
    QString text;
    QString defaultText;

    static NudgePrefs fromJson(const QJsonObject& o);
};

struct DmRule {
    bool friendsOnly = false;
    bool hidden = false;
};

} // namespace kesh::api
