/*
 * Keeps the upload size limit for each kind of media and words the message for files that exceed
 * it. checkSize() compares with the table that applyUploadLimits() changes, and mediaText() gets
 * the text from the installed lookup or fills in the key itself. Table and lookup are shared by
 * the whole process.
 */
#include "src/media/upload_limits.h"

#include <QHash>
#include <QtGlobal>

namespace kesh::media {

namespace {

QHash<QString, qint64> builtInLimits()
{
    return {
        {QStringLiteral("image"), 20971520},
        {QStringLiteral("voice"), 10485760},
        {QStringLiteral("video"), 209715200},
        {QStringLiteral("file"), 209715200},
    };
}

QHash<QString, qint64>& maxTable()
{
    // Built on first use, so it is ready even for calls made during static initialisation
    // elsewhere.
    static QHash<QString, qint64> table = builtInLimits();
    return table;
}

TextLookup& lookupSlot()
{
    static TextLookup slot;
    return slot;
}

QString fillPlaceholders(QString text, const QVariantMap& args)
{
    for (auto it = args.cbegin(); it != args.cend(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value().toString());
    return text;
}

} // namespace

void setTextLookup(TextLookup lookup)
{
    lookupSlot() = std::move(lookup);
}

QString mediaText(const QString& key, const QVariantMap& args)
{
    // An empty std::function tests as false; calling it would throw.
    if (lookupSlot())
        return lookupSlot()(key, args);
    return fillPlaceholders(key, args);
}

qint64 uploadLimit(const QString& kind)
{
    const auto it = maxTable().constFind(kind);
    Q_ASSERT_X(it != maxTable().constEnd(), "uploadLimit", "unknown upload kind");
    // Builds without assertions reach this with an unknown kind; the limit 0 then refuses every
    // file that is not empty.
    return it == maxTable().constEnd() ? 0 : *it;
}

std::optional<QString> checkSize(const QString& kind, qint64 bytes)
{
    const qint64 limit = uploadLimit(kind);
    if (bytes <= limit)
        return std::nullopt;
    // Shifting by 20 turns bytes into MiB: 20971520 becomes 20.
    return mediaText(QStringLiteral("media.limits.") + kind + QStringLiteral("TooBig"),
                     {{QStringLiteral("n"), limit >> 20}});
}

void applyUploadLimits(qint64 fileMB, qint64 imageMB, qint64 videoMB)
{
    // Keeps the shift inside 64 bits whatever the server sends.
    constexpr qint64 maxMB = qint64(1) << 42;
    fileMB = qMin(fileMB, maxMB);
    imageMB = qMin(imageMB, maxMB);
    videoMB = qMin(videoMB, maxMB);
    auto& table = maxTable();
    if (fileMB > 0)
        table[QStringLiteral("file")] = fileMB << 20;
    if (imageMB > 0)
        table[QStringLiteral("image")] = imageMB << 20;
    if (videoMB > 0)
        table[QStringLiteral("video")] = videoMB << 20;
}

void resetUploadLimits()
{
    maxTable() = builtInLimits();
}

} // namespace kesh::media
