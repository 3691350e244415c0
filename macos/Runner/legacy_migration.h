#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace kesh::host {

// Copies the preferences and the application-support folder of the former identity
// the first time the application runs under its current one.
//
// An identity (a "domain") is the folder an application's data lives in below the
// user's data folder: organisation and application name, as "Kesh/Kesh". Its
// preferences are the JSON object in "preferences.json" inside that folder.
class LegacyMigration {
public:
    static constexpr const char* kMarkerKey = "halvo.migratedFrom";
    static constexpr const char* kDeviceIdKey = "deviceID";
    static constexpr const char* kPreferencesFile = "preferences.json";

    struct Outcome {
        enum class Kind { Migrated, AlreadyDone, NothingToMigrate };
        Kind kind = Kind::NothingToMigrate;
        int keys = 0;
        bool copiedSupport = false;

        static Outcome migrated(int keys, bool copiedSupport) { return {Kind::Migrated, keys, copiedSupport}; }
        static Outcome alreadyDone() { return {Kind::AlreadyDone}; }
        static Outcome nothingToMigrate() { return {Kind::NothingToMigrate}; }
        // "migrated(keys: 12, copiedSupport: true)", "alreadyDone" or "nothingToMigrate".
        QString toString() const;
        friend bool operator==(const Outcome& a, const Outcome& b)
        {
            return a.kind == b.kind && (a.kind != Kind::Migrated || (a.keys == b.keys && a.copiedSupport == b.copiedSupport));
        }
    };

    // The file operations of the folder copy.
    class FileManager {
    public:
        virtual ~FileManager() = default;
        // Names of the folder's entries, hidden ones included; false when it cannot be listed.
        virtual bool entries(const QString& folder, QStringList* names) const;
        virtual bool remove(const QString& path, QString* error) const;
        // Copies a file, a symbolic link (as a link) or a folder with everything in it.
        virtual bool copy(const QString& from, const QString& to, QString* error) const;
    };

    using Log = std::function<void(const QString&)>;
    static void systemLog(const QString& line);

    // The current identity from the application's organisation and name.
    static QString currentDomain();
    // The former identity, a build setting.
    static QString formerDomain();
    // Where identities keep their folders: the user's data folder.
    static QString supportRoot();

    // Runs the migration for the current identity and logs its outcome; stops
    // silently when there is no identity, it is the former one, or no data folder.
    static void runIfNeeded(const QString& currentDomain = LegacyMigration::currentDomain(),
                            const QString& formerDomain = LegacyMigration::formerDomain(),
                            const QString& supportRoot = LegacyMigration::supportRoot(), const Log& log = systemLog);

    // Never fails: problems end in the outcome and the log.
    static Outcome run(const QString& oldDomain, const QString& newDomain, const QString& supportRoot,
                       const FileManager& fm, const Log& log = systemLog);

    // The preferences of a domain; anything but a JSON object counts as empty.
    static QJsonObject readPreferences(const QString& supportRoot, const QString& domain);

private:
    static bool writePreferences(const QString& supportRoot, const QString& domain, const QByteArray& json,
                                 QString* error);
    static bool copySupport(const QString& oldFolder, const QString& newFolder, const FileManager& fm,
                            const Log& log);
};

} // namespace kesh::host
