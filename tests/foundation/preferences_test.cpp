#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "src/platform/preferences.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

using kesh::Preferences;
using kesh::PreferencesError;

namespace {

QJsonObject fileObject(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

TEST(Preferences, ProcessStoreLivesInAppDataAsOneJsonObject)
{
    Preferences& prefs = Preferences::I();
    EXPECT_EQ(prefs.filePath(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/preferences.json");
    prefs.setString("deviceID", "abc");
    const QJsonObject o = fileObject(prefs.filePath());
    EXPECT_EQ(o.value("deviceID"), QJsonValue("abc"));
}

TEST(Preferences, StoringTheHeldValueAgainNeitherWritesNorNotifies)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    Preferences prefs(path);
    prefs.setString("s", "pack");
    prefs.setInt("n", 1);
    ASSERT_TRUE(QFile::remove(path));
    int changes = 0;
    QObject::connect(&prefs, &Preferences::changed, &prefs, [&changes] { ++changes; });
    prefs.setString("s", "pack");
    prefs.setInt("n", 1);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(changes, 0);
    // The same number under another type is a change.
    prefs.setDouble("n", 1.0);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(fileObject(path).value("n"), QJsonValue(1.0));
}

TEST(Preferences, EveryTypeSurvivesAReloadAndStaysDistinct)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p/preferences.json");
    {
        Preferences prefs(path);
        prefs.setBool("b", true);
        prefs.setInt("i", 42);
        prefs.setDouble("whole", 2.0);
        prefs.setDouble("frac", 1.25);
        prefs.setString("s", "你好 \"quoted\" {x: 1.5}");
        prefs.setStringList("l", {"a", "b"});
        prefs.setInt("big", 9007199254740993LL);
        // Written values are visible at once.
        EXPECT_EQ(prefs.getInt("i"), 42);
    }
    const QJsonObject raw = fileObject(path);
    EXPECT_EQ(raw.value("s"), QJsonValue("你好 \"quoted\" {x: 1.5}"));
    EXPECT_TRUE(raw.value("l").isArray());

    Preferences reloaded(path);
    EXPECT_EQ(reloaded.getBool("b"), true);
    EXPECT_EQ(reloaded.getInt("i"), 42);
    EXPECT_EQ(reloaded.getInt("big"), 9007199254740993LL);
    EXPECT_EQ(reloaded.getDouble("whole"), 2.0);
    EXPECT_EQ(reloaded.getDouble("frac"), 1.25);
    EXPECT_EQ(reloaded.getString("s"), QString("你好 \"quoted\" {x: 1.5}"));
    EXPECT_EQ(reloaded.getStringList("l"), QStringList({"a", "b"}));
    // A double written without a fraction in its value still reads back as a double.
    EXPECT_THROW(reloaded.getInt("whole"), PreferencesError);
    EXPECT_THROW(reloaded.getDouble("i"), PreferencesError);
}

TEST(Preferences, ReadingAnotherTypeFailsAndMissingKeysGiveNone)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath("preferences.json"));
    prefs.setString("k", "1");
    EXPECT_THROW(prefs.getBool("k"), PreferencesError);
    EXPECT_THROW(prefs.getInt("k"), PreferencesError);
    EXPECT_THROW(prefs.getStringList("k"), PreferencesError);
    EXPECT_EQ(prefs.getBool("missing"), std::nullopt);
    prefs.remove("k");
    EXPECT_FALSE(prefs.contains("k"));
    EXPECT_FALSE(fileObject(dir.filePath("preferences.json")).contains("k"));
}

TEST(Preferences, BrokenFileStartsEmptyAndAFailedWriteIsReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    Preferences prefs(path);
    EXPECT_TRUE(prefs.keys().isEmpty());

    // A folder in the way of the file makes the save fail; the value stays visible.
    Preferences blocked(dir.filePath("blocked"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("blocked"));
    EXPECT_THROW(blocked.setInt("x", 1), PreferencesError);
    EXPECT_EQ(blocked.getInt("x"), 1);
}

// A store takes the values read ahead while its file is as it was; a file
// written or replaced since is read again; the read-ahead is taken once.
TEST(Preferences, AStoreTakesTheReadAheadValuesOfAnUnchangedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    // Writes text into file in place, its modification time then put back to time (when given).
    const auto write = [](const QString& file, const QByteArray& text, const timespec* time = nullptr) {
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.write(text);
            f.resize(text.size());
        }
        if (time) {
            const timespec times[2] = {{0, UTIME_OMIT}, *time};
            ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        }
    };
    const auto modifiedOf = [](const QString& file) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        return info.st_mtim;
    };
    write(path, R"({"k":"a"})");
    timespec modified = modifiedOf(path);
    Preferences::readAhead(path);
    // The same size written in place, the time put back: only the read-ahead knows "a".
    write(path, R"({"k":"b"})", &modified);
    EXPECT_EQ(Preferences(path).getString("k"), "a");
    EXPECT_EQ(Preferences(path).getString("k"), "b"); // taken once

    // Written since: a new size.
    Preferences::readAhead(path);
    write(path, R"({"k":"cc"})");
    EXPECT_EQ(Preferences(path).getString("k"), "cc");

    // Replaced as a save does, with the same size and time: another file.
    modified = modifiedOf(path);
    Preferences::readAhead(path);
    const QString next = dir.filePath("next.json");
    write(next, R"({"k":"dd"})", &modified);
    ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(Preferences(path).getString("k"), "dd");
}
