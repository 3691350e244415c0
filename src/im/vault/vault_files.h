#pragma once

#include "src/im/vault/vault_meta.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kesh::vault {

// The largest sealed file the vault takes (100 MiB); a file seals 28 bytes longer.
inline constexpr qint64 kVaultMaxSealed = 104857600;
inline constexpr qint64 kVaultSealOverhead = 28;

// The type of a picked file by its extension; anything unknown is a JPEG picture.
QString vaultMime(const QString& path);

// Thumbnails are JPEG (quality 75), the longest side at most 320, never enlarged.
inline constexpr int kVaultThumbSide = 320;
inline constexpr int kVaultThumbQuality = 75;

// A picture's thumbnail; w and h are the picture's own size.
struct VaultThumb {
    std::optional<QByteArray> jpeg;
    int w = 0;
    int h = 0;
};
VaultThumb vaultImageThumb(const QByteArray& bytes);

// The extension of a decrypted copy: the stored name's (at most five
// characters after a dot that is not the first, letters and digits only),
// else "mp4" for a video and "jpg" otherwise.
QString vaultFileExt(const std::optional<VaultMeta>& meta);

} // namespace kesh::vault
