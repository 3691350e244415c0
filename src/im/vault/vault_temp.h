#pragma once

#include <QString>

namespace kesh::vault {

// The folder of decrypted files opened for viewing: "vault-open" in the
// user's runtime folder (XDG_RUNTIME_DIR, private to the user), else in the
// user's cache folder. Not created by this call.
QString vaultTempDir();

// Makes the folder readable by the user alone (0700) and gives its path;
// empty when it cannot be made, or when something other than a plain folder
// (a link included) stands at its place.
QString ensureVaultTempDir();

// Deletes the folder with everything in it; links inside are removed, never
// followed. Failures are ignored.
void wipeVaultTemp();

} // namespace kesh::vault
