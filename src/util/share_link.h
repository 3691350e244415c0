#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kesh {

// A parsed link of the application: (kind, identifier), the identifier empty
// for kinds that carry none.
using ParsedLink = std::pair<QString, QString>;

std::optional<ParsedLink> parseScanned(const QString& text);
bool opensInApp(const std::optional<ParsedLink>& parsed);
// The "startgroup" parameter of a user link, or empty.
QString startGroupParam(const QString& text);
QString profileLink(const QString& username, const QString& userID);
QString channelLink(const QString& name);
bool isEmail(const QString& text);
// The device identifiers a business notice asks to sign out.
QStringList logoutTargets(const QJsonValue& notice);

// The two bases of the application's links: the default server ("https" and
// the KESH_SERVER host) and the web address (KESH_WEB, else the build's default).
QString shareServerOrigin();
QString shareWebOrigin();
void setShareOriginsForTesting(std::optional<QString> server, std::optional<QString> web);

} // namespace kesh
