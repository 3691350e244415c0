#pragma once

#include "src/ui/map/map_math.h"

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <functional>

class QNetworkReply;

namespace kesh::map {

// Fetches tiles through the shared HTTP client and keeps the decoded ones in a
// bounded memory cache. Requests for tiles no longer wanted are aborted; a
// failed tile is asked again once its retry delay has passed.
class TileLoader : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString urlTemplate;
        QByteArray userAgent;
        int cacheTiles = 384;
        int retryMs = 15000;
        // A token for requests to the default server (see MapSettings).
        std::function<QString()> bearer;
    };

    explicit TileLoader(Options options, QObject* parent = nullptr);
    ~TileLoader() override;

    // The cached tile, or nullptr.
    const QPixmap* tile(const TileKey& key) const { return cache_.object(key); }
    // Requests the wanted tiles that are neither cached, loading nor waiting
    // for their retry, and aborts the requests of every other tile.
    void want(const QList<TileKey>& keys);

    bool loading(const TileKey& key) const { return open_.contains(key); }
    int openRequests() const { return int(open_.size()); }
    // Milliseconds until the earliest failed tile may be asked again; -1 when none waits.
    int nextRetryMs() const;
    const Options& options() const { return options_; }
    // Puts a decoded tile in the cache (and drops a failure mark).
    void insert(const TileKey& key, const QPixmap& tile);

signals:
    void tileReady(kesh::map::TileKey key);
    void tileFailed(kesh::map::TileKey key);

private:
    void request(const TileKey& key);
    void finished(const TileKey& key, QNetworkReply* reply);

    Options options_;
    QCache<TileKey, QPixmap> cache_;
    QHash<TileKey, QPointer<QNetworkReply>> open_;
    QHash<TileKey, qint64> failedAt_;
    QElapsedTimer clock_;
};

} // namespace kesh::map
