/*
 * Checks the folder that holds decrypted copies while they are open: it must be closed to other
 * users, vanish with its contents, and never be reached through a link. Each test points
 * XDG_RUNTIME_DIR at a scratch folder first, so the user's real runtime folder is not touched.
 */
#include "src/im/vault/vault_temp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace kesh::vault;

namespace {

// The runtime folder pointed at a scratch folder for one test.
class VaultTempFolder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        saved = qgetenv("XDG_RUNTIME_DIR");
        // Must be set before the first call to ensureVaultTempDir, which builds its path from it.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved); }

    QTemporaryDir runtime;
    QByteArray saved;
};

TEST_F(VaultTempFolder, IsMadePrivateInTheRuntimeFolderAndWipedWithItsFiles)
{
    const QString dir = ensureVaultTempDir();
    ASSERT_EQ(dir, runtime.filePath("vault-open"));
    EXPECT_EQ(QFileInfo(dir).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    QFile opened(QDir(dir).filePath("123.jpg"));
    ASSERT_TRUE(opened.open(QIODevice::WriteOnly));
    opened.write("plain picture");
    opened.close();
    // A folder left with wider rights is narrowed again.
    ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    // An existing folder is reused, but its rights are set again and not taken as found.
    EXPECT_EQ(ensureVaultTempDir(), dir);
    EXPECT_FALSE(QFileInfo(dir).permissions() & QFile::ReadOther);

    wipeVaultTemp();
    EXPECT_FALSE(QFileInfo::exists(dir));
    wipeVaultTemp(); // nothing to wipe
}

TEST_F(VaultTempFolder, ALinkInItsPlaceIsNeverUsedNorFollowed)
{
    QTemporaryDir elsewhere;
    QFile keep(elsewhere.filePath("keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("not the vault's");
    keep.close();
    // Stands in the vault folder's place and points to a folder that is not the vault's.
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.filePath("vault-open")));

    // An empty path means refusal; writing through the link would put decrypted files elsewhere.
    EXPECT_EQ(ensureVaultTempDir(), QString());
    wipeVaultTemp();
    EXPECT_FALSE(QFileInfo(runtime.filePath("vault-open")).isSymLink()) << "the link goes";
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath("keep.txt"))) << "what it pointed at stays";
    // With the link gone, a real folder can be made in its place.
    EXPECT_EQ(ensureVaultTempDir(), runtime.filePath("vault-open"));
}

} // namespace
