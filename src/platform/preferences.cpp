/*
 * Holds typed values in a hash and mirrors them to one JSON file, which is rewritten whole when a
 * value changes. Setters go through put, which updates the hash, signals the change and then
 * saves; getters go through typed, which checks the stored type. JSON has a single number type, so
 * the text itself carries the difference between 3 and 3.0: doubleText writes it and
 * fractionalMembers finds it again on loading. The file may be read early on another thread, and
 * load takes that result if the stamp still matches.
 */
#include "src/platform/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace kesh {

namespace {

Preferences* gOverride = nullptr;

// Keys of the top-level members whose number is written with a fraction or an
// exponent: those hold doubles, every other number an integer.
QSet<QString> fractionalMembers(const QByteArray& text)
{
    // Scans the raw text because QJsonValue reports 1 and 1.0 alike as a double. The text must
    // already have parsed as an object, which readValues checks. For {"a": 1.0, "b": 2, "c":
    // [0.5]} the result holds only a, since the number in c stands at depth 2.
    QSet<QString> result;
    int depth = 0;
    qsizetype i = 0;
    QString lastKey;
    bool expectValue = false;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const qsizetype start = i++;
            while (i < text.size() && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            ++i;
            // At depth 1 a string is a key unless a colon came before it. Parsing it inside an
            // array resolves its escapes, so it equals the key that readValues gets from
            // QJsonObject.
            if (depth == 1 && !expectValue) {
                const QJsonDocument doc = QJsonDocument::fromJson("[" + text.mid(start, i - start) + "]");
                lastKey = doc.array().at(0).toString();
            }
            expectValue = false;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
            expectValue = false;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ':' && depth == 1) {
            expectValue = true;
        } else if (c == ',') {
            expectValue = false;
        } else if (depth == 1 && expectValue && (c == '-' || (c >= '0' && c <= '9'))) {
            const qsizetype start = i;
            while (i < text.size() && QByteArrayView("+-.eE0123456789").contains(text[i]))
                ++i;
            const QByteArray number = text.mid(start, i - start);
            if (number.contains('.') || number.contains('e') || number.contains('E'))
                result.insert(lastKey);
            expectValue = false;
            // i already stands on the character after the number, which may be a comma or brace
            // the loop must still see.
            continue;
        }
        ++i;
    }
    return result;
}

QByteArray doubleText(double d)
{
    // Seventeen significant digits bring a finite double back unchanged. A whole value such as 3
    // comes out bare and gets .0, without which it would load as an integer; 1e+20 is already
    // marked by its exponent.
    QByteArray s = QByteArray::number(d, 'g', 17);
    if (!s.contains('.') && !s.contains('e') && !s.contains('E'))
        s += ".0";
    return s;
}

QByteArray jsonOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::Double)
        return doubleText(v.toDouble());
    // QJsonDocument takes only an array or object at its top, so the value is wrapped and the
    // outer brackets are cut off again: [true] gives true. Text is escaped on the way, so save
    // uses this for keys too.
    QJsonArray wrapper;
    switch (v.typeId()) {
    case QMetaType::Bool:
        wrapper.append(v.toBool());
        break;
    case QMetaType::LongLong:
        wrapper.append(v.toLongLong());
        break;
    case QMetaType::QStringList:
        wrapper.append(QJsonArray::fromStringList(v.toStringList()));
        break;
    default:
        wrapper.append(v.toString());
        break;
    }
    const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

const char* typeLabel(int typeId)
{
    switch (typeId) {
    case QMetaType::Bool: return "bool";
    case QMetaType::LongLong: return "integer";
    case QMetaType::Double: return "double";
    case QMetaType::QStringList: return "list of text";
    default: return "text";
    }
}

// The identity of a file's contents as far as its metadata tells: a save
// replaces the file, so its inode changes; a write in place changes its size or time.
struct FileStamp {
    // The default fields stand for a file that stat could not reach. Two such stamps are equal, so
    // an empty read-ahead of a missing file still counts as current.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// A store file read ahead of its store.
struct ReadAhead {
    QString path;
    FileStamp stamp;
    QHash<QString, QVariant> values;
};

std::mutex gAheadMutex;
std::optional<ReadAhead> gAhead;

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.json");
}

QHash<QString, QVariant> readValues(const QString& path)
{
    QHash<QString, QVariant> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    const QByteArray text = file.readAll();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning("preferences: %s is not a JSON object; starting empty", qPrintable(path));
        return values;
    }
    const QSet<QString> fractional = fractionalMembers(text);
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isBool()) {
            values.insert(it.key(), v.toBool());
        } else if (v.isDouble()) {
            // The type chosen here decides which getter works: 2.0 answers getDouble, 2 answers
            // getInt. toInteger avoids a double, which would round 9007199254740993 to
            // 9007199254740992.
            if (fractional.contains(it.key()))
                values.insert(it.key(), v.toDouble());
            else
                values.insert(it.key(), QVariant(qint64(v.toInteger())));
        } else if (v.isString()) {
            values.insert(it.key(), v.toString());
        } else if (v.isArray()) {
            QStringList list;
            for (const QJsonValue& e : v.toArray()) {
                if (e.isString())
                    list.append(e.toString());
            }
            values.insert(it.key(), list);
        }
        // Other kinds (objects, null) are never written by this store; skip them.
    }
    return values;
}

} // namespace

