/*
 * Prepares values for channel requests: the post numbers to ask statistics for, cleaned public
 * names, and the content objects of file, video and picture posts. The functions keep no state,
 * and the content builders only arrange values of finished uploads, leaving the local path members
 * empty.
 */
#include "src/im/channels/channel_rules.h"

#include <QUuid>

#include <algorithm>

namespace kesh::channels {

QList<qint64> statSeqs(const QList<std::optional<qint64>>& seqs, qint64 floor)
{
    QList<qint64> out;
    for (const std::optional<qint64>& s : seqs) {
        // The test against 0 matters when the floor is negative, which would otherwise let 0 and
        // negative numbers in.
        if (s && *s > 0 && *s > floor)
            out.append(*s);
    }
    // Sorting has to come first, because std::unique removes only neighbouring repeats and the cut
    // below relies on the highest numbers being last.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.size() > 100)
        out = out.mid(out.size() - 100);
    return out;
}

const QRegularExpression& channelUsernameRe()
{
    // Compiled once on first use and shared, so the returned reference stays valid for later
    // callers.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{5,32}$"));
    return re;
}

QString cleanUsername(const QString& text)
{
    QString name = text.trimmed();
    // Runs after trimming, so " @news " gives "news"; a second "@" stays and then fails
    // channelUsernameRe.
    if (name.startsWith(QLatin1Char('@')))
        name.remove(0, 1);
    return name;
}

OrderedJsonObject fileContent(const QString& fileName, qint64 size, const QString& url, const QString& uuid)
{
    // The uuid is used as given; unlike the video and picture builders, this one makes none for an
    // empty text.
    return {{QStringLiteral("filePath"), QString()},
            {QStringLiteral("uuid"), uuid},
            {QStringLiteral("sourceUrl"), url},
            {QStringLiteral("fileName"), fileName},
            {QStringLiteral("fileSize"), size}};
}

namespace {
QString uploadId(const QString& given)
{
    return given.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : given;
}
} // namespace

OrderedJsonObject videoContent(const VideoUpload& v)
{
    // Taken once, so the video and its snapshot share one id even when it is newly made: "abc" and
    // "abc-snap".
    const QString uuid = uploadId(v.uuid);
    return {{QStringLiteral("videoPath"), QString()},
            {QStringLiteral("videoUUID"), uuid},
            {QStringLiteral("videoUrl"), v.url},
            {QStringLiteral("videoType"), v.type},
            {QStringLiteral("videoSize"), v.size},
            {QStringLiteral("duration"), v.duration},
            {QStringLiteral("snapshotPath"), QString()},
            {QStringLiteral("snapshotUUID"), uuid + QStringLiteral("-snap")},
            {QStringLiteral("snapshotSize"), v.snapshotSize},
            {QStringLiteral("snapshotUrl"), v.snapshotUrl},
            {QStringLiteral("snapshotWidth"), v.snapshotWidth},
            {QStringLiteral("snapshotHeight"), v.snapshotHeight}};
}

OrderedJsonObject pictureContent(const PictureUpload& p)
{
    // Built once and used for all three sizes, so they carry the same uuid; a call to uploadId for
    // each size would give three different ones when none was passed in.
    const OrderedJsonObject picture{{QStringLiteral("uuid"), uploadId(p.uuid)},    {QStringLiteral("type"), p.type},
                                    {QStringLiteral("size"), p.size},    {QStringLiteral("width"), p.width},
                                    {QStringLiteral("height"), p.height}, {QStringLiteral("url"), p.url}};
    return {{QStringLiteral("sourcePath"), QString()},
            {QStringLiteral("sourcePicture"), picture},
            {QStringLiteral("bigPicture"), picture},
            {QStringLiteral("snapshotPicture"), picture}};
}

} // namespace kesh::channels
