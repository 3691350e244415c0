/*
 * Builds the client headers and puts them on business requests. onRequest filters by address with
 * isBiz, collects the language, system language and version, and sets the headers that
 * clientHeaders returns. The two setters fill one shared Sources object, which appLangHeader and
 * appVersion read; the language is asked for again on each request, while the version is kept
 * after its first lookup.
 */
#include "src/api/client_headers.h"

#include "src/api/server_address.h"

#include <QCoreApplication>
#include <QLocale>

#include <optional>

namespace kesh::api {

namespace {

struct Sources {
    std::function<QString()> appLang;
    std::function<QString()> sysLang;
    std::function<QString()> version = [] { return QCoreApplication::applicationVersion(); };
    // Unset means not looked up yet; an empty string is a finished lookup that found nothing.
    std::optional<QString> cachedVersion;
};

Sources& sources()
{
    static Sources s;
    return s;
}

QString call(const std::function<QString()>& fn)
{
    return fn ? fn() : QString();
}

} // namespace

bool ClientHeaders::isBiz(const QUrl& uri)
{
    const QUrl server = QUrl(origin());
    if (!server.isValid() || server.host().isEmpty())
        return false;
    if (uri.host().compare(server.host(), Qt::CaseInsensitive) != 0)
        return false;
    // A URL without a port counts as 443 here. With the server on port 8443, such a URL is
    // refused.
    if (server.port() != -1 && uri.port(443) != server.port())
        return false;
    const QString path = uri.path();
    // The slash in the prefix keeps a path such as "/bizarre" from matching.
    return path == QLatin1String("/biz") || path.startsWith(QLatin1String("/biz/"));
}

HeaderList ClientHeaders::clientHeaders(const QString& lang, const QString& sysLang, const QString& version)
{
    HeaderList h;
    if (!version.isEmpty())
        h.emplaceBack("X-Kesh-Version", version.toUtf8());
    static const QStringList known{"android", "ios", "macos", "windows"};
    if (known.contains(QLatin1String(kPlatform)))
        h.emplaceBack("X-Kesh-Platform", kPlatform);
    if (!lang.isEmpty())
        h.emplaceBack("X-Kesh-Lang", lang.toUtf8());
    if (!sysLang.isEmpty())
        h.emplaceBack("X-Kesh-Sys-Lang", sysLang.toUtf8());
    return h;
}

QString ClientHeaders::appLangHeader()
{
    const QString lang = call(sources().appLang);
    return lang.isEmpty() ? call(sources().sysLang) : lang;
}

QString ClientHeaders::sysLangHeader()
{
    const QStringList tags = QLocale::system().uiLanguages();
    // uiLanguages gives tags such as "en-US" and name() gives "en_US"; the replacement brings both
    // to hyphens.
    QString tag = tags.isEmpty() ? QLocale::system().name() : tags.first();
    return tag.replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString ClientHeaders::appVersion()
{
    auto& s = sources();
    if (!s.cachedVersion) {
        try {
            s.cachedVersion = call(s.version);
        } catch (...) {
            // A failed lookup is stored too, so a throwing source is not asked again until
            // setVersionSource resets it.
            s.cachedVersion = QString();
        }
    }
    return *s.cachedVersion;
}

void ClientHeaders::onRequest(QNetworkRequest& request)
{
    if (!isBiz(request.url()))
        return;
    try {
        // The list is complete before the first header is set, so a throwing language source
        // leaves the request unchanged.
        const auto headers = clientHeaders(appLangHeader(), sysLangHeader(), appVersion());
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
    } catch (...) {
        // The request goes on without the client headers.
    }
}

void ClientHeaders::setLanguageSources(std::function<QString()> appLang, std::function<QString()> sysLang)
{
    sources().appLang = std::move(appLang);
    sources().sysLang = std::move(sysLang);
}

void ClientHeaders::setVersionSource(std::function<QString()> version)
{
    sources().version = std::move(version);
    sources().cachedVersion.reset();
}

} // namespace kesh::api
