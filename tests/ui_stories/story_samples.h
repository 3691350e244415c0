/*
 * Builds stories, groups and a feed for screens under test and puts them into the shared story
 * store. An address from samplePictureUrl() goes into sampleStory(), the stories into a group, and
 * the feed of groups to showFeed(). KESH_SERVER must be set beforehand, as it is part of the
 * address.
 */
#pragma once

#include "src/api/stories/story_records.h"
#include "src/media/download_cache.h"
#include "src/stories/story_store.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <qcoro/qcorotask.h>

// Stories with pictures already in the download cache, on a server address
// that no request ever reaches: screens show them without a network.
namespace kesh::test {

// The cache path follows from the address, and an existing file is kept. The same name with other
// colours therefore still shows the first picture.
inline QString samplePictureUrl(const QString& name, const QColor& from, const QColor& to)
{
    const QString url = QStringLiteral("https://%1/im-api/object/%2.jpg").arg(QString::fromUtf8(qgetenv("KESH_SERVER")), name);
    const QString path = media::cachedPathIn(media::downloadCacheDir(), url, QStringLiteral("image"));
    if (!QFile::exists(path)) {
        QImage image(360, 640, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 360, 640);
        g.setColorAt(0, from);
        g.setColorAt(1, to);
        p.fillRect(image.rect(), g);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 70));
        p.drawEllipse(QPoint(250, 180), 90, 90);
        p.end();
        QDir().mkpath(QFileInfo(path).path());
        image.save(path, "JPG");
    }
    return url;
}

inline api::Story sampleStory(const QString& id, const QString& owner, const QString& url, qint64 agoMs, bool seen = false)
{
    api::Story s;
    s.id = id;
    s.owner = owner;
    s.media.url = url;
    s.media.w = 360;
    s.media.h = 640;
    s.at = QDateTime::currentMSecsSinceEpoch() - agoMs;
    // 86,400,000 ms are 24 hours, so an agoMs above that gives a story that has already expired.
    s.expires = s.at + 86'400'000;
    s.seen = seen;
    return s;
}

inline api::StoryGroup sampleGroup(const QString& user, QList<api::Story> stories)
{
    api::StoryGroup g;
    g.user = user;
    return g.copyWith(std::move(stories));
}

// The feed is taken by value, so the coroutine holds its own copy.
inline QCoro::Task<api::StoryFeed> fixedFeed(api::StoryFeed feed)
{
    co_return feed;
}

// Makes the shared store answer with the feed and loads it.
inline void showFeed(const api::StoryFeed& feed)
{
    kesh::stories::storyStore().setLoaderForTesting([feed] { return fixedFeed(feed); });
    kesh::stories::storyStore().load();
}

} // namespace kesh::test
