#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace kesh::api {

// The server's switches and limits; read leniently, every field has a default.
struct PublicConfig {
    bool registerEmail = true;
    bool registerPhone = false;
    bool registerUsername = true;
    bool registerOpen = true;
    bool inviteRequired = false;
    bool emailCode = false;
    bool smsCode = false;
    bool passwordReset = false;
    bool editEnabled = true;
    int editMinutes = 5;
    int revokeHours = 24;
    int usernameDays = 1;
    int imageMB = 20;
    int videoMB = 200;
    int fileMB = 200;
    bool nudge = false;
    bool deleteForBoth = true;
    bool clearForBoth = true;
    bool channels = false;
    bool burn = true;
    bool calls = true;
    int callLostSeconds = 30;

    static PublicConfig fromJson(const QJsonObject& o);

    // (label, method) for each sign-up method switched on.
    QList<std::pair<QString, QString>> registerMethods() const;
    QString usernameEvery() const;

    bool operator==(const PublicConfig&) const = default;
};

} // namespace kesh::api
