#pragma once

#include "src/api/http_client.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace kesh::api {

// Labels business requests with the client's version, platform and languages.
class ClientHeaders {
public:
    static constexpr const char* kPlatform = "macos";

    // True for the default server's host with the path "/biz" or "/biz/...".
    static bool isBiz(const QUrl& uri);

    // Sets the client headers on a business request (replacing same-named ones).
    static void onRequest(QNetworkRequest& request);

    // The header map for one request, in order, without empty values.
    static HeaderList clientHeaders(const QString& lang, const QString& sysLang, const QString& version);

    static QString appLangHeader();
    static QString sysLangHeader();
    // Looked up once per process; empty when the lookup fails.
    static QString appVersion();

    // Sources wired at start-up; the application language falls back to the
    // system language when it is empty.
    static void setLanguageSources(std::function<QString()> appLang, std::function<QString()> sysLang);
    // Replaces the version source and forgets a looked-up version.
    static void setVersionSource(std::function<QString()> version);
};

} // namespace kesh::api
