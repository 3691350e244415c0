#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kesh::api {

// One signed-in device of the account.
struct DeviceInfo {
    QString deviceID;
    QString platform;
    std::optional<QDateTime> lastLogin;
    bool online = false;
    bool current = false;

    static DeviceInfo fromJson(const QJsonObject& o);
};

struct QrCreated {
    QString token;
    QString url;

    static QrCreated fromJson(const QJsonObject& o);
};

// A QR sign-in as the waiting device sees it.
struct QrPoll {
    QString status;
    QString userID;
    QString imToken;
    QString chatToken;
    QString nickname;

    bool confirmed() const;
    static QrPoll fromJson(const QJsonObject& o);
};

struct QrScanned {
    QString platform;
    QString ip;

    static QrScanned fromJson(const QJsonObject& o);
};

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

struct UsernameInfo {
    QString username;
    std::optional<QDateTime> nextChange;
};

struct DmRule {
    bool friendsOnly = false;
    bool hidden = false;
};

} // namespace kesh::api
