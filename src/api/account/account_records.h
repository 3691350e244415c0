/*
 * Plain records for the account's devices, QR sign-in and username, filled from JSON by their
 * static fromJson where they have one.
 */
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
    // Empty when no time could be read, so test it before use.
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

    // True when the status is "confirmed" and both userID and imToken are present.
    bool confirmed() const;
    static QrPoll fromJson(const QJsonObject& o);
};

struct QrScanned {
    QString platform;
    QString ip;

    static QrScanned fromJson(const QJsonObject& o);
};

struct UsernameInfo {
    QString username;
    std::optional<QDateTime> nextChange;
};

} // namespace kesh::api
