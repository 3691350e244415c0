/*
 * Reads update manifests, decides whether a version is offered or required, and checks a package's
 * hash. fetchUpdateManifest tries the addresses in order until a reply parses; shouldOffer and
 * mustUpdate then rank versions through isNewer, and assetFor picks the package. An unusable
 * manifest yields none, whereas an unreadable package file throws.
 */
#include "src/updater/update_manifest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <exception>
#include <stdexcept>

#include "src/util/json_strict.h"

namespace kesh {

namespace {

// Drops non-digits from each dotted part, so "v1.10" becomes 1 and 10. A part with no digits, or
// too large for 64 bits, counts as 0.
QList<qint64> versionParts(const QString& version)
{
    QList<qint64> parts;
    for (QString part : version.split(QLatin1Char('.'))) {
        part.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        bool ok = false;
        const qint64 n = part.toLongLong(&ok);
        parts.append(ok ? n : 0);
    }
    return parts;
}

} // namespace

std::optional<UpdateAsset> UpdateAsset::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue url = o.value(QStringLiteral("url"));
    const QJsonValue sha = o.value(QStringLiteral("sha256"));
    if (!url.isString() || !sha.isString() || !url.toString().startsWith(QLatin1String("https://")))
        return std::nullopt;
    return UpdateAsset{url.toString(), sha.toString(), json::strictWhole(o, "size")};
}

std::optional<UpdateManifest> UpdateManifest::parse(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue version = o.value(QStringLiteral("version"));
    // The version names the package files, so it must be a plain file-name piece.
    static const QRegularExpression fileSafe(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._+-]*$"));
    // An empty version, one containing a slash and one starting with a dot are all refused;
    // "1.2.0+7" passes.
    if (!version.isString() || !fileSafe.match(version.toString()).hasMatch())
        return std::nullopt;
    try {
        UpdateManifest m;
        m.version = version.toString();
        m.notes = json::strictText(o, "notes");
        m.minVersion = json::strictText(o, "minVersion");
        // Only the JSON value true forces; the string "true" or the number 1 does not.
        m.force = o.value(QStringLiteral("force")) == QJsonValue(true);
        const QJsonValue abis = o.value(QStringLiteral("abis"));
        if (abis.isObject()) {
            const QJsonObject map = abis.toObject();
            // An unusable entry is kept under its name without a value, and assetFor passes over
            // it.
            for (auto it = map.begin(); it != map.end(); ++it)
                m.abis.insert(it.key(), UpdateAsset::fromJson(it.value()));
        }
        // The top-level object can itself carry url, sha256 and size, which makes it the fallback
        // package.
        m.asset = UpdateAsset::fromJson(o);
        return m;
    } catch (const JsonTypeError& e) {
        qInfo("manifest: %s", e.what());
        return std::nullopt;
    }
}

// The names are in order of preference; the first with a usable package wins.
std::optional<UpdateAsset> UpdateManifest::assetFor(const QStringList& names) const
{
    for (const QString& name : names) {
        const auto it = abis.constFind(name);
        if (it != abis.constEnd() && it->has_value())
            return *it;
    }
    return asset;
}

// With version 2.0, minVersion 1.5 and no force, 1.4 must update but 1.5 need not. Even force has
// no effect unless version is newer than the current one.
bool UpdateManifest::mustUpdate(const QString& current) const
{
    if (!isNewer(version, current))
        return false;
    return force || (!minVersion.isEmpty() && isNewer(minVersion, current));
}

bool isNewer(const QString& a, const QString& b)
{
    const QList<qint64> pa = versionParts(a);
    const QList<qint64> pb = versionParts(b);
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qint64 x = i < pa.size() ? pa[i] : 0;
        const qint64 y = i < pb.size() ? pb[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

bool shouldOffer(const UpdateManifest& manifest, const QString& current, bool manual, const QString& skipped)
{
    if (!isNewer(manifest.version, current))
        return false;
    // A skipped version stays hidden only in automatic checks and only while it is optional; a
    // later version is offered again.
    return manual || manifest.mustUpdate(current) || manifest.version != skipped;
}

// The parameters are taken by value because the coroutine still uses them after suspending.
QCoro::Task<std::optional<UpdateManifest>> fetchUpdateManifest(QStringList addresses, ManifestFetch fetch)
{
    std::exception_ptr lastFailure;
    bool answered = false;
    for (const QString& address : addresses) {
        std::optional<QString> text;
        try {
            QCoro::Task<std::optional<QString>> fetching = fetch(address);
            text = co_await std::move(fetching);
        } catch (...) {
            lastFailure = std::current_exception();
            continue;
        }
        // A reply that is absent or does not parse still counts as an answer, and the next address
        // is tried.
        answered = true;
        if (std::optional<UpdateManifest> manifest = UpdateManifest::parse(text.value_or(QString())))
            co_return manifest;
    }
    // The last failure is rethrown only when every address threw; an empty list gives none.
    if (answered || !lastFailure)
        co_return std::nullopt;
    std::rethrow_exception(lastFailure);
}

std::optional<QString> appBundleOf(const QString& executablePath)
{
    const QString marker = QStringLiteral(".app/Contents/MacOS/");
    const qsizetype at = executablePath.lastIndexOf(marker);
    if (at < 0)
        return std::nullopt;
    // The 4 keeps ".app": "/Applications/X.app/Contents/MacOS/X" gives "/Applications/X.app". With
    // nested bundles the innermost is returned.
    return executablePath.left(at + 4);
}

// False means only that the hashes differ, as read failures throw. The expected hash may be in
// upper case, since toHex() gives lower case.
QCoro::Task<bool> fileSha256Matches(QString file, QString expected)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.toStdString() + ": " + f.errorString().toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        throw std::runtime_error("cannot read " + file.toStdString());
    co_return QString::fromLatin1(hash.result().toHex()) == expected.toLower();
}

} // namespace kesh
