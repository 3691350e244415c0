#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <stdexcept>

namespace kesh {

// A failure of the preferences store: a key read as another type than it holds,
// or a write that did not reach the disk.
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The typed key-value store of plain preferences. Values are kept in memory, so
// a written value is visible to readers at once, and the whole store is saved
// atomically as one JSON object (every key a top-level member) on each change.
// Types: bool, integer, double (always written with a fraction), text and list
// of text. A get* of a missing key gives none; of a key of another type it
// throws PreferencesError.
class Preferences : public QObject {
    Q_OBJECT
public:
    // The store of the process, in "preferences.json" of the application data folder.
    static Preferences& I();
    // Tests: replaces the process's store (nullptr goes back to the default one).
    static void setInstanceForTesting(Preferences* prefs);
    // Reads the store file ahead, on any thread (start-up's loading thread; empty
    // path: the process's store): the next store made on that path takes what
    // was read, unless the file has been replaced or changed since.
    static void readAhead(const QString& filePath = {});

    // Loads the file when it exists; unreadable contents start an empty store.
    explicit Preferences(QString filePath, QObject* parent = nullptr);

    const QString& filePath() const { return path_; }
    bool contains(const QString& key) const { return values_.contains(key); }
    QStringList keys() const { return values_.keys(); }

    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Each change is saved before the call returns; a failed save throws
    // PreferencesError (the value stays visible in memory).
    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);

signals:
    void changed(const QString& key);

private:
    void put(const QString& key, QVariant value);
    QVariant typed(const QString& key, int typeId) const;
    void save() const;
    void load();

    QString path_;
    QHash<QString, QVariant> values_;
};

} // namespace kesh
