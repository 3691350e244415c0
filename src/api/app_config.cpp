/*
 * Loads the server's public configuration into one process-wide object and tells the upload-limit
 * sink about it. A load passes the throttle, fetches, parses, and only then changes the stored
 * state, so a failure at an earlier step leaves the old values standing.
 */
#include "src/api/app_config.h"

#include "src/api/http_client.h"
#include "src/api/server_address.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>

namespace kesh::api {

AppConfig::AppConfig() : clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

AppConfig& AppConfig::I()
{
    // Created on first use and not destroyed, so a load still suspended at exit does not hold a
    // dangling pointer.
    static AppConfig* instance = new AppConfig();
    return *instance;
}

void AppConfig::reset()
{
    config_.set(PublicConfig{});
    lastLoadMs_ = 0;
}

QCoro::Task<> AppConfig::load(bool force)
{
    const qint64 now = clock_();
    // With a last load at 1000000, a call at 1299999 is skipped (299999 < 300000) and one at
    // 1300000 goes out.
    if (!force && now - lastLoadMs_ < kThrottleMs)
        return []() -> QCoro::Task<> { co_return; }();
    return loadInto(this, now);
}

QCoro::Task<> AppConfig::loadInto(AppConfig* config, qint64 now)
{
    HttpRequest request;
    request.url = QUrl(bizBase() + QStringLiteral("/config"));
    try {
        const HttpResponse response = co_await sharedHttpClient().send(std::move(request));
        if (response.status != 200)
            co_return;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            co_return;
        // The instance lives for the whole process.
        config->config_.set(PublicConfig::fromJson(doc.object()));
        // Stamped with the time the load began, and only after a good reply, so a failed load does
        // not start the throttle.
        config->lastLoadMs_ = now;
        const PublicConfig& c = config->c();
        if (config->uploadLimits_)
            config->uploadLimits_(c.fileMB, c.imageMB, c.videoMB);
    } catch (...) {
        // Nothing changes; the next load tries again.
    }
}

} // namespace kesh::api
