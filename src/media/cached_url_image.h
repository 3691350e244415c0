#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

namespace kesh::media {

// A decoded picture; animated pictures keep every frame with its delay.
struct CachedImage {
    QList<QImage> frames;
    QList<int> delaysMs;
    const QImage& first() const { return frames.first(); }
};

class ImageLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The image source of every remote picture: bytes from the download cache
// under the name "image", decoded once per address and shared from memory.
// It is its own cache key: equal addresses are equal sources.
class CachedUrlImage {
public:
    explicit CachedUrlImage(QString url) : url_(std::move(url)) {}

    const QString& url() const { return url_; }
    bool operator==(const CachedUrlImage& other) const { return url_ == other.url_; }

    // The cached file's bytes; an empty file is deleted and fails with "empty image".
    QCoro::Task<QByteArray> loadBytes() const;
    // The decoded picture, shared with every other source of the same address.
    QCoro::Task<CachedImage> load() const;

    // Drops the decoded pictures held in memory.
    static void clearMemoryCache();
    // Replaces where the file comes from (address -> local file); tests use it.
    using FileSource = std::function<QCoro::Task<QString>(QString url)>;
    static void setFileSource(FileSource source);

private:
    QString url_;
};

size_t qHash(const CachedUrlImage& image, size_t seed = 0);

} // namespace kesh::media
