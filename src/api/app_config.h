#pragma once

#include "src/api/public_config.h"
#include "src/util/observable.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::api {

// The server's public configuration, refreshed from "/biz/config" at most
// once every five minutes; starts from the defaults each run.
class AppConfig {
public:
    static constexpr qint64 kThrottleMs = 300000;
    using Clock = std::function<qint64()>;
    // Receives (fileMB, imageMB, videoMB) after each successful load.
    using UploadLimitsSink = std::function<void(int fileMB, int imageMB, int videoMB)>;

    static AppConfig& I();

    const PublicConfig& c() const { return config_.value(); }
    kesh::Observable<PublicConfig>& notifier() { return config_; }

    // Never fails: a failed load changes nothing and may be retried at once.
    QCoro::Task<> load(bool force = false);

    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setUploadLimitsSink(UploadLimitsSink sink) { uploadLimits_ = std::move(sink); }
    qint64 lastLoadMs() const { return lastLoadMs_; }
    // Back to the defaults and no last load (tests).
    void reset();

private:
    AppConfig();
    static QCoro::Task<> loadInto(AppConfig* config, qint64 now);

    kesh::Observable<PublicConfig> config_;
    qint64 lastLoadMs_ = 0;
    Clock clock_;
    UploadLimitsSink uploadLimits_;
};

} // namespace kesh::api
