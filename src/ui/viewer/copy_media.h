#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"

namespace kesh::ui::viewer {

// What a media message puts on the clipboard.
struct CopySource {
    bool isImage = false;              // copied as a picture, else as a file
    std::optional<QString> localPath;  // own message's file that still exists
    QString name;                      // name of a downloaded copy
    std::optional<QString> url;        // the media's address on the server
    friend bool operator==(const CopySource&, const CopySource&) = default;
};

// The name a saved or copied media file gets: the last segment of the
// address's path (or of the local path) when it has a 1 to 5 letter or digit
// extension, else "kesh-" + milliseconds + ".mp4" or ".jpg".
using SaveNameFn = std::function<QString(const QString& source, bool video)>;
QString defaultSaveName(const QString& source, bool video);

// The copy of a picture, video or file message; none for other kinds and for
// media with neither a usable local file nor an acceptable address.
std::optional<CopySource> copySource(const openim::Message& message, bool own, const SaveNameFn& saveName = {});

// At least 8 bytes that begin with the PNG signature.
bool isPng(const QByteArray& bytes);
// The bytes as PNG: PNG bytes unchanged, anything else decoded (first frame)
// and encoded; fails with "png" when nothing can be encoded.
QCoro::Task<QByteArray> pngOf(QByteArray bytes);

// The host side of a copy; each member defaults to the desktop bridge or the
// download cache.
struct ClipboardHost {
    std::function<QCoro::Task<bool>(QByteArray png)> setImage;
    std::function<QCoro::Task<bool>(QStringList paths)> setFiles;
    std::function<QCoro::Task<QString>(QString url, QString name)> download;
};

// Puts the media on the clipboard: a picture as PNG, anything else as a file.
// Fails with "clipboard" when the host refuses, or with the download's failure.
QCoro::Task<> copyMedia(CopySource source, ClipboardHost host = {});

} // namespace kesh::ui::viewer
