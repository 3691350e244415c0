/*
 * Tests LegacyMigration, which copies preferences and data files from a former identity's folder
 * to the current one's, and JsonMembers, which splits a JSON object into members and keeps the
 * text of their values. A typical test writes the old and new folders below a temporary root,
 * calls run(), and then looks at the Outcome, the files and the logged lines. A later run() must
 * find the marker left in the new preferences and do nothing more.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "json_members.h"
#include "legacy_migration.h"

using namespace kesh::host;
using Outcome = LegacyMigration::Outcome;

namespace {

// An identity is an organization and an application name joined by a slash, and it doubles as the
// path of its folder below the data root.
const QString kOld = QStringLiteral("Halvo/Halvo");
const QString kNew = QStringLiteral("Kesh/Kesh");

// A fresh root for each test keeps markers and leftover folders from carrying over. run() passes
// the old identity first, then the new one.
struct Migration : ::testing::Test {
    QTemporaryDir root;
    QStringList logLines;
    LegacyMigration::FileManager fm;
    LegacyMigration::Log log = [this](const QString& line) { logLines.append(line); };

    QString folder(const QString& domain) const { return root.path() + QLatin1Char('/') + domain; }

    void writePrefs(const QString& domain, const QJsonObject& prefs) { writeRaw(domain, QJsonDocument(prefs).toJson()); }
    void writeRaw(const QString& domain, const QByteArray& bytes)
    {
        writeFile(folder(domain) + QStringLiteral("/preferences.json"), bytes);
    }
    // Parent folders are made first, because opening a QFile does not create them.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened reads as empty bytes, so a missing copy shows up as a failed
    // comparison in the test.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonObject prefs(const QString& domain) const { return LegacyMigration::readPreferences(root.path(), domain); }
    Outcome run() { return LegacyMigration::run(kOld, kNew, root.path(), fm, log); }

    // keys(3) gives k0, k1 and k2 with the values 0, 1 and 2, so a test knows the number of
    // migrated keys in advance.
    static QJsonObject keys(int n)
    {
        QJsonObject o;
        for (int i = 0; i < n; ++i)
            o.insert(QStringLiteral("k%1").arg(i), i);
        return o;
    }
};

TEST_F(Migration, OutcomeText)
{
    EXPECT_EQ(Outcome::migrated(12, true).toString(), "migrated(keys: 12, copiedSupport: true)");
    EXPECT_EQ(Outcome::migrated(0, false).toString(), "migrated(keys: 0, copiedSupport: false)");
    EXPECT_EQ(Outcome::alreadyDone().toString(), "alreadyDone");
    EXPECT_EQ(Outcome::nothingToMigrate().toString(), "nothingToMigrate");
    EXPECT_EQ(Outcome::migrated(1, true), Outcome::migrated(1, true));
    EXPECT_NE(Outcome::migrated(1, true), Outcome::migrated(1, false));
    EXPECT_NE(Outcome::migrated(1, true), Outcome::migrated(2, true));
    EXPECT_NE(Outcome::alreadyDone(), Outcome::nothingToMigrate());
}

TEST_F(Migration, NothingToMigrateWritesNothing)
{
    EXPECT_EQ(run(), Outcome::nothingToMigrate());
    EXPECT_FALSE(QFileInfo::exists(folder(kNew)));
    // Empty old preferences mean there is nothing to migrate, even with a data file beside them.
    writePrefs(kOld, {});
    writeFile(folder(kOld) + "/data/db.sqlite", "db");
    EXPECT_EQ(run(), Outcome::nothingToMigrate());
    EXPECT_FALSE(QFileInfo::exists(folder(kNew)));
    // Unreadable preferences count as none.
    writeRaw(kOld, "[1, 2, 3]");
    EXPECT_EQ(run(), Outcome::nothingToMigrate());
    writeRaw(kOld, "{not json");
    EXPECT_EQ(run(), Outcome::nothingToMigrate());
    EXPECT_FALSE(QFileInfo::exists(folder(kNew)));
}

TEST_F(Migration, AlreadyDoneByMarkerOrDeviceIdentifier)
{
    writePrefs(kOld, keys(3));
    writeFile(folder(kOld) + "/data/db.sqlite", "db");

    writePrefs(kNew, {{"halvo.migratedFrom", kOld}});
    // Three keys and a data file are waiting to be copied, so this outcome shows that the marker
    // alone stops the migration.
    EXPECT_EQ(run(), Outcome::alreadyDone());

    // The preferences store keeps the device identifier as a top-level member.
    const QByteArray stored = R"({"accounts":["u1"],"deviceID":"6c1f"})";
    // Written as raw bytes so that the check below can prove the file was left exactly as it was.
    writeRaw(kNew, stored);
    EXPECT_EQ(run(), Outcome::alreadyDone());
    EXPECT_EQ(readFile(folder(kNew) + "/preferences.json"), stored); // no marker written
    EXPECT_FALSE(QFileInfo::exists(folder(kNew) + "/data"));

    // Any value counts.
    writePrefs(kNew, {{"deviceID", QJsonValue()}});
    // A default QJsonValue is null: what matters is that the member exists, not what it holds.
    EXPECT_EQ(run(), Outcome::alreadyDone());
}

TEST_F(Migration, CopiesPreferencesAndSupportFolderOnce)
{
    QJsonObject old = keys(12);
    old.insert("lang", "en");
    writePrefs(kOld, old);
    writeFile(folder(kOld) + "/openim/user.db", "user db");
    writeFile(folder(kOld) + "/cache/a/b.bin", "b");
    writeFile(folder(kOld) + "/.hidden", "h");
    QFile::link(folder(kOld) + "/openim/user.db", folder(kOld) + "/link.db");
    // The new folder holds nothing but its preferences file, which does not count as data, so the
    // support folder is still copied.
    writePrefs(kNew, {{"lang", "ja"}, {"onlyNew", true}});

    // The 13 keys are the 12 numbered ones and "lang"; the marker added by the migration is not
    // counted.
    EXPECT_EQ(run(), Outcome::migrated(13, true));
    const QJsonObject now = prefs(kNew);
    EXPECT_EQ(now.value("lang"), "en"); // old value wins
    EXPECT_EQ(now.value("onlyNew"), true);
    EXPECT_EQ(now.value("k11"), 11);
    EXPECT_EQ(now.value("halvo.migratedFrom"), kOld);
    EXPECT_EQ(readFile(folder(kNew) + "/openim/user.db"), "user db");
    EXPECT_EQ(readFile(folder(kNew) + "/cache/a/b.bin"), "b");
    EXPECT_EQ(readFile(folder(kNew) + "/.hidden"), "h");
    // The link arrives as a link and is not turned into a second copy of the database.
    EXPECT_TRUE(QFileInfo(folder(kNew) + "/link.db").isSymLink());
    EXPECT_TRUE(logLines.isEmpty());

    // The former identity is only read.
    EXPECT_EQ(LegacyMigration::readPreferences(root.path(), kOld), old);
    EXPECT_EQ(run(), Outcome::alreadyDone());
}

TEST_F(Migration, ValuesKeepTheTextTheyWereWrittenWith)
{
    // The preferences store tells doubles from integers by their fraction.
    writeRaw(kOld, R"({"zoom": 1.0, "big": 9007199254740993, "list": ["a", "b,}"], "text": "x\"y", "n": -2e3})");
    writeRaw(kNew, R"({"zoom":2,"keep":0.50})");
    EXPECT_EQ(run(), Outcome::migrated(5, false));
    // Members already present keep their place, so "zoom" stays first with its old text, "keep" is
    // untouched, the other old members follow in their order and the marker comes last. The number
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, and 1.0 must
    // not shrink to 1.
    EXPECT_EQ(readFile(folder(kNew) + "/preferences.json"),
              R"({"zoom":1.0,"keep":0.50,"big":9007199254740993,"list":["a", "b,}"],"text":"x\"y","n":-2e3,)"
              R"("halvo.migratedFrom":"Halvo/Halvo"})");
}

TEST(JsonMembersText, ParsesTopLevelMembersOnly)
{
    EXPECT_FALSE(JsonMembers::parse("[1]"));
    EXPECT_FALSE(JsonMembers::parse("{\"a\":"));
    EXPECT_FALSE(JsonMembers::parse(""));
    const auto empty = JsonMembers::parse(" { } ");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0);
    EXPECT_EQ(empty->toJson(), "{}");

    // The brace inside the string "}" must not end the object, and the nested members "b" and "c"
    // must not be counted.
    const auto members = JsonMembers::parse(R"( {"a" : {"b": [1, {"c": "}"}]}, "\u00e9" :true, "a": null } )");
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 2);
    EXPECT_EQ(members->members()[0].key, "a");
    // The second "a" replaces the value but not the place of the first, which leaves two members
    // out of three.
    EXPECT_EQ(members->members()[0].value, "null"); // the last of a repeated key
    EXPECT_EQ(members->members()[1].key, QString::fromUtf8("é"));
    EXPECT_EQ(members->members()[1].value, "true");
    EXPECT_TRUE(QJsonDocument::fromJson(members->toJson()).isObject());
}

TEST_F(Migration, PreferencesWithoutSupportData)
{
    writePrefs(kOld, keys(12));
    EXPECT_EQ(run(), Outcome::migrated(12, false));
    // Twelve migrated keys and the marker.
    EXPECT_EQ(prefs(kNew).size(), 13);
    EXPECT_EQ(QDir(folder(kNew)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"preferences.json"});
}

TEST_F(Migration, ExistingDataOfTheCurrentIdentityIsKept)
{
    writePrefs(kOld, keys(2));
    writeFile(folder(kOld) + "/old.db", "old");
    writeFile(folder(kNew) + "/new.db", "new");
    // One file besides the preferences is enough to keep the old data out, so the two identities'
    // files are never mixed; the preferences are merged all the same.
    EXPECT_EQ(run(), Outcome::migrated(2, false));
    EXPECT_EQ(readFile(folder(kNew) + "/new.db"), "new");
    EXPECT_FALSE(QFileInfo::exists(folder(kNew) + "/old.db"));
    EXPECT_TRUE(logLines.isEmpty());
}

TEST_F(Migration, AFolderHoldingOnlyFinderLeftoversIsReplaced)
{
    writePrefs(kOld, keys(2));
    writeFile(folder(kOld) + "/old.db", "old");
    writeFile(folder(kNew) + "/.DS_Store", "x");
    // A lone .DS_Store does not count as data, so the copy goes ahead and the leftover is gone
    // afterwards.
    EXPECT_EQ(run(), Outcome::migrated(2, true));
    EXPECT_EQ(readFile(folder(kNew) + "/old.db"), "old");
    EXPECT_FALSE(QFileInfo::exists(folder(kNew) + "/.DS_Store"));
}

// Overrides only copy(), so reading and writing preferences still work on real files and the
// folder copy is the one step that fails.
struct FailingCopy : LegacyMigration::FileManager {
    bool copy(const QString&, const QString&, QString* error) const override
    {
        *error = QStringLiteral("disk full");
        return false;
    }
};

TEST_F(Migration, AFailedCopyIsLoggedAndNotRetried)
{
    writePrefs(kOld, keys(4));
    writeFile(folder(kOld) + "/old.db", "old");
    const FailingCopy failing;
    QStringList lines;
    const LegacyMigration::Log log = [&](const QString& line) { lines.append(line); };
    // The current identity comes first here, the reverse of run(). No file manager is passed in,
    // so this copy succeeds, and the outcome is logged, which run() leaves out.
    LegacyMigration::runIfNeeded(kNew, kOld, root.path(), log);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "Halvo legacy migration: migrated(keys: 4, copiedSupport: true)");

    // A fresh start where the copy fails.
    QTemporaryDir other;
    writeFile(other.path() + "/Halvo/Halvo/preferences.json", R"({"a":1})");
    writeFile(other.path() + "/Halvo/Halvo/old.db", "old");
    lines.clear();
    const Outcome outcome = LegacyMigration::run(kOld, kNew, other.path(), failing, log);
    // The one key is migrated although the folder copy failed, and the marker is written with it.
    // That is why the next run() reports alreadyDone and does not try the copy again.
    EXPECT_EQ(outcome, Outcome::migrated(1, false));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "Halvo legacy migration: copying " + other.path() + "/Halvo/Halvo failed: disk full");
    EXPECT_EQ(LegacyMigration::run(kOld, kNew, other.path(), failing, log), Outcome::alreadyDone());
}

TEST_F(Migration, RunIfNeededStopsSilently)
{
    writePrefs(kOld, keys(2));
    QStringList lines;
    const LegacyMigration::Log log = [&](const QString& line) { lines.append(line); };
    LegacyMigration::runIfNeeded(kOld, kOld, root.path(), log); // running as the former identity
    LegacyMigration::runIfNeeded(QString(), kOld, root.path(), log);
    LegacyMigration::runIfNeeded(kNew, kOld, QString(), log);
    // Equal identities, an empty current identity and an empty data root each end the call before
    // an outcome is logged.
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder(kNew)));

    LegacyMigration::runIfNeeded(kNew, QStringLiteral("Nobody/Here"), root.path(), log);
    EXPECT_EQ(lines, QStringList{"Halvo legacy migration: nothingToMigrate"});
}

TEST_F(Migration, IdentitiesStayBelowTheDataFolder)
{
    QTemporaryDir outside;
    // Both temporary folders lie side by side, so with roots like /tmp/x and /tmp/y this gives
    // "../y", a path that really leads out of the first root.
    const QString escape = QStringLiteral("../") + QFileInfo(outside.path()).fileName();
    writePrefs(kOld, keys(2));
    // Besides climbing out at the start, the list has an absolute path, a climb in the middle and
    // an empty part. Each is tried as the new and as the old identity.
    for (const QString& bad : {escape, QStringLiteral("/etc"), QStringLiteral("Kesh/../../x"), QStringLiteral("a//b")}) {
        EXPECT_EQ(LegacyMigration::run(kOld, bad, root.path(), fm, log), Outcome::nothingToMigrate()) << bad.toStdString();
        EXPECT_EQ(LegacyMigration::run(bad, kNew, root.path(), fm, log), Outcome::nothingToMigrate()) << bad.toStdString();
    }
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder(kNew)));
}

TEST_F(Migration, TheCurrentIdentityIsWhereThePreferencesStoreLooks)
{
    EXPECT_EQ(LegacyMigration::currentDomain(), QCoreApplication::organizationName() + "/" + QCoreApplication::applicationName());
    // AppDataLocation ends in the organization and application names, so root and domain joined
    // must give the same path; otherwise migrated preferences would land where nobody reads them.
    EXPECT_EQ(LegacyMigration::supportRoot() + "/" + LegacyMigration::currentDomain(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    EXPECT_EQ(LegacyMigration::formerDomain(), kOld);
}

} // namespace
