#pragma once

#include "src/util/json_strict.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kesh {

// The current user's login identity.
struct MyIdentity {
    QString email;
    QString areaCode;
    QString phoneNumber;
    QString username;

    // Each member text, missing or null; another type throws JsonTypeError.
    static MyIdentity fromJson(const QJsonObject& map);
};

// The phone area codes offered to the user: (code, label in the current language).
QList<std::pair<QString, QString>> areaCodes();

bool isPhone(const QString& text);
QString cleanPhone(const QString& text);
bool validUsername(const QString& text);
// The wait the server imposes, in hours and minutes; empty below one second.
QString waitText(qint64 seconds);

QString identityLabel(const std::optional<MyIdentity>& identity, const QString& fallback);
// The account label to remember: the typed one while it still names the identity.
QString refreshedAccount(const QString& account, const std::optional<MyIdentity>& identity);

} // namespace kesh
