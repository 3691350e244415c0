/*
 * Picks, prepares and wipes one folder for decrypted files. The path is worked out again on each
 * call, so the wipe finds the folder that was prepared only while the environment stays the same.
 */
#include "src/im/vault/vault_temp.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kesh::vault {

namespace {
QString vaultBaseDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
} // namespace

QString vaultTempDir()
{
    return QDir(vaultBaseDir()).filePath(QStringLiteral("vault-open"));
}

QString ensureVaultTempDir()
{
    const QString path = vaultTempDir();
    QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return {};
    if (!info.exists()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!QDir().mkdir(path, kOwnerOnly))
            return {};
    }
    // QFileInfo keeps what it read before mkdir(); without the refresh a folder just made would
    // still look absent and be refused.
    info.refresh();
    // Made meanwhile by someone else, or left with wider rights: refused or narrowed.
    if (info.isSymLink() || !info.isDir() || !QFile::setPermissions(path, kOwnerOnly))
        return {};
    return path;
}

void wipeVaultTemp()
{
    const QString path = vaultTempDir();
    const QFileInfo info(path);
    // A link goes first and alone: isDir() follows links, so the step below would empty the folder
    // it points to.
    if (info.isSymLink()) {
        QFile::remove(path);
        return;
    }
    if (info.isDir())
        QDir(path).removeRecursively();
}

} // namespace kesh::vault
