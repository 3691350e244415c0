/*
 * Turns two fixed tables of clips and tracks into media the server can hand out. Each listing
 * walks its table, lets servedSample copy the file from the samples folder into the media folder,
 * and keeps the entries that got an address. A single track is looked up without copying, which is
 * why its address stays empty. Sizes and lengths come from the tables and are not read from the
 * files, so the two must be changed together.
 */
#include "server/square/square_samples.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#ifndef KESH_SERVER_SAMPLES
#define KESH_SERVER_SAMPLES ""
#endif

namespace devserver::square {

namespace {

struct SampleClipShape {
    const char* name;
    int w, h, seconds;
};

// As made by make_samples.sh.
constexpr SampleClipShape kSampleClipShapes[] = {
    {"clip-ball", 540, 960, 5},    {"clip-bars", 540, 960, 5},     {"clip-wheel", 960, 540, 4},
    {"clip-circles", 640, 360, 3}, {"clip-gradient", 540, 960, 8}, {"clip-zones", 960, 540, 6},
};

struct SampleTrackShape {
    const char* id;
    const char* title;
    const char* category;
    int seconds;
};

// One track of every category; the ambient one is long.
constexpr SampleTrackShape kSampleTrackShapes[] = {
    {"track-relax", "Slow Tide", "relax", 12},         {"track-happy", "Sunny Steps", "happy", 12},
    {"track-lyrical", "Letter Home", "lyrical", 12},   {"track-travel", "Open Road", "travel", 12},
    {"track-electronic", "Pulse", "electronic", 12},   {"track-ambient", "Long Field", "ambient", 125},
};

// The served address of a sample file, copied into the media folder under a
// name fixed by the sample's own name; empty when the file is missing.
QString servedSample(DevServer& server, const QString& file)
{
    const QString source = QDir(samplesFolder()).filePath(file);
    if (!QFile::exists(source)) {
        server.log(QStringLiteral("square: sample %1 is missing").arg(source));
        return {};
    }
    const QString suffix = file.section(QLatin1Char('.'), -1);
    // The name hashes the sample's file name, not its content: the address stays the same across
    // restarts, and a file already stored under it is kept as it is.
    const QString stored =
        QString::fromLatin1(QCryptographicHash::hash("kesh-sample:" + file.toUtf8(), QCryptographicHash::Md5).toHex()) +
        QLatin1Char('.') + suffix;
    const QDir media(QDir(server.dataDir()).filePath("media"));
    if (!media.exists() && !QDir().mkpath(media.path()))
        return {};
    const QString target = media.filePath(stored);
    if (!QFile::exists(target)) {
        // The copy goes to a ".part" file and is then renamed, so the target name appears only
        // once the copy is whole and the exists check above can rely on it. A leftover part is
        // removed first because QFile::copy refuses to overwrite.
        const QString part = target + QStringLiteral(".part");
        QFile::remove(part);
        if (!QFile::copy(source, part) || !QFile::rename(part, target)) {
            QFile::remove(part);
            server.log(QStringLiteral("square: sample %1 could not be copied").arg(file));
            return {};
        }
    }
    return QStringLiteral("https://%1/im-api/object/%2").arg(server.address(), stored);
}

} // namespace

QString samplesFolder()
{
    // The environment variable is read on each call and wins over the folder compiled in.
    const QByteArray over = qgetenv("KESH_SERVER_SAMPLES");
    return over.isEmpty() ? QStringLiteral(KESH_SERVER_SAMPLES) : QString::fromLocal8Bit(over);
}

QList<SampleClip> sampleClips(DevServer& server)
{
    QList<SampleClip> out;
    for (const SampleClipShape& s : kSampleClipShapes) {
        const QString name = QString::fromLatin1(s.name);
        const QString url = servedSample(server, name + QStringLiteral(".webm"));
        // The poster is tried only after the clip itself was served; a clip without a poster is
        // left out of the list.
        const QString poster = url.isEmpty() ? QString() : servedSample(server, name + QStringLiteral(".jpg"));
        if (!poster.isEmpty())
            out.append({name, url, poster, s.w, s.h, s.seconds});
    }
    return out;
}

std::optional<SampleTrack> catalogueTrack(const QString& id)
{
    for (const SampleTrackShape& s : kSampleTrackShapes) {
        if (id != QLatin1String(s.id))
            continue;
        // A known id whose file is missing gives the same empty result as an unknown id.
        if (!QFile::exists(QDir(samplesFolder()).filePath(id + QStringLiteral(".ogg"))))
            return std::nullopt;
        return SampleTrack{id, QString::fromLatin1(s.title), QString::fromLatin1(s.category), {}, s.seconds};
    }
    return std::nullopt;
}

QList<SampleTrack> sampleTracks(DevServer& server)
{
    QList<SampleTrack> out;
    for (const SampleTrackShape& s : kSampleTrackShapes) {
        const QString id = QString::fromLatin1(s.id);
        const QString url = servedSample(server, id + QStringLiteral(".ogg"));
        if (!url.isEmpty())
            out.append({id, QString::fromLatin1(s.title), QString::fromLatin1(s.category), url, s.seconds});
    }
    return out;
}

} // namespace devserver::square
