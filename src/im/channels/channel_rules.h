#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

#include "src/util/ordered_json.h"

// Post numbers for statistics, public channel names and the IM content objects
// of scheduled media posts.
namespace kesh::channels {

// Distinct numbers above 0 and above the floor, ascending, at most the highest 100.
QList<qint64> statSeqs(const QList<std::optional<qint64>>& seqs, qint64 floor);

// 5 to 32 letters, digits or underscores.
const QRegularExpression& channelUsernameRe();
// Trimmed, without one leading "@".
QString cleanUsername(const QString& text);

OrderedJsonObject fileContent(const QString& fileName, qint64 size, const QString& url, const QString& uuid);

// An empty uuid gets a new one.
struct VideoUpload {
    QString uuid; // UUID of the upload
    QString url;
    QString type; // media type
    qint64 size = 0;
    qint64 duration = 0; // whole seconds, 0 when unknown
    qint64 snapshotSize = 0;
    QString snapshotUrl;
    qint64 snapshotWidth = 0;
    qint64 snapshotHeight = 0;
};
OrderedJsonObject videoContent(const VideoUpload& v);

struct PictureUpload {
    QString uuid;
    QString type;
    qint64 size = 0;
    qint64 width = 0;
    qint64 height = 0;
    QString url;
};
OrderedJsonObject pictureContent(const PictureUpload& p);

} // namespace kesh::channels
