#pragma once

#include "src/media/net_policy.h"
#include "src/media/wake.h"
#include "src/util/observable.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh::media {

// One cached video: a head of a longer video or the whole of it.
struct CachedVideo {
    QString file;
    qint64 total = 0;
    qint64 length() const;
    bool whole() const { return length() >= total; }
};

// A size-bounded disk cache of video heads and whole videos, filled one
// fetch at a time from a list of wanted addresses.
class VideoCache : public QObject {
    Q_OBJECT
public:
    // Fetches the first bytes of url into path; gives the full length when
    // the server reports one. Fails (leaving no file) or is cancelled.
    using FetchStep = std::function<QCoro::Task<std::optional<qint64>>(QString url, QString path, qint64 bytes,
                                                                        std::shared_ptr<CancelToken> cancel)>;
    using Clock = std::function<qint64()>; // milliseconds

    static VideoCache& I();
    // folder: the cache folder; the private temporary folder + "/videos" when empty.
    explicit VideoCache(QString folder = {}, QObject* parent = nullptr);

    QCoro::Task<void> ready();
    QString dir();
    std::optional<CachedVideo> entry(const QString& url);
    bool has(const QString& url) { return entry(url).has_value(); }
    std::optional<QString> fileFor(const QString& url);
    void touch(const QString& url);

    int ahead() const;
    qint64 headBytes(bool first = false) const;

    void want(const QStringList& urls, const QList<qint64>& heads = {}, bool startNew = true);
    void stop() { want({}); }

    // Appends the rest of a video streamed by the proxy to its head.
    void completeWith(const QString& url, const QString& rest);

    // The full length after the last "/" of a "content-range" value.
    static std::optional<qint64> totalOf(const QByteArray& value);
    static QString keyOf(const QString& url);

    // Keeps a video's files out of pruning while it is served.
    void retain(const QString& key) { ++inUse_[key]; }
    void release(const QString& key);

    Observable<int> fetched{0};
    qint64 budget = 209715200;

    std::optional<double> throughput() const { return throughput_; }
    std::optional<QString> fetching() const;
    void setFetchStep(FetchStep step) { fetch_ = std::move(step); }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void prune();

private:
    struct Wanted {
        qint64 bytes;
        QString url;
    };
    struct Current {
        QString url;
        std::shared_ptr<CancelToken> cancel;
    };

    void scanOnce();
    QCoro::Task<void> pump();
    void removeEntriesOf(const QString& file);

    QString dir_;
    bool dirReady_ = false;
    bool ready_ = false;
    QHash<QString, CachedVideo> entries_;
    QHash<QString, int> inUse_;
    QList<Wanted> wanted_;
    bool paused_ = false;
    std::optional<Current> current_;
    QHash<QString, qint64> failedAt_;
    int failures_ = 0;
    std::optional<qint64> backoffUntil_;
    std::optional<double> throughput_;
    FetchStep fetch_;
    Clock clock_;
};

// The default fetch step: a range request through the shared HTTP client to
// the address MediaLinks resolves.
QCoro::Task<std::optional<qint64>> fetchVideoHead(QString url, QString path, qint64 bytes,
                                                  std::shared_ptr<CancelToken> cancel, qint64 maxBytes);

} // namespace kesh::media
