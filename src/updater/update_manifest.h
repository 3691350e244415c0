#pragma once

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kesh {

// One downloadable package.
struct UpdateAsset {
    QString url; // always "https://..."
    QString sha256;
    qint64 size = 0; // 0: not given

    // None unless value is an object with text "url" (https) and "sha256".
    // A "size" that is neither a number nor missing/null, or is beyond the
    // 64-bit range, throws kesh::JsonTypeError.
    static std::optional<UpdateAsset> fromJson(const QJsonValue& value);
    friend bool operator==(const UpdateAsset&, const UpdateAsset&) = default;
};

struct UpdateManifest {
    QString version;
    QString notes;
    QString minVersion;
    bool force = false;
    QMap<QString, std::optional<UpdateAsset>> abis;
    std::optional<UpdateAsset> asset;

    // None unless text is a JSON object with a text "version" that can name a
    // file, and every member has its type.
    static std::optional<UpdateManifest> parse(const QString& text);
    // The package of the first processor name that has one, else the top-level one.
    std::optional<UpdateAsset> assetFor(const QStringList& names) const;
    bool mustUpdate(const QString& current) const;
    friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};

// One offer: the manifest, the package chosen for this computer and the
// running version.
struct AvailableUpdate {
    UpdateManifest manifest;
    UpdateAsset asset;
    QString current;
    bool mandatory() const { return manifest.mustUpdate(current); }
};

// a is a later version than b (dotted numbers; non-digits dropped).
bool isNewer(const QString& a, const QString& b);
bool shouldOffer(const UpdateManifest& manifest, const QString& current, bool manual, const QString& skipped);

using ManifestFetch = std::function<QCoro::Task<std::optional<QString>>(QString address)>;
// The first manifest that parses; none when an address answered or nothing
// failed; otherwise the last failure is thrown.
QCoro::Task<std::optional<UpdateManifest>> fetchUpdateManifest(QStringList addresses, ManifestFetch fetch);

// The running bundle: the path up to and including ".app" of the last
// ".app/Contents/MacOS/" in the executable's path.
std::optional<QString> appBundleOf(const QString& executablePath);

// Streams the file through SHA-256 and compares the hexadecimal digest
// without regard to case.
QCoro::Task<bool> fileSha256Matches(QString file, QString expected);

} // namespace kesh
