/*
 * Turns stored story values into what is shown: ages into labels, overlay fractions into positions
 * and font sizes, media sizes into a centred rectangle. Overlays are kept as fractions of the box,
 * so one record fits a box of another size. The functions keep no state beyond constant tables.
 */
#include "src/stories/story_geometry.h"

#include "src/i18n/i18n.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace kesh::stories {

namespace {
constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 3'600'000;
constexpr qint64 kDayMs = 86'400'000;
} // namespace

QString storyAgo(qint64 atMs, qint64 nowMs)
{
    const qint64 elapsed = nowMs - atMs;
    // A negative age lands here too. 59,999 ms is still "now", 60,000 ms is 1 minute, and 90
    // minutes give 1 hour, as the division drops the rest.
    if (elapsed < kMinuteMs)
        return t(QStringLiteral("story.ago.now"));
    if (elapsed >= kHourMs)
        return t(QStringLiteral("story.ago.hours"), {{QStringLiteral("n"), QString::number(elapsed / kHourMs)}});
    return t(QStringLiteral("story.ago.minutes"), {{QStringLiteral("n"), QString::number(elapsed / kMinuteMs)}});
}

QString storyAgo(qint64 atMs)
{
    return storyAgo(atMs, QDateTime::currentMSecsSinceEpoch());
}

QPointF overlayCenter(const api::StoryOverlay& overlay, const QSizeF& box)
{
    return {overlay.x * box.width(), overlay.y * box.height()};
}

std::pair<double, double> overlayFraction(const QPointF& point, const QSizeF& box)
{
    // Inverse of overlayCenter for points inside the box: x = 100 in a width of 400 gives 0.25.
    // The size test avoids a division by zero.
    const double x = box.width() > 0 ? std::clamp(point.x() / box.width(), 0.0, 1.0) : 0.5;
    const double y = box.height() > 0 ? std::clamp(point.y() / box.height(), 0.0, 1.0) : 0.5;
    return {x, y};
}

double overlayFontSize(const api::StoryOverlay& overlay, double boxWidth)
{
    const double share = overlay.kind == QLatin1String("emoji") ? 0.12 : 0.08;
    return boxWidth * share * overlay.scale;
}

QRgb overlayColor(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^#([0-9a-fA-F]{6})$"));
    const QRegularExpressionMatch m = hex.match(text);
    if (!m.hasMatch())
        return qRgba(255, 255, 255, 255);
    // The pattern guarantees six hex digits, so the conversion cannot fail and leaves the top byte
    // free for full alpha.
    return 0xff000000u | m.captured(1).toUInt(nullptr, 16);
}

QRectF mediaBox(const QSizeF& media, const QSizeF& frame)
{
    if (media.width() <= 0 || media.height() <= 0)
        return {QPointF(0, 0), frame};
    // The smaller factor keeps both sides inside the frame: 1000 x 500 in 400 x 600 gives min(0.4,
    // 1.2) = 0.4, so 400 x 200 placed at y = 200. Small media is enlarged the same way.
    const double k = std::min(frame.width() / media.width(), frame.height() / media.height());
    const QSizeF scaled = media * k;
    return {QPointF((frame.width() - scaled.width()) / 2, (frame.height() - scaled.height()) / 2), scaled};
}

bool isVideoPath(const QString& path)
{
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("3gp"),
                                    QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("avi"),
                                    QStringLiteral("m4v")};
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Without a dot the whole path is compared, so a bare "mp4" counts as video.
    return videos.contains((dot < 0 ? path : path.mid(dot + 1)).toLower());
}

bool storyReplyStale(qint64 sentAtMs, qint64 nowMs)
{
    return sentAtMs > 0 && nowMs - sentAtMs > kDayMs;
}

} // namespace kesh::stories
