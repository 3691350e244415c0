/*
 * Carries preferences and data files from the application's former identity over to its current
 * one, each being a folder below a common support root. runIfNeeded filters out pointless calls
 * and logs the outcome of run, which merges the old preferences into the new ones, adds a marker
 * and then lets copySupport copy the remaining files. The marker in the new preferences makes
 * later runs stop early. Files are copied only into a folder without data of its own, and the old
 * folder is only read.
 */
#include "legacy_migration.h"

#include "json_members.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

namespace kesh::host {

// No threshold is given, so the info lines of systemLog appear by default.
Q_LOGGING_CATEGORY(lcMigration, "kesh.host.migration")

namespace {

const QString kLogPrefix = QStringLiteral("Halvo legacy migration: ");
const QString kDsStore = QStringLiteral(".DS_Store");

// A domain names a folder below the support root, never one outside it.
bool isSafeDomain(const QString& domain)
{
    if (domain.isEmpty() || QDir::isAbsolutePath(domain) || domain.contains(QLatin1Char('\\')))
        return false;
    // "org/app" passes; "../app" fails on its first segment, and "org//app" or "org/" on an empty
    // one.
    for (const QString& segment : domain.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

QString folderOf(const QString& supportRoot, const QString& domain) { return supportRoot + QLatin1Char('/') + domain; }

QString preferencesPath(const QString& supportRoot, const QString& domain)
{
    return folderOf(supportRoot, domain) + QLatin1Char('/') + QLatin1String(LegacyMigration::kPreferencesFile);
}

// A file that cannot be opened reads as empty, which preferencesOf then treats as having no
// members.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The members of a domain's preferences; anything but a JSON object counts as none.
JsonMembers preferencesOf(const QString& supportRoot, const QString& domain)
{
    return JsonMembers::parse(readFile(preferencesPath(supportRoot, domain))).value_or(JsonMembers());
}

// The folder's data apart from its preferences, which travel on their own.
bool isSupportData(const QString& name)
{
    return name != QLatin1String(LegacyMigration::kPreferencesFile);
}

} // namespace

QString LegacyMigration::Outcome::toString() const
{
    switch (kind) {
    case Kind::Migrated:
        return QStringLiteral("migrated(keys: %1, copiedSupport: %2)")
            .arg(keys)
            .arg(copiedSupport ? QStringLiteral("true") : QStringLiteral("false"));
    case Kind::AlreadyDone:
        return QStringLiteral("alreadyDone");
    case Kind::NothingToMigrate:
        break;
    }
    return QStringLiteral("nothingToMigrate");
}

// False means the folder is missing or unreadable, which callers can tell from an empty folder.
// Hidden and system entries are listed too, so that dot files are copied and count as data.
bool LegacyMigration::FileManager::entries(const QString& folder, QStringList* names) const
{
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir() || !dir.isReadable())
        return false;
    *names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return true;
}

bool LegacyMigration::FileManager::remove(const QString& path, QString* error) const
{
    const QFileInfo info(path);
    // A link to a folder is removed as a link; removing it recursively would delete the contents
    // of its target.
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        *error = QStringLiteral("cannot remove %1").arg(path);
    return removed;
}

// Copies a file, link or whole folder tree and stops at the first failure, leaving what was copied
// until then. QFile::copy does not overwrite, so a file already at the target makes it fail.
bool LegacyMigration::FileManager::copy(const QString& from, const QString& to, QString* error) const
{
    const QFileInfo info(from);
    // Tested before isDir, which follows links: a link to a folder is recreated as a link and its
    // target is not copied.
    if (info.isSymLink()) {
        if (QFile::link(info.symLinkTarget(), to))
            return true;
        *error = QStringLiteral("cannot link %1").arg(to);
        return false;
    }
    if (info.isDir()) {
        if (!QDir().mkpath(to)) {
            *error = QStringLiteral("cannot create %1").arg(to);
            return false;
        }
        QStringList names;
        if (!entries(from, &names)) {
            *error = QStringLiteral("cannot list %1").arg(from);
            return false;
        }
        for (const QString& name : names) {
            if (!copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name, error))
                return false;
        }
        return true;
    }
    QFile source(from);
    if (source.copy(to))
        return true;
    *error = source.errorString();
    return false;
}

void LegacyMigration::systemLog(const QString& line) { qCInfo(lcMigration).noquote() << line; }

// Organisation and application name form the same relative path that Qt uses for an application's
// data below the generic data location.
QString LegacyMigration::currentDomain()
{
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    return organisation.isEmpty() ? application : organisation + QLatin1Char('/') + application;
}

// The former identity is set at build time. Without it the empty result fails isSafeDomain, and
// run reports that there is nothing to migrate.
QString LegacyMigration::formerDomain()
{
#ifdef KESH_FORMER_IDENTITY
    return QStringLiteral(KESH_FORMER_IDENTITY);
#else
    return QString();
#endif
}

QString LegacyMigration::supportRoot() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

void LegacyMigration::runIfNeeded(const QString& currentDomain, const QString& formerDomain, const QString& supportRoot,
                                  const Log& log)
{
    // Returns without a log line when there is no current identity or support root, or when both
    // identities are the same.
    if (currentDomain.isEmpty() || currentDomain == formerDomain || supportRoot.isEmpty())
        return;
    const FileManager fm;
    log(kLogPrefix + run(formerDomain, currentDomain, supportRoot, fm, log).toString());
}

// A missing or malformed file, or one that holds no object, gives an empty object.
QJsonObject LegacyMigration::readPreferences(const QString& supportRoot, const QString& domain)
{
    return QJsonDocument::fromJson(readFile(preferencesPath(supportRoot, domain))).object();
}

bool LegacyMigration::writePreferences(const QString& supportRoot, const QString& domain, const QByteArray& json,
                                       QString* error)
{
    if (!QDir().mkpath(folderOf(supportRoot, domain))) {
        *error = QStringLiteral("cannot create %1").arg(folderOf(supportRoot, domain));
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the earlier preferences intact.
    QSaveFile file(preferencesPath(supportRoot, domain));
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size()
        || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// The order matters: the current preferences are checked before the old ones are read, and written
// before any file is copied.
LegacyMigration::Outcome LegacyMigration::run(const QString& oldDomain, const QString& newDomain,
                                              const QString& supportRoot, const FileManager& fm, const Log& log)
{
    if (!isSafeDomain(oldDomain) || !isSafeDomain(newDomain) || oldDomain == newDomain) {
        log(kLogPrefix + QStringLiteral("unusable identities \"%1\" and \"%2\"").arg(oldDomain, newDomain));
        return Outcome::nothingToMigrate();
    }

    JsonMembers current = preferencesOf(supportRoot, newDomain);
    // A device id shows that the current identity has already been in use, so its values must not
    // be overwritten even when the marker is absent.
    if (current.contains(QLatin1String(kMarkerKey)) || current.contains(QLatin1String(kDeviceIdKey)))
        return Outcome::alreadyDone();

    const JsonMembers former = preferencesOf(supportRoot, oldDomain);
    if (former.size() == 0)
        return Outcome::nothingToMigrate();

    // Old values win over new ones; keys only the new domain has stay. Values are
    // copied as written, so the store reads each with the type it had.
    for (const JsonMembers::Member& member : former.members())
        current.set(member.key, member.value);
    // Set after the merge, so that a marker carried over from the old preferences is replaced by
    // the domain copied this time.
    current.set(QLatin1String(kMarkerKey), JsonMembers::stringText(oldDomain));
    QString error;
    if (!writePreferences(supportRoot, newDomain, current.toJson(), &error))
        log(kLogPrefix + QStringLiteral("writing the preferences of %1 failed: %2").arg(newDomain, error));

    const bool copied = copySupport(folderOf(supportRoot, oldDomain), folderOf(supportRoot, newDomain), fm, log);
    // The count covers the old members only, without the marker, and includes those that replaced
    // a current value.
    return Outcome::migrated(int(former.size()), copied);
}

// Returns true only when everything was copied; false covers both a failure and the cases with
// nothing to copy or a target already in use.
bool LegacyMigration::copySupport(const QString& oldFolder, const QString& newFolder, const FileManager& fm,
                                  const Log& log)
{
    const QFileInfo old(oldFolder);
    QStringList names;
    // An old folder that is itself a link is not followed.
    if (!old.isDir() || old.isSymLink() || !fm.entries(oldFolder, &names))
        return false;
    names.removeIf([](const QString& name) { return !isSupportData(name); });
    if (names.isEmpty())
        return false; // the former identity kept nothing but its preferences

    QStringList present;
    // A new folder that cannot be listed counts as empty.
    if (!fm.entries(newFolder, &present))
        present.clear();
    present.removeIf([](const QString& name) { return !isSupportData(name); });
    // True when anything besides .DS_Store is present: a lone .DS_Store gives 1 > 1 and copying
    // goes on, while .DS_Store and one more file give 2 > 1 and it stops.
    if (present.size() > present.count(kDsStore))
        return false; // the current identity has data of its own

    QString error;
    // After the first failure the remaining steps are skipped, so the error logged at the end is
    // the one that stopped the copy.
    bool ok = true;
    // Only the folder's leftovers go: its preferences were just written.
    for (const QString& name : present) {
        // A leftover .DS_Store must go, since copying one from the old folder would fail on the
        // existing file.
        if (ok)
            ok = fm.remove(newFolder + QLatin1Char('/') + name, &error);
    }
    if (ok && !QDir().mkpath(newFolder)) {
        ok = false;
        error = QStringLiteral("cannot create %1").arg(newFolder);
    }
    for (const QString& name : names) {
        if (ok)
            ok = fm.copy(oldFolder + QLatin1Char('/') + name, newFolder + QLatin1Char('/') + name, &error);
    }
    if (!ok)
        log(kLogPrefix + QStringLiteral("copying ") + oldFolder + QStringLiteral(" failed: ") + error);
    return ok;
}

} // namespace kesh::host
