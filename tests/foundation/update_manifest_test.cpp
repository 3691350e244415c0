/*
 * Pins down the rules for updates: how versions compare, which manifests parse, when an update is
 * offered or required, and how a bundle path and a file digest are checked. Most cases call plain
 * functions. The fetch and digest cases are coroutines, run to their end by await, and the fetch
 * gets a lambda in place of a network client.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include "src/updater/update_manifest.h"
#include "tests/support/await.h"

using namespace kesh;
using kesh::test::await;

TEST(UpdateManifest, Versions)
{
    // Parts compare as numbers, so 1.2.10 beats 1.2.9 although it sorts lower as text. Missing
    // parts count as zero, which makes 1.2 and 1.2.0 equal in both directions. The result for
    // 1.x.2 fits an unreadable part counting as zero: 1.0.2 is above 1.0.1.
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.2.10", "1.2.9", true}, {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false}, {"1.3-beta", "1.3", false},
        {"1.3-beta", "1.2.9", true}, {"2", "1.99.99", true}, {"1.0.1", "1.0.1.0.1", false}, {"", "0", false},
        {"1.x.2", "1.0.1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateManifest, ParsingIsStrict)
{
    EXPECT_EQ(UpdateManifest::parse(R"({"notes":"x"})"), std::nullopt);
    EXPECT_EQ(UpdateManifest::parse(R"({"version": 2})"), std::nullopt);
    EXPECT_EQ(UpdateManifest::parse("[1]"), std::nullopt);
    // A member of the wrong kind, or a size beyond the 64-bit range, spoils the whole manifest.
    for (const char* text : {R"({"version":"1.2","notes":5})", R"({"version":"1.2","minVersion":[1]})",
                             R"({"version":"1.2","url":"https://d/p","sha256":"ab","size":"big"})",
                             R"({"version":"1.2","url":"https://d/p","sha256":"ab","size":1e300})",
                             R"({"version":"1.2","abis":{"x":{"url":"https://d/p","sha256":"ab","size":-1e19}}})"})
        EXPECT_EQ(UpdateManifest::parse(text), std::nullopt) << text;
    // The version names files: anything that is not a plain name offers nothing.
    EXPECT_EQ(UpdateManifest::parse(R"({"version":"../../x","url":"https://d/p","sha256":"ab"})"), std::nullopt);

    // A plain http address does not spoil the manifest; it only leaves it without an asset.
    const std::optional<UpdateManifest> plain = UpdateManifest::parse(R"({"version":"1.4.0","url":"http://d/p","sha256":"ab"})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->asset, std::nullopt);
    EXPECT_EQ(plain->notes, "");

    // Unlike a number, null notes are accepted, and a text in force reads as false. The x86 entry
    // has an ftp address and no digest, so it cannot serve as an asset.
    const std::optional<UpdateManifest> m = UpdateManifest::parse(R"({
        "version":"1.4.0", "notes":null, "force":"yes", "minVersion":"1.3.0",
        "url":"https://d/all.tar.gz", "sha256":"AB", "size": 10.7,
        "abis": {"arm64": {"url":"https://d/arm.tar.gz","sha256":"cd"}, "x86": {"url":"ftp://d"}}})");
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->force);
    EXPECT_EQ(m->asset->size, 10);
    // The unusable x86 entry is passed over for arm64. With no other match, or an empty list, the
    // top-level asset is the fallback.
    EXPECT_EQ(m->assetFor({"x86", "arm64"})->url, "https://d/arm.tar.gz");
    EXPECT_EQ(m->assetFor({"x86"})->url, "https://d/all.tar.gz");
    EXPECT_EQ(m->assetFor({})->url, "https://d/all.tar.gz");
}

TEST(UpdateManifest, MandatoryAndOffered)
{
    UpdateManifest m;
    m.version = "1.4.0";
    m.minVersion = "1.3.0";
    EXPECT_TRUE(m.mustUpdate("1.2.5"));
    EXPECT_FALSE(m.mustUpdate("1.3.0"));
    // The last argument is a version to stay quiet about. It silences 1.4.0 only while the third
    // argument is false and the running version is not below minVersion.
    EXPECT_FALSE(shouldOffer(m, "1.3.0", false, "1.4.0"));
    EXPECT_TRUE(shouldOffer(m, "1.3.0", true, "1.4.0"));
    EXPECT_TRUE(shouldOffer(m, "1.3.0", false, "1.3.9"));
    EXPECT_TRUE(shouldOffer(m, "1.2.5", false, "1.4.0"));

    UpdateManifest forced;
    forced.version = "2.0";
    forced.force = true;
    // Force applies only to a version above the running one; otherwise an up-to-date program would
    // have to update forever.
    EXPECT_FALSE(forced.mustUpdate("2.0"));
    EXPECT_FALSE(shouldOffer(forced, "2.0", true, ""));
    EXPECT_TRUE(forced.mustUpdate("1.9"));
}

TEST(UpdateManifest, FetchTriesAddressesInOrder)
{
    const auto fetch = [](QString address) -> QCoro::Task<std::optional<QString>> {
        if (address.startsWith("fail"))
            throw std::runtime_error(address.toStdString());
        if (address == "garbage")
            co_return QString("not json");
        if (address == "none")
            co_return std::nullopt;
        co_return QString(R"({"version":"3.0"})");
    };
    EXPECT_EQ(await(fetchUpdateManifest({"fail1", "good"}, fetch))->version, "3.0");
    // One address that answered without throwing is enough to turn the result into nullopt, even
    // though fail1 threw.
    EXPECT_EQ(await(fetchUpdateManifest({"fail1", "garbage", "none"}, fetch)), std::nullopt);
    EXPECT_EQ(await(fetchUpdateManifest({}, fetch)), std::nullopt);
    try {
        // When every address throws, the last error is the one passed on.
        await(fetchUpdateManifest({"fail1", "fail2"}, fetch));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "fail2");
    }
}

TEST(UpdateManifest, BundlesAndDigests)
{
    EXPECT_EQ(appBundleOf("/Applications/Kesh.app/Contents/MacOS/Kesh"), QString("/Applications/Kesh.app"));
    // With nested bundles the innermost one around the program counts.
    EXPECT_EQ(appBundleOf("/a/X.app/Contents/MacOS/b/Kesh.app/Contents/MacOS/Kesh"), QString("/a/X.app/Contents/MacOS/b/Kesh.app"));
    EXPECT_EQ(appBundleOf("/usr/bin/kesh"), std::nullopt);

    QTemporaryDir dir;
    QFile f(dir.filePath("p"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("package");
    f.close();
    const QString hex = QCryptographicHash::hash("package", QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(await(fileSha256Matches(f.fileName(), hex.toUpper())));
    EXPECT_FALSE(await(fileSha256Matches(f.fileName(), "00")));
    // An unreadable file throws instead of returning false, so callers can tell it from a wrong
    // digest.
    EXPECT_ANY_THROW(await(fileSha256Matches(dir.filePath("missing"), hex)));
}
