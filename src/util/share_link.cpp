/*
 * Recognises links that belong to the application, builds profile and channel links, and reads
 * from a notice which devices to sign out. A scanned text must first match the server or web
 * origin; then its path decides the kind, and opensInApp and startGroupParam work from that
 * result. The two origins can be replaced by process-wide overrides, which are consulted on each
 * call, so a change takes effect at once.
 */
#include "src/util/share_link.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "src/api/server_address.h"

#ifndef KESH_WEB_ORIGIN
#define KESH_WEB_ORIGIN "https://kesh.example"
#endif

namespace kesh {

namespace {

// Returns a reference so that the setter can assign through it. An unset optional means no
// override, which an empty string would not.
std::optional<QString>& serverOverride()
{
    static std::optional<QString> v;
    return v;
}

std::optional<QString>& webOverride()
{
    static std::optional<QString> v;
    return v;
}

// The match may lie anywhere in the text, so each pattern has to bring its own ^ and $.
bool whole(const char* pattern, const QString& text)
{
    const QRegularExpression re{QString::fromLatin1(pattern)};
    return re.match(text).hasMatch();
}

bool isRef(const QString& s) { return whole("^[A-Za-z0-9_]{4,32}$", s); }

// Fills in the scheme's default port, so that an address with :443 written out equals the same
// https address without it.
int portOf(const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

bool ours(const QUrl& uri)
{
    const QUrl server(shareServerOrigin());
    if (uri.scheme() == server.scheme() && uri.host() == server.host() && portOf(uri) == portOf(server))
        return true;
    const QString webHost = QUrl(shareWebOrigin()).host();
    // The web address is accepted over https only, with or without www, and with no port written:
    // even :443 is refused here, unlike in the server comparison above.
    return uri.scheme() == QLatin1String("https") &&
           (uri.host() == webHost || uri.host() == QStringLiteral("www.") + webHost) && uri.port() == -1;
}

// Takes an object either directly or as a string holding its JSON text; anything else gives
// nullopt.
std::optional<QJsonObject> objectOf(const QJsonValue& v)
{
    if (v.isObject())
        return v.toObject();
    if (v.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
        if (doc.isObject())
            return doc.object();
    }
    return std::nullopt;
}

} // namespace

QString shareServerOrigin() { return serverOverride().value_or(api::origin()); }

QString shareWebOrigin()
{
    if (webOverride())
        return *webOverride();
    // A variable that is unset or only spaces falls back to the address built in.
    const QString web = qEnvironmentVariable("KESH_WEB").trimmed();
    return web.isEmpty() ? QStringLiteral(KESH_WEB_ORIGIN) : web;
}

void setShareOriginsForTesting(std::optional<QString> server, std::optional<QString> web)
{
    serverOverride() = std::move(server);
    webOverride() = std::move(web);
}

std::optional<ParsedLink> parseScanned(const QString& text)
{
    const QUrl uri(text.trimmed(), QUrl::StrictMode);
    if (!uri.isValid() || !ours(uri))
        return std::nullopt;
    // The path "/u/alice" splits into "", "u" and "alice", and mid(1) drops the empty part before
    // the first slash. raw keeps later empty parts while segments does not, so "/my-bots/" equals
    // "/my-bots", but "/u//alice" has an empty identifier and matches nothing.
    const QStringList raw = uri.path().split(QLatin1Char('/')).mid(1);
    QStringList segments = raw;
    segments.removeAll(QString());

    if (segments == QStringList{QStringLiteral("group-invites")})
        return ParsedLink{QStringLiteral("groupInvites"), QString()};
    if (!segments.isEmpty() && segments.first() == QLatin1String("my-bots")) {
        if (segments.size() == 1)
            return ParsedLink{QStringLiteral("myBots"), QString()};
        if (segments.size() == 2 && segments[1] == QLatin1String("new"))
            return ParsedLink{QStringLiteral("myBotsNew"), QString()};
        if (segments.size() == 2 && isRef(segments[1]))
            return ParsedLink{QStringLiteral("myBot"), segments[1]};
        return std::nullopt;
    }
    if (segments == QStringList{QStringLiteral("bot-square")})
        return ParsedLink{QStringLiteral("botSquare"), QString()};
    // Only the first two parts are looked at, so "/u/alice/more" is still a link to the user
    // alice.
    if (raw.size() >= 2) {
        const QString& f = raw[0];
        const QString& v = raw[1];
        if (f == QLatin1String("u") && isRef(v))
            return ParsedLink{QStringLiteral("user"), v};
        if (f == QLatin1String("join") && whole("^[A-Za-z0-9_-]{8,}$", v))
            return ParsedLink{QStringLiteral("group"), v};
        if (f == QLatin1String("c") && isRef(v))
            return ParsedLink{QStringLiteral("channel"), v};
        if (f == QLatin1String("ql") && whole("^[a-f0-9]{48}$", v))
            return ParsedLink{QStringLiteral("login"), v};
        if (f == QLatin1String("note") && whole("^[a-f0-9]{24}$", v))
            return ParsedLink{QStringLiteral("note"), v};
    }
    return std::nullopt;
}

bool opensInApp(const std::optional<ParsedLink>& parsed)
{
    // The kinds user, group and login are absent, so they give false, as does a text that was not
    // recognised.
    static const QStringList kinds{QStringLiteral("groupInvites"), QStringLiteral("channel"),
                                   QStringLiteral("myBots"),       QStringLiteral("myBotsNew"),
                                   QStringLiteral("myBot"),        QStringLiteral("botSquare"),
                                   QStringLiteral("note")};
    return parsed && kinds.contains(parsed->first);
}

QString startGroupParam(const QString& text)
{
    const std::optional<ParsedLink> parsed = parseScanned(text);
    if (!parsed || parsed->first != QLatin1String("user"))
        return {};
    const QUrlQuery query(QUrl(text.trimmed()));
    if (!query.hasQueryItem(QStringLiteral("startgroup")))
        return {};
    // The value is decoded before it is checked, so the pattern sees the real characters and not
    // their percent escapes. A value that does not fit gives the same empty result as a missing
    // one.
    const QString value = query.queryItemValue(QStringLiteral("startgroup"), QUrl::FullyDecoded);
    return whole("^[A-Za-z0-9_-]{1,64}$", value) ? value : QString();
}

QString profileLink(const QString& username, const QString& userID)
{
    // The username is preferred and the identifier is the fallback. Encoding keeps a "/" or "?" in
    // it from changing the shape of the link.
    const QString ref = username.isEmpty() ? userID : username;
    return shareWebOrigin() + QStringLiteral("/u/") + QString::fromUtf8(QUrl::toPercentEncoding(ref));
}

QString channelLink(const QString& name)
{
    return shareWebOrigin() + QStringLiteral("/c/") + QString::fromUtf8(QUrl::toPercentEncoding(name));
}

bool isEmail(const QString& text)
{
    return QRegularExpression(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$")).match(text.trimmed()).hasMatch();
}

QStringList logoutTargets(const QJsonValue& notice)
{
    std::optional<QJsonObject> object = objectOf(notice);
    if (object) {
        // A notice may carry its content as JSON text in "detail". That text then replaces the
        // outer object, so the key and data are read from inside it, and text that does not parse
        // ends in an empty list.
        const QJsonValue detail = object->value(QStringLiteral("detail"));
        if (detail.isString())
            object = objectOf(detail);
    }
    if (!object || object->value(QStringLiteral("key")) != QJsonValue(QStringLiteral("renka.session")))
        return {};
    const std::optional<QJsonObject> data = objectOf(object->value(QStringLiteral("data")));
    QStringList result;
    if (!data)
        return result;
    for (const QJsonValue& v : data->value(QStringLiteral("deviceIDs")).toArray()) {
        if (v.isString())
            result.append(v.toString());
    }
    return result;
}

} // namespace kesh