Preferences& Preferences::I()
{
    if (gOverride)
        return *gOverride;
    // Made on the first call without an override, so a test that sets one beforehand does not load
    // the default file.
    static Preferences* instance = new Preferences(defaultPath());
    return *instance;
}

void Preferences::setInstanceForTesting(Preferences* prefs) { gOverride = prefs; }

Preferences::Preferences(QString filePath, QObject* parent) : QObject(parent), path_(std::move(filePath))
{
    load();
}

void Preferences::load()
{
    {
        const std::lock_guard lock(gAheadMutex);
        // A result for another path is left for its own store. One for this path is taken out even
        // if its stamp is stale, so it serves one store at most.
        if (gAhead && gAhead->path == path_) {
            ReadAhead ahead = std::move(*gAhead);
            gAhead.reset();
            if (ahead.stamp == stampOf(path_)) {
                values_ = std::move(ahead.values);
                return;
            }
        }
    }
    values_ = readValues(path_);
}

void Preferences::readAhead(const QString& filePath)
{
    ReadAhead ahead;
    ahead.path = filePath.isEmpty() ? defaultPath() : filePath;
    // The stamp must come before the read. If the file changes in between, the older stamp fails
    // the check in load and the file is read again; the other order could pair old values with a
    // new stamp.
    ahead.stamp = stampOf(ahead.path);
    ahead.values = readValues(ahead.path);
    const std::lock_guard lock(gAheadMutex);
    gAhead = std::move(ahead);
}

QVariant Preferences::typed(const QString& key, int typeId) const
{
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return {};
    // Nothing is converted, not even an integer to a double: getDouble on a key set with setInt
    // throws.
    if (it->typeId() != typeId) {
        throw PreferencesError(QStringLiteral("preference \"%1\" holds %2, read as %3")
                                   .arg(key, QLatin1String(typeLabel(it->typeId())),
                                        QLatin1String(typeLabel(typeId)))
                                   .toStdString());
    }
    return *it;
}

std::optional<bool> Preferences::getBool(const QString& key) const
{
    const QVariant v = typed(key, QMetaType::Bool);
    return v.isValid() ? std::optional(v.toBool()) : std::nullopt;
}

std::optional<qint64> Preferences::getInt(const QString& key) const
{
    const QVariant v = typed(key, QMetaType::LongLong);
    return v.isValid() ? std::optional(v.toLongLong()) : std::nullopt;
}

std::optional<double> Preferences::getDouble(const QString& key) const
{
    const QVariant v = typed(key, QMetaType::Double);
    return v.isValid() ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<QString> Preferences::getString(const QString& key) const
{
    const QVariant v = typed(key, QMetaType::QString);
    return v.isValid() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const
{
    const QVariant v = typed(key, QMetaType::QStringList);
    return v.isValid() ? std::optional(v.toStringList()) : std::nullopt;
}

void Preferences::setBool(const QString& key, bool value) { put(key, value); }
void Preferences::setInt(const QString& key, qint64 value) { put(key, QVariant(value)); }
void Preferences::setString(const QString& key, const QString& value) { put(key, value); }
void Preferences::setStringList(const QString& key, const QStringList& value) { put(key, value); }

void Preferences::setDouble(const QString& key, double value)
{
    // Checked before put, so memory and file stay as they were. JSON has no NaN or infinity, and
    // one such token would make the whole file fail to parse on the next load.
    if (!std::isfinite(value))
        throw PreferencesError("preferences: a double must be finite");
    put(key, value);
}

void Preferences::remove(const QString& key)
{
    if (!values_.remove(key))
        return;
    emit changed(key);
    save();
}

void Preferences::put(const QString& key, QVariant value)
{
    // Rewriting the whole file for a value it already holds is the common case
    // at start-up (cached packs stored again after every refresh).
    const auto held = values_.constFind(key);
    // The types are compared too because QVariant treats 1 and 1.0 as equal; otherwise setDouble
    // of 1.0 over an integer 1 would be skipped.
    if (held != values_.cend() && held->metaType() == value.metaType() && *held == value)
        return;
    values_.insert(key, std::move(value));
    // Listeners run before the save: they already see the new value, and they have been told even
    // if save then throws.
    emit changed(key);
    save();
}

void Preferences::save() const
{
    QStringList keys = values_.keys();
    // The order of a QHash can differ between runs; sorting gives equal contents the same text.
    std::sort(keys.begin(), keys.end());
    QByteArray text = "{\n";
    for (qsizetype i = 0; i < keys.size(); ++i) {
        text += "  " + jsonOf(keys[i]) + ": " + jsonOf(values_.value(keys[i]));
        text += i + 1 < keys.size() ? ",\n" : "\n";
    }
    text += "}\n";

    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    // QSaveFile writes a temporary file and puts it in place on commit, so a failure in this chain
    // leaves the previous file as it was. A folder that mkpath could not make shows up as a failed
    // open.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        throw PreferencesError(
            QStringLiteral("preferences: cannot write %1: %2").arg(path_, file.errorString()).toStdString());
    }
}

} // namespace kesh

#include "moc_preferences.cpp"
