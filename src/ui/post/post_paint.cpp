/*
 * Keeps drawn pictures in QPixmapCache and runs draw only on a miss, so the caller's key must
 * change whenever the look does.
 */
#include "src/ui/post/post_paint.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

namespace kesh::ui::post {

void paintCached(QPainter& p, const QString& key, const QRectF& rect, const std::function<void(QPainter&)>& draw)
{
    if (rect.isEmpty())
        return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QString fullKey = key + QStringLiteral("@%1").arg(dpr);
    QPixmap px;
    if (!QPixmapCache::find(fullKey, &px)) {
        // The 2 extra pixels take up rounding: 100.3 wide at ratio 1.5 is 150.45, which gives 150
        // + 2 = 152.
        px = QPixmap((rect.size() * dpr).toSize() + QSize(2, 2));
        px.setDevicePixelRatio(dpr);
        px.fill(Qt::transparent);
        QPainter q(&px);
        q.setRenderHint(QPainter::Antialiasing);
        q.setRenderHint(QPainter::TextAntialiasing);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        q.translate(-rect.topLeft());
        draw(q);
        q.end();
        QPixmapCache::insert(fullKey, px);
    }
    p.drawPixmap(rect.topLeft(), px);
}

} // namespace kesh::ui::post
